// The replay over one state object: each block's sum of its cells' linear colours at the state's step, moved a half move at a time, the blocks changed since the last paint listed, and the saved sums a seek starts from.
import {FREE} from './page_data.mjs';
import {colourAt, nearestLevel, pack} from './colour.mjs';
import {blockOf} from './grid.mjs';

// The saved sums take at most this many bytes.
const checkpointBudget = 128 * 1024 * 1024;

// The layout's sums, walking the files and the blocks side by side.
export function layoutSums(data, palette, grid) {
  const sums = new Float64Array(3 * grid.blocks);
  const {first} = grid;
  const {linearOf} = palette;
  let b = 0;
  const add = (start, end, colour) => {
    const r = linearOf[colour];
    const g = linearOf[colour + 1];
    const bl = linearOf[colour + 2];
    while (start < end) {
      while (first[b + 1] <= start) ++b;
      const stop = Math.min(end, first[b + 1]);
      const n = stop - start;
      sums[3 * b] += n * r;
      sums[3 * b + 1] += n * g;
      sums[3 * b + 2] += n * bl;
      start = stop;
    }
  };
  const free = colourAt(palette, FREE);
  let at = 0;
  for (let id = 0; id < data.files; ++id) {
    const size = data.fileSize[id];
    if (size === 0) continue;
    const start = data.fileStart[id];
    if (start > at) add(at, start, free);
    add(start, start + size, colourAt(palette, id));
    at = start + size;
  }
  if (at < data.cells) add(at, data.cells, free);
  return sums;
}

// The state at step 0 on the grid, with the layout's sums saved as the
// first checkpoint; checkpoints every checkpointEvery half moves follow as
// makeCheckpoints makes them.
export function startReplay(data, palette, grid) {
  const sums = layoutSums(data, palette, grid);
  // A block's sums fit 32 bits while its cells' values do.
  const exactIn32 = Math.ceil(data.cells / grid.blocks) * palette.linearOne < 2 ** 32;
  const bytes = 3 * (exactIn32 ? 4 : 8) * grid.blocks;
  const count = Math.max(1, Math.min(64, Math.floor(checkpointBudget / bytes) - 1));
  const keep = (from) => (exactIn32 ? Uint32Array.from(from) : from.slice());
  return {
    data, palette, grid, sums, step: 0,
    dirty: new Uint8Array(grid.blocks), dirtyList: new Int32Array(Math.max(64, grid.blocks >> 3)), dirtyCount: 0, repaintAll: true,
    checkpoints: [keep(sums)], checkpointEvery: Math.max(2, 2 * Math.ceil(data.steps / count / 2)),
    making: {sums: sums.slice(), step: 0, keep},
  };
}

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
export function applyHalf(state, sums, h, undo, track) {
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
// every checkpoint is made.
export function makeCheckpoints(state, halves) {
  const {making} = state;
  const {steps} = state.data;
  const stop = Math.min(steps, making.step + halves);
  while (making.step < stop) {
    applyHalf(state, making.sums, ++making.step, false, false);
    if (making.step % state.checkpointEvery === 0 || making.step === steps) state.checkpoints.push(making.keep(making.sums));
  }
  return making.step >= steps;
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
  let nearestIndex = Math.min(checkpoints.length - 1, Math.round(target / checkpointEvery));
  if (nearestIndex + 1 < checkpoints.length && Math.abs(stepOfCheckpoint(nearestIndex + 1) - target) < Math.abs(stepOfCheckpoint(nearestIndex) - target)) ++nearestIndex;
  const nearestStep = stepOfCheckpoint(nearestIndex);
  if (Math.abs(nearestStep - target) < Math.abs(state.step - target)) {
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
