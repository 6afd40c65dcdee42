// The replay over one state object: each block's sum of its cells' linear colours at the state's step, moved a half move at a time, the blocks changed since the last paint listed, and the saved sums a seek starts from.
import {FREE, whole} from './page_data.mjs';
import {colourAt, nearestLevel, pack} from './colour.mjs';
import {blockOf} from './grid.mjs';

// The saved sums take at most this many bytes for each of the map's cells,
// and a seek replays at most about this many half moves past the nearest.
const checkpointBytesPerCell = 2;
const halvesBetweenCheckpoints = 1 << 17;
// How many half moves or files a slice of the work takes.
const sliceHalves = 1 << 14;
const sliceFiles = 1 << 16;

// The layout's sums, walking the files and the blocks side by side, into
// sums (zeros). Yields the share of the files done.
function* layoutSums(data, palette, grid, sums) {
  const place = {file: 0, at: 0, b: 0};
  while (place.file < data.fileCount) {
    addLayout(data, palette, grid, sums, Math.min(data.fileCount, place.file + sliceFiles), place);
    yield place.file / data.fileCount;
  }
  if (place.at < data.cells) addCells(palette, grid, sums, place, place.at, data.cells, colourAt(palette, FREE));
}

// The files from place.file up to end and the free cells before each: a
// plain loop, which the engine makes quicker than one in a generator.
function addLayout(data, palette, grid, sums, end, place) {
  const free = colourAt(palette, FREE);
  const {fileStart, fileSize} = data;
  for (; place.file < end; ++place.file) {
    const start = fileStart[place.file];
    if (start > place.at) addCells(palette, grid, sums, place, place.at, start, free);
    place.at = start + fileSize[place.file];
    addCells(palette, grid, sums, place, start, place.at, colourAt(palette, place.file));
  }
}

// Cells start to end of the colour, from block place.b on.
function addCells(palette, grid, sums, place, start, end, colour) {
  const {first} = grid;
  const {linearOf} = palette;
  const r = linearOf[colour];
  const g = linearOf[colour + 1];
  const bl = linearOf[colour + 2];
  let {b} = place;
  while (start < end) {
    while (first[b + 1] <= start) ++b;
    const stop = Math.min(end, first[b + 1]);
    const n = stop - start;
    sums[3 * b] += n * r;
    sums[3 * b + 1] += n * g;
    sums[3 * b + 2] += n * bl;
    start = stop;
  }
  place.b = b;
}

// How far apart the saved sums lie, in steps (0 for none): as far as a
// quick seek allows, and no more of them than the map's cells pay for.
function checkpointSpacing(data, grid, bytesPerSum, budget = checkpointBytesPerCell * data.cells, halves = halvesBetweenCheckpoints) {
  const bytes = 3 * bytesPerSum * grid.blocks;
  const wanted = Math.ceil(data.steps / halves) + 1;
  const kept = Math.min(wanted, 65, Math.floor(budget / bytes));
  return kept < 2 ? 0 : Math.max(2, 2 * Math.ceil(data.steps / (kept - 1) / 2));
}

// The state at step `target` on the grid, made in slices: the layout's
// sums, then the half moves up to the target, the checkpoints they pass
// saved on the way (every checkpointEvery steps and at the last); those
// after it follow as makeCheckpoints makes them. Yields the share done.
// options.budget and options.halves change the checkpoints' spacing.
export function* buildReplay(data, palette, grid, target = 0, options = {}) {
  // A block's sums fit 32 bits while its cells' values do.
  const exactIn32 = Math.ceil(data.cells / grid.blocks) * palette.linearOne < 2 ** 32;
  const sums = exactIn32 ? new Uint32Array(3 * grid.blocks) : new Float64Array(3 * grid.blocks);
  const every = checkpointSpacing(data, grid, exactIn32 ? 4 : 8, options.budget, options.halves);
  const state = {
    data, palette, grid, sums, step: 0,
    dirty: new Uint8Array(grid.blocks), dirtyList: new Int32Array(Math.max(64, grid.blocks >> 3)), dirtyCount: 0, repaintAll: true,
    checkpoints: [], checkpointEvery: every, making: null,
  };
  target = clampStep(data, target);
  const work = data.fileCount + target;
  for (const done of layoutSums(data, palette, grid, sums)) yield (done * data.fileCount) / work;
  if (every > 0) state.checkpoints.push(sums.slice());
  while (state.step < target) {
    applyHalf(state, sums, ++state.step, false, false);
    if (every > 0 && (state.step % every === 0 || state.step === data.steps)) state.checkpoints.push(sums.slice());
    if (state.step % sliceHalves === 0) yield (data.fileCount + state.step) / work;
  }
  if (every > 0 && target < data.steps) state.making = {sums: sums.slice(), step: target};
  return state;
}

export const startReplay = (data, palette, grid, options = {}) => whole(buildReplay(data, palette, grid, 0, options));

function markDirty(state, track, b) {
  if (!track || state.repaintAll || state.dirty[b]) return;
  state.dirty[b] = 1;
  if (state.dirtyCount < state.dirtyList.length) state.dirtyList[state.dirtyCount++] = b;
  else state.repaintAll = true;
}

function addRange(state, sums, track, start, count, cell, sign) {
  const colour = colourAt(state.palette, cell);
  const {linearOf} = state.palette;
  const r = linearOf[colour];
  const g = linearOf[colour + 1];
  const bl = linearOf[colour + 2];
  const end = start + count;
  const {first} = state.grid;
  for (let b = blockOf(state.grid, start); start < end; ++b) {
    const stop = Math.min(end, first[b + 1]);
    const n = (stop - start) * sign;
    sums[3 * b] += n * r;
    sums[3 * b + 1] += n * g;
    sums[3 * b + 2] += n * bl;
    markDirty(state, track, b);
    start = stop;
  }
}

// Half move h (1 to steps) on the sums: it writes the file's new cells
// when odd and frees its old ones when even, or undoes that. Tracked, the
// blocks it changes are listed for the paint.
function applyHalf(state, sums, h, undo, track) {
  const {data} = state;
  const m = (h - 1) >> 1;
  const file = data.moveFile[m];
  const size = data.fileSize[file];
  const start = h & 1 ? data.moveTo[m] : data.fileStart[file];
  const before = h & 1 ? FREE : file;
  const after = h & 1 ? file : FREE;
  addRange(state, sums, track, start, size, undo ? after : before, -1);
  addRange(state, sums, track, start, size, undo ? before : after, 1);
}

// Up to `halves` more half moves of the checkpoints' own replay; true once
// every checkpoint is made, when its sums are let go.
export function makeCheckpoints(state, halves) {
  const {making} = state;
  if (!making) return true;
  const {steps} = state.data;
  const stop = Math.min(steps, making.step + halves);
  while (making.step < stop) {
    applyHalf(state, making.sums, ++making.step, false, false);
    if (making.step % state.checkpointEvery === 0 || making.step === steps) state.checkpoints.push(making.sums.slice());
  }
  if (making.step < steps) return false;
  state.making = null;
  return true;
}

export const clampStep = (data, target) => Math.max(0, Math.min(data.steps, Math.round(target)));

// Moves the state to the step: from where it is, or from the nearest
// checkpoint made when that is closer.
export function seek(state, target) {
  const {steps} = state.data;
  target = clampStep(state.data, target);
  const {checkpoints, checkpointEvery} = state;
  // Checkpoints lie every checkpointEvery steps, and at the last step.
  const stepOfCheckpoint = (i) => Math.min(steps, i * checkpointEvery);
  let nearestIndex = checkpoints.length === 0 ? -1 : Math.min(checkpoints.length - 1, Math.round(target / checkpointEvery));
  if (nearestIndex >= 0 && nearestIndex + 1 < checkpoints.length && Math.abs(stepOfCheckpoint(nearestIndex + 1) - target) < Math.abs(stepOfCheckpoint(nearestIndex) - target)) ++nearestIndex;
  const nearestStep = stepOfCheckpoint(nearestIndex);
  if (nearestIndex >= 0 && Math.abs(nearestStep - target) < Math.abs(state.step - target)) {
    state.sums.set(checkpoints[nearestIndex]);
    state.step = nearestStep;
    state.repaintAll = true;
    state.dirtyCount = 0;
  }
  // A long way changes more blocks than are worth listing.
  if (Math.abs(target - state.step) > state.grid.blocks / 8) state.repaintAll = true;
  while (state.step < target) applyHalf(state, state.sums, ++state.step, false, true);
  while (state.step > target) applyHalf(state, state.sums, state.step--, true, true);
}

// The colours of the state's blocks at its step, as pixels (pack): a
// function of a block, for the sums and grid the state has now.
export function blockColours(state) {
  const {first} = state.grid;
  const {sums} = state;
  const nearest = nearestLevel(state.palette);
  return (b) => {
    const count = first[b + 1] - first[b];
    return pack(nearest(sums[3 * b], count), nearest(sums[3 * b + 1], count), nearest(sums[3 * b + 2], count));
  };
}
