// The viewer page's data decoded: the layout's files, the moves and the runs of colours, from the texts page_data.cpp and page_constants.cpp write.

// What a free cell holds.
export const FREE = -1;

// Numbers of the data's number code, one after another: each character
// gives as many bits as the lower half of the code has letters, low bits
// first, and a character of the upper half says more follow.
export function numberReader(text, code) {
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

// The layout text is a disk map: a digit for each file's size, then one
// for the gap after it, but emptyRun's marks around a count k stand for k
// times "00": files of no cells. Where each file starts and how large it is.
export function decodeLayout(digits, files, emptyRun) {
  const fileStart = new Int32Array(files);
  const fileSize = new Uint8Array(files);
  const [open, close] = emptyRun;
  let at = 0;
  let entry = 0;
  for (let i = 0; i < digits.length; ++i, ++entry) {
    if (digits[i] === open) {
      const end = digits.indexOf(close, i);
      const count = Number(digits.slice(i + 1, end));
      fileStart.fill(at, Math.min(files, (entry + 1) >> 1), Math.min(files, (entry + 1 + 2 * count) >> 1));
      entry += 2 * count - 1;
      i = end;
      continue;
    }
    const size = digits.charCodeAt(i) - 48;
    const id = entry >> 1;
    if ((entry & 1) === 0 && id < files) {
      fileStart[id] = at;
      fileSize[id] = size;
    }
    at += size;
  }
  return {fileStart, fileSize};
}

// A move is how far below the last moved file (the highest + 1 at first)
// its file lies, less one, then its first new cell.
export function decodeMoves(text, code, moveCount, files, fileSize) {
  const moveFile = new Int32Array(moveCount);
  const moveTo = new Int32Array(moveCount);
  const movedBefore = new Float64Array(moveCount + 1);  // the cells moved before each move
  const moveOfFile = new Int32Array(files).fill(-1);
  const {next} = numberReader(text, code);
  let last = files;
  for (let m = 0; m < moveCount; ++m) {
    last -= next() + 1;
    moveFile[m] = last;
    moveTo[m] = next();
    moveOfFile[last] = m;
    movedBefore[m + 1] = movedBefore[m] + fileSize[last];
  }
  return {moveFile, moveTo, movedBefore, moveOfFile};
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
// move text.
export function decodePage(meta, layoutText, moveText) {
  const files = meta.highestID + 1;
  const {fileStart, fileSize} = decodeLayout(layoutText, files, meta.emptyRun);
  // Files with cells above each ID, for the count of files that found no gap.
  const withCellsAbove = new Int32Array(files + 1);
  for (let id = files - 1; id >= 0; --id) withCellsAbove[id] = withCellsAbove[id + 1] + (fileSize[id] > 0 ? 1 : 0);
  const moves = decodeMoves(moveText, meta.numberCode, meta.moves, files, fileSize);
  return {
    cells: meta.cells, highestID: meta.highestID, files, moveCount: meta.moves, steps: 2 * meta.moves,
    lines: meta.lines, cellsMoved: meta.cellsMoved, fileStart, fileSize, withCellsAbove, ...moves,
  };
}
