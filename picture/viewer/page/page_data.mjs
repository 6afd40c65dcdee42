// The viewer page's data decoded: the layout's files with cells, the moves and the runs of colours, from the texts page_data.cpp and page_constants.cpp write, in slices a page can run between its other work.

// What a free cell holds.
export const FREE = -1;

// Numbers of the data's number code, one after another: each character
// gives as many bits as the lower half of the code has letters, low bits
// first, and a character of the upper half says more follow.
function numberReader(text, code) {
  const half = code.length / 2;
  const value = new Int8Array(128).fill(-1);
  for (let i = 0; i < code.length; ++i) value[code.charCodeAt(i)] = i;
  let at = 0;
  const next = () => {
    let number = 0;
    let scale = 1;
    for (;;) {
      const v = value[text.charCodeAt(at++)];
      if (!(v >= half)) return number + v * scale;  // past the end, NaN: the data is cut short
      number += (v - half) * scale;
      scale *= half;
    }
  };
  return {next, more: () => at < text.length};
}

// A rising sequence of whole numbers held in fewer bytes than one number
// each: every run of 256 as its first value and each one's rise from it,
// in the narrowest array that holds the largest rise; read with at(i), as
// a typed array is.
const runLength = 256;
class Rising {
  constructor(values, count) {
    const runs = Math.ceil(count / runLength);
    const base = new (count > 0 && values[count - 1] >= 2 ** 31 ? Float64Array : Int32Array)(runs);
    let most = 0;
    for (let r = 0; r < runs; ++r) {
      base[r] = values[r * runLength];
      most = Math.max(most, values[Math.min(count, (r + 1) * runLength) - 1] - base[r]);
    }
    const rise = new (most < 256 ? Uint8Array : most < 65536 ? Uint16Array : Uint32Array)(count);
    for (let r = 0; r < runs; ++r) {
      const from = base[r];
      for (let i = r * runLength, end = Math.min(count, i + runLength); i < end; ++i) rise[i] = values[i] - from;
    }
    this.length = count;
    this.base = base;
    this.rise = rise;
    this.byteLength = base.byteLength + rise.byteLength;
  }

  at(i) {
    return this.base[i >> 8] + this.rise[i];
  }

  * [Symbol.iterator]() {
    for (let i = 0; i < this.length; ++i) yield this.at(i);
  }
}

// How often the decoding generators yield, in characters or moves: a
// slice of work of a few milliseconds.
const sliceSize = 1 << 16;

// The layout text is a disk map: a digit for each file's size, then one
// for the gap after it, but emptyRun's marks around a count k stand for k
// times "00": files of no cells. The files with cells, in the order of
// their IDs: each one's ID, first cell and size, in arrays as long as the
// text has files, whatever their IDs. Yields the share of the text done.
function* decodeLayout(digits, emptyRun) {
  const most = (digits.length + 1) >> 1;
  const layout = {fileCount: 0, fileId: new Int32Array(most), fileStart: new Int32Array(most), fileSize: new Uint8Array(most)};
  const place = {i: 0, entry: 0, at: 0};
  while (place.i < digits.length) {
    readLayout(digits, emptyRun, Math.min(digits.length, place.i + sliceSize), place, layout);
    yield place.i / digits.length;
  }
  return layout;
}

// The layout text from place.i up to end (or the end of a run of empty
// files begun before it), into the layout's arrays: a plain loop, which
// the engine makes quicker than one in a generator.
function readLayout(digits, [open, close], end, place, layout) {
  const {fileId, fileStart, fileSize} = layout;
  let {i, entry, at} = place;
  let count = layout.fileCount;
  for (; i < end; ++i, ++entry) {
    if (digits[i] === open) {
      const stop = digits.indexOf(close, i);
      entry += 2 * Number(digits.slice(i + 1, stop)) - 1;
      i = stop;
      continue;
    }
    const size = digits.charCodeAt(i) - 48;
    if ((entry & 1) === 0 && size > 0) {
      fileId[count] = entry / 2;
      fileStart[count] = at;
      fileSize[count] = size;
      ++count;
    }
    at += size;
  }
  Object.assign(place, {i, entry, at});
  layout.fileCount = count;
}

// A move is how far below the last moved file (the highest + 1 at first)
// its file lies, less one, then its first new cell. The moves' files are
// kept as their places among the files with cells, found walking down
// with the moves. Yields the share of the moves done.
function* decodeMoves(text, code, moveCount, highestID, layout) {
  // movedBefore: the cells moved before each move, fewer than 2^31.
  const moves = {moveFile: new Int32Array(moveCount), moveTo: new Int32Array(moveCount), movedBefore: new Uint32Array(moveCount + 1)};
  const place = {m: 0, last: highestID + 1, file: layout.fileCount - 1, next: numberReader(text, code).next};
  while (place.m < moveCount) {
    readMoves(Math.min(moveCount, place.m + sliceSize), place, layout, moves);
    yield place.m / moveCount;
  }
  return moves;
}

function readMoves(end, place, layout, moves) {
  const {moveFile, moveTo, movedBefore} = moves;
  const {fileId, fileSize} = layout;
  const {next} = place;
  let {m, last, file} = place;
  for (; m < end; ++m) {
    last -= next() + 1;
    while (file >= 0 && fileId[file] > last) --file;
    if (file < 0 || fileId[file] !== last) throw new Error(`move ${m + 1} is of file ${last}, which has no cells`);
    moveFile[m] = file;
    moveTo[m] = next();
    movedBefore[m + 1] = movedBefore[m] + fileSize[file];
  }
  Object.assign(place, {m, last, file});
}

// Runs of colours: for each, how far its first file (or sample) lies past
// the first of the run before, then the change of red, green and blue from
// that run's, n >= 0 written as 2n and n < 0 as -2n - 1.
export function decodeRuns(text, code) {
  const starts = [];
  const colours = [];
  const {next, more} = numberReader(text, code);
  const change = () => {
    const n = next();
    return n & 1 ? -(n + 1) / 2 : n / 2;
  };
  let at = 0;
  let red = 0;
  let green = 0;
  let blue = 0;
  while (more()) {
    at += next();
    red += change();
    green += change();
    blue += change();
    starts.push(at);
    colours.push(red, green, blue);
  }
  return {starts, colours};
}

// The compaction the page replays, from its meta data, layout text and
// move text. Files are named by their place among the files with cells
// (fileId gives each one's ID), so that nothing is sized by the highest
// ID. Yields the share done, the layout's half and the moves' half.
export function* decodePageSlices(meta, layoutText, moveText) {
  const layout = yield* scaled(decodeLayout(layoutText, meta.emptyRun), 0, 0.5);
  const moves = yield* scaled(decodeMoves(moveText, meta.numberCode, meta.moves, meta.highestID, layout), 0.5, 0.5);
  // The rising numbers kept in their fewer bytes, the whole ones let go.
  const count = layout.fileCount;
  return {
    cells: meta.cells, highestID: meta.highestID, moveCount: meta.moves, steps: 2 * meta.moves,
    lines: meta.lines, cellsMoved: meta.cellsMoved, fileCount: count,
    fileId: new Rising(layout.fileId, count), fileStart: new Rising(layout.fileStart, count), fileSize: layout.fileSize.slice(0, count),
    moveFile: moves.moveFile, moveTo: moves.moveTo, movedBefore: new Rising(moves.movedBefore, meta.moves + 1),
  };
}

function* scaled(slices, from, share) {
  for (;;) {
    const {value, done} = slices.next();
    if (done) return value;
    yield from + share * value;
  }
}

// What a generator of slices returns, made in one go.
export function whole(slices) {
  for (;;) {
    const {value, done} = slices.next();
    if (done) return value;
  }
}

export const decodePage = (meta, layoutText, moveText) => whole(decodePageSlices(meta, layoutText, moveText));

// The place of the value among the first `count` values, which rise, or
// fall when `falling`; or -1.
function placeOf(values, count, value, falling) {
  let low = 0;
  let high = count - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    const at = values.at(mid);
    if (at === value) return mid;
    if (at < value !== falling) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

// The place among the files with cells of the file with that ID, or -1.
export function fileOfId(data, id) {
  return placeOf(data.fileId, data.fileCount, id, false);
}

// The move of the file (a place among the files with cells), or -1: the
// moves take the files from the highest down, so their files fall.
export function moveOfFile(data, file) {
  return placeOf(data.moveFile, data.moveCount, file, true);
}
