// The page's texts: the counters at a step, what a block or a file holds, what a search found and what the grid and the legend show.
import {FREE} from './page_data.mjs';
import {cellAt, currentMove, layoutFileAt, layoutFreeRun, noGapCount, placeNow, traceLine} from './compaction.mjs';

export const format = (n) => n.toLocaleString('en-US');
export const cellRange = (start, count) => (count === 1 ? `cell ${format(start)}` : `cells ${format(start)}–${format(start + count - 1)}`);
const plural = (n, word) => `${format(n)} ${word}${n === 1 ? '' : 's'}`;

// The counters' texts at step s, by the id of the element each goes in.
export function counterTexts(data, s) {
  const m = currentMove(s);
  const texts = {};
  texts['step-count'] = `${format(s)} of ${format(data.steps)}`;
  texts['move-count'] = s === 0 ? `0 of ${format(data.moveCount)} (the layout)`
    : `${format(m + 1)} of ${format(data.moveCount)}` + (s & 1 ? ', new cells written, old ones not yet freed' : ', done');
  if (m >= 0) {
    const file = data.moveFile[m];
    const size = data.fileSize[file];
    texts.moving = `file ${format(file)} (${plural(size, 'cell')}) from ${cellRange(data.fileStart[file], size)} to ${cellRange(data.moveTo[m], size)}`;
  } else {
    texts.moving = 'nothing yet';
  }
  const line = traceLine(data, s);
  texts['trace-line'] = `${format(line)} of ${format(data.lines)}` + (s === data.steps && line < data.lines ? ` (and the final list on ${format(data.lines)})` : '');
  texts['cells-moved'] = `${format(data.movedBefore[s >> 1])} of ${format(data.cellsMoved)}`;
  texts['no-gap'] = format(noGapCount(data, s));
  return texts;
}

export function describeFile(data, file, s) {
  const size = data.fileSize[file];
  if (size === 0) return `file ${format(file)} has no cells`;
  const m = data.moveOfFile[file];
  let words = `file ${format(file)}, ${plural(size, 'cell')}; in the layout ${cellRange(data.fileStart[file], size)}`;
  const place = placeNow(data, file, s).map(([start, count]) => cellRange(start, count)).join(' and ');
  words += `; now ${place}`;
  if (m >= 0) {
    const [gapStart, gapCount] = layoutFreeRun(data, data.moveTo[m]);
    words += `; move ${format(m + 1)} (step ${format(2 * m + 1)}) takes it into the gap at ${cellRange(gapStart, gapCount)}`;
  } else {
    words += '; no gap before it has room, so it stays';
  }
  return words;
}

// What block b of the grid holds at step s: one file, free cells, or a
// blend, counted over its first 4,096 cells at most.
export function describeBlock(data, grid, b, s) {
  const start = grid.first[b];
  const count = grid.first[b + 1] - start;
  const held = new Map();
  const limit = Math.min(count, 4096);
  for (let cell = start; cell < start + limit; ++cell) {
    const c = cellAt(data, cell, s);
    held.set(c, (held.get(c) || 0) + 1);
  }
  const head = `Block ${format(b)}: ${cellRange(start, count)}. `;
  if (held.size === 1 && limit === count) {
    const [c] = held.keys();
    if (c === FREE) {
      const [gapStart, gapCount] = layoutFreeRun(data, start);
      return head + (layoutFileAt(data, start) < 0 ? `Free; in the layout part of the gap at ${cellRange(gapStart, gapCount)}.` : 'Free: its file has moved away.');
    }
    return head + describeFile(data, c, s) + '.';
  }
  const parts = [...held.entries()].sort((a, x) => x[1] - a[1]).slice(0, 6)
    .map(([c, n]) => `${c === FREE ? 'free' : `file ${format(c)}`} (${n})`);
  return head + `A blend of ${parts.join(', ')}${held.size > 6 ? ', …' : ''}${limit < count ? ' in its first 4,096 cells' : ''}.`;
}

// The file a search for the text finds (or -1), and what to say.
export function findFile(data, value, s) {
  const text = value.trim();
  const file = Number(text);
  if (text === '' || !Number.isInteger(file) || file < 0) return {file: -1, words: 'Give a file number.'};
  if (file >= data.files || data.fileSize[file] === 0) {
    return {file: -1, words: data.highestID < 0 ? 'No file holds a cell on this disk.'
      : `No file ${format(file)} with cells on this disk (the highest is ${format(data.highestID)}).`};
  }
  return {file, words: describeFile(data, file, s) + '. Outlined in blue.'};
}

// How the grid shows the cells, and the page's summary line.
export function gridTexts(data, grid) {
  const blend = grid.fits
    ? `Each block of ${grid.block} × ${grid.block} pixels is one cell, ${format(grid.perRow)} to a row.`
    : `${format(data.cells)} cells on ${format(grid.blocks)} blocks: each block covers ${format(Math.floor(data.cells / grid.blocks))} or ${format(Math.ceil(data.cells / grid.blocks))} cells in a row, and its colour blends theirs in linear light.`;
  const summary = `${plural(data.cells, 'cell')}, ${data.highestID < 0 ? 'no files' : `files 0 to ${format(data.highestID)}`}, ${plural(data.moveCount, 'move')}, ${plural(data.lines, 'trace line')}; a grid of ${format(grid.perRow)} × ${format(grid.rows)} blocks.`;
  return {blend, summary};
}

// The legend's ticks: the files at its quarters, once each, and where they
// lie as a percentage of the bar.
export function legendTicks(highestID) {
  const top = Math.max(0, highestID);
  const marks = [0, 0.25, 0.5, 0.75, 1].map((f) => Math.round(f * top)).filter((v, i, all) => all.indexOf(v) === i);
  return marks.map((v) => ({at: top === 0 ? 0 : (100 * v) / top, text: v === 0 ? 'file 0' : format(v)}));
}

// Why the map is not drawn, when the browser gives no canvas for it.
export function cannotDrawText(grid, reason) {
  return `This browser cannot draw the map as a canvas of ${format(grid.width)} × ${format(grid.height)} pixels (${reason}). ` +
    'The counters, controls and search work without it; a page made with a smaller --width, --height or --block draws it.';
}
