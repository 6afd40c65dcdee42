// What the decoded compaction holds where and when: the move at a step, a file's place, a cell's file, a step's trace line and the files that found no gap. A file is its place among the files with cells (data.fileId gives its ID).
import {FREE, moveOfFile} from './page_data.mjs';

// The move step s is in or has just finished, or -1 at the layout.
export const currentMove = (s) => (s === 0 ? -1 : ((s + 1) >> 1) - 1);

// The trace's line, from 1, that shows step s: move m's new cells are
// written one a line, then its old cells freed one a line.
export function traceLine(data, s) {
  if (s === 0) return 1;
  const m = currentMove(s);
  const size = data.fileSize[data.moveFile[m]];
  return 1 + 2 * data.movedBefore.at(m) + (s & 1 ? size : 2 * size);
}

// The last step a trace line (from 0) has reached; the final list's is
// the last step.
export function stepOfLine(data, line) {
  if (line >= data.lines - 1) return data.steps;
  let low = 0;
  let high = data.moveCount;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (2 * data.movedBefore.at(mid) <= line) low = mid;
    else high = mid - 1;
  }
  if (low < data.moveCount && line >= 2 * data.movedBefore.at(low) + data.fileSize[data.moveFile[low]]) return 2 * low + 1;
  return 2 * low;
}

// Files with cells that have had their turn and found no gap, at step s:
// those above the moving file, less the moves before its own.
export function noGapCount(data, s) {
  if (s === 0) return 0;
  if (s === data.steps) return data.fileCount - data.moveCount;
  const m = currentMove(s);
  return data.fileCount - 1 - data.moveFile[m] - m;
}

// Where a file's cells are at step s, as [start, count] pairs: its layout
// place, its new place, or both while it moves.
export function placeNow(data, file, s) {
  const m = moveOfFile(data, file);
  const size = data.fileSize[file];
  if (m < 0 || s < 2 * m + 1) return [[data.fileStart.at(file), size]];
  if (s === 2 * m + 1) return [[data.fileStart.at(file), size], [data.moveTo[m], size]];
  return [[data.moveTo[m], size]];
}

// The file whose layout cells hold the cell, or FREE for a free cell.
export function layoutFileAt(data, cell) {
  const {fileStart, fileSize} = data;
  let low = 0;
  let high = data.fileCount - 1;
  if (high < 0 || cell < fileStart.at(0)) return FREE;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (fileStart.at(mid) <= cell) low = mid;
    else high = mid - 1;
  }
  return cell < fileStart.at(low) + fileSize[low] ? low : FREE;
}

// The layout's free run around a free cell, as [start, count].
export function layoutFreeRun(data, cell) {
  let start = cell;
  let end = cell + 1;
  while (start > 0 && layoutFileAt(data, start - 1) < 0) --start;
  while (end < data.cells && layoutFileAt(data, end) < 0) ++end;
  return [start, end - start];
}

// The moves in the order of their new cells, made when first asked for.
const movesByTarget = new WeakMap();

// The move whose new cells hold the cell, or -1.
function moveInto(data, cell) {
  let order = movesByTarget.get(data);
  if (!order) {
    order = new Int32Array(data.moveCount);
    for (let m = 0; m < data.moveCount; ++m) order[m] = m;
    order.sort((a, b) => data.moveTo[a] - data.moveTo[b]);
    movesByTarget.set(data, order);
  }
  let low = 0;
  let high = data.moveCount - 1;
  let best = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (data.moveTo[order[mid]] <= cell) {
      best = order[mid];
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return best >= 0 && cell < data.moveTo[best] + data.fileSize[data.moveFile[best]] ? best : -1;
}

// What the cell holds at step s: a file, or FREE.
export function cellAt(data, cell, s) {
  const owner = layoutFileAt(data, cell);
  if (owner >= 0) {
    const m = moveOfFile(data, owner);
    return m >= 0 && s >= 2 * m + 2 ? FREE : owner;
  }
  const m = moveInto(data, cell);
  return m >= 0 && s >= 2 * m + 1 ? data.moveFile[m] : FREE;
}
