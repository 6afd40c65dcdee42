// The page's colours: each file's colour in linear light, from the runs the data gives, and a block's colour as the level nearest its cells' mean, as colour_map.cpp blends them.
import {FREE, decodeRuns} from './page_data.mjs';

export function makePalette(meta, paletteText, data) {
  const linear = Uint32Array.from(meta.linear);
  // The level nearest each linear value, from where each level starts.
  const levels = new Uint8Array(meta.linearOne + 1);
  const starts = meta.levels;
  for (let level = 0; level < starts.length; ++level) levels.fill(level, starts[level], level + 1 < starts.length ? starts[level + 1] : levels.length);
  const runs = decodeRuns(paletteText, meta.numberCode);
  const count = runs.starts.length;
  // The linear colour of each run, and of a free cell after them.
  const linearOf = new Uint32Array(3 * (count + 1));
  for (let i = 0; i < 3 * count; ++i) linearOf[i] = linear[runs.colours[i]];
  for (let channel = 0; channel < 3; ++channel) linearOf[3 * count + channel] = linear[meta.free[channel]];
  // Where each run's files begin among the files with cells (a run may
  // have none), and past the last run the files' end: the runs follow the
  // files, so this takes a number a run where one a file would not do.
  const runFirst = new Int32Array(count + 1);
  let file = 0;
  for (let run = 1; run < count; ++run) {
    while (file < data.fileCount && data.fileId.at(file) < runs.starts[run]) ++file;
    runFirst[run] = file;
  }
  runFirst[count] = data.fileCount;
  const legend = decodeRuns(meta.legend, meta.numberCode);
  return {
    linearOne: meta.linearOne, levels, linearOf, runFirst, run: 0, freeAt: 3 * count,
    legend, legendSamples: meta.legendSamples, free: meta.free, background: meta.background,
  };
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
// A colour as an image's pixel holds it, opaque: red, green, blue and
// alpha in memory order, as a canvas's ImageData has them.
export const pack = (r, g, b) => (littleEndian ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0);

// Where the linear colour of what a cell holds (a file's place among the
// files with cells, or FREE) lies in linearOf: the file's run, looked for
// first where the last one was found, since the replay asks for the files
// in turn, and else by halves.
export function colourAt(palette, cell) {
  if (cell === FREE) return palette.freeAt;
  const {runFirst} = palette;
  let {run} = palette;
  if (cell < runFirst[run] || cell >= runFirst[run + 1]) {
    let low = 0;
    let high = runFirst.length - 2;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (runFirst[mid] <= cell) low = mid;
      else high = mid - 1;
    }
    run = low;
    palette.run = run;
  }
  return 3 * run;
}

// The level nearest the mean of count linear values that add up to sum,
// rounded as colour_map.cpp rounds it: nearestLevel(palette)(sum, count).
export function nearestLevel(palette) {
  const {levels} = palette;
  return (sum, count) => levels[Math.floor((sum + Math.floor(count / 2)) / count)];
}

// The legend's colour at each of its samples, as [red, green, blue].
export function legendColours(palette) {
  const {starts, colours} = palette.legend;
  const result = [];
  for (let run = 0; run < starts.length; ++run) {
    const end = run + 1 < starts.length ? starts[run + 1] : palette.legendSamples;
    for (let sample = starts[run]; sample < end; ++sample) result.push(colours.slice(3 * run, 3 * run + 3));
  }
  return result;
}
