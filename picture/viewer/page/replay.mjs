// The replay over one state object: each block's sum of its cells' linear colours at the state's step, moved a half move at a time, the blocks changed since the last paint listed, and the saved sums a seek starts from.
import {FREE, whole} from './page_data.mjs';
import {colourAt, nearestLevel, pack} from './colour.mjs';
import {blockOf} from './grid.mjs';

// What the page's data and saved sums take at most for each of the
// map's cells, and how many half moves a seek replays at most past the
// nearest saved sums while they fit.
const bytesPerCell = 2;
const halvesBetweenCheckpoints = 1 << 16;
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
  const {runFirst} = palette;
  let run = colourAt(palette, place.file) / 3;
  for (; place.file < end; ++place.file) {
    while (place.file >= runFirst[run + 1]) ++run;
    const start = fileStart.at(place.file);
    if (start > place.at) addCells(palette, grid, sums, place, place.at, start, free);
    place.at = start + fileSize[place.file];
    addCells(palette, grid, sums, place, start, place.at, 3 * run);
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

// The bytes the arrays of the page's data take: its files' and moves'.
export function dataBytes(data) {
  let bytes = 0;
  for (const part of Object.values(data)) bytes += part?.byteLength ?? 0;
  return bytes;
}

// The checkpoints: the sums at the layout whole, as many as the state's
// own and like them sized by the screen, and for each checkpoint after it
// only the blocks whose sums differ from the one before and by how much
// (modulo 2^32 for sums of 32 bits), which are few, since the moves
// between two checkpoints change a band of the blocks; and the last one's
// sums whole when there is room. A checkpoint is reached by adding the
// changes up from the first or taking them away from the last. They lie
// every checkpointEvery steps and at the last, as many as the bytes the
// map's cells pay for, less those of its data, hold: when they would hold
// more, every other one is let go and the spacing doubles, down to the
// first and the last one's whole sums (checkpointEvery steps), or the
// first alone (checkpointEvery 0). Checkpoint i lies at step
// min(steps, i * checkpointEvery).
function checkpointPlan(data, grid, budget, halves) {
  budget ??= bytesPerCell * data.cells - dataBytes(data);
  const wanted = Math.ceil(data.steps / (halves ?? halvesBetweenCheckpoints));
  if (data.steps < 2 || budget <= 0) return {every: 0, budget};
  return {every: Math.max(2, 2 * Math.ceil(data.steps / Math.max(1, wanted) / 2)), budget};
}

const changeBytes = (change) => change.blocks.byteLength + change.sums.byteLength;

// The bytes the checkpoints take beside the first one's sums: their
// changes, and the last one's sums once made.
export const checkpointBytes = (state) => state.checkpoints.reduce((total, c, i) => total + (i === 0 || c === null ? 0 : changeBytes(c)), state.making ? 0 : state.previous?.byteLength ?? 0);

// The changes from the sums of the last checkpoint (state.previous) to
// sums, that one brought up to sums on the way.
function changesFrom(state, sums) {
  const {previous, scratch} = state;
  let count = 0;
  for (let b = 0; b < state.grid.blocks; ++b) {
    if (sums[3 * b] !== previous[3 * b] || sums[3 * b + 1] !== previous[3 * b + 1] || sums[3 * b + 2] !== previous[3 * b + 2]) scratch[count++] = b;
  }
  const change = {blocks: scratch.slice(0, count), sums: new sums.constructor(3 * count)};
  for (let i = 0; i < count; ++i) {
    const b = 3 * scratch[i];
    for (let c = b; c < b + 3; ++c) {
      change.sums[3 * i + c - b] = sums[c] - previous[c];
      previous[c] = sums[c];
    }
  }
  return change;
}

// The changes of a and then b: every block of either, by as much as both
// change it.
function mergeChanges(a, b) {
  const blocks = new Uint32Array(a.blocks.length + b.blocks.length);
  const sums = new a.sums.constructor(3 * blocks.length);
  let i = 0;
  let j = 0;
  let n = 0;
  while (i < a.blocks.length || j < b.blocks.length) {
    const inA = i < a.blocks.length && (j === b.blocks.length || a.blocks[i] <= b.blocks[j]);
    const inB = j < b.blocks.length && (i === a.blocks.length || b.blocks[j] <= a.blocks[i]);
    blocks[n] = inA ? a.blocks[i] : b.blocks[j];
    for (let c = 0; c < 3; ++c) sums[3 * n + c] = (inA ? a.sums[3 * i + c] : 0) + (inB ? b.sums[3 * j + c] : 0);
    if (inA) ++i;
    if (inB) ++j;
    ++n;
  }
  return {blocks: blocks.slice(0, n), sums: sums.slice(0, 3 * n)};
}

// Saves the sums as the next checkpoint, letting every other one go while
// they take more than the budget. A checkpoint let go past the last one
// kept is carried into the next, or kept at the last step.
function saveCheckpoint(state, sums, last) {
  if (state.wholeLast) {
    // The last checkpoint, a null change: its sums are state.previous.
    if (sums.byteLength <= state.budget) {
      state.previous = sums.slice();
      state.checkpoints.push(null);
    } else {
      state.checkpointEvery = 0;
    }
    return;
  }
  if (state.checkpoints.length === 0) {
    state.checkpoints.push(sums.slice());
    state.previous = sums.slice();
    state.scratch = new Uint32Array(state.grid.blocks);
    state.bytes = 0;
    return;
  }
  let change = changesFrom(state, sums);
  if (state.carry) change = mergeChanges(state.carry, change);
  state.carry = null;
  state.checkpoints.push(change);
  state.bytes += changeBytes(change);
  while (state.bytes > state.budget && state.checkpoints.length > 1) {
    if (state.checkpoints.length === 2) {
      dropChanges(state);
      if (last && state.wholeLast) saveCheckpoint(state, sums, last);
      return;
    }
    const old = state.checkpoints;
    const kept = [old[0]];
    for (let i = 1; i + 1 < old.length; i += 2) kept.push(mergeChanges(old[i], old[i + 1]));
    if (old.length % 2 === 0) state.carry = old.at(-1);
    state.checkpoints = kept;
    state.checkpointEvery *= 2;
    if (last && state.carry) {
      kept.push(state.carry);
      state.carry = null;
    }
    state.bytes = state.checkpoints.reduce((total, c, i) => total + (i === 0 ? 0 : changeBytes(c)), state.carry ? changeBytes(state.carry) : 0);
  }
}

// Whether step s is where a checkpoint lies.
const checkpointAt = (state, s) => state.checkpointEvery > 0 && (s % state.checkpointEvery === 0 || s === state.data.steps);

// The first checkpoint and the last one's whole sums when one change is
// more than the budget; the first alone when those sums are too.
function dropChanges(state) {
  state.checkpoints.length = 1;
  state.previous = null;
  state.scratch = null;
  state.carry = null;
  state.bytes = 0;
  const whole = state.sums.byteLength <= state.budget;
  state.checkpointEvery = whole ? state.data.steps : 0;
  state.wholeLast = whole;
  if (!whole) checkpointsMade(state);
}

// The scratch of making checkpoints let go once all are made, and the
// last one's sums too unless there is room for them.
function checkpointsMade(state) {
  state.making = null;
  state.scratch = null;
  state.carry = null;
  if (!state.wholeLast && state.previous && state.bytes + state.previous.byteLength > state.budget) state.previous = null;
}

// The state at step `target` on the grid, made in slices: the layout's
// sums, then the half moves up to the target, the checkpoints they pass
// saved on the way; those after it follow as makeCheckpoints makes them.
// Yields the share done. options.budget (bytes) and options.halves change
// the checkpoints' spacing.
export function* buildReplay(data, palette, grid, target = 0, options = {}) {
  // A block's sums fit 32 bits while its cells' values do.
  const exactIn32 = Math.ceil(data.cells / grid.blocks) * palette.linearOne < 2 ** 32;
  const sums = exactIn32 ? new Uint32Array(3 * grid.blocks) : new Float64Array(3 * grid.blocks);
  const {every, budget} = checkpointPlan(data, grid, options.budget, options.halves);
  const state = {
    data, palette, grid, sums, step: 0,
    dirty: new Uint8Array(grid.blocks), dirtyList: new Int32Array(Math.max(64, grid.blocks >> 3)), dirtyCount: 0, repaintAll: true,
    checkpoints: [], checkpointEvery: every, budget, bytes: 0, previous: null, scratch: null, carry: null, wholeLast: false, making: null,
  };
  target = clampStep(data, target);
  const work = data.fileCount + target;
  for (const done of layoutSums(data, palette, grid, sums)) yield (done * data.fileCount) / work;
  if (every > 0) saveCheckpoint(state, sums);
  while (state.step < target) {
    applyHalf(state, sums, ++state.step, false, false);
    if (checkpointAt(state, state.step)) saveCheckpoint(state, sums, state.step === data.steps);
    if (state.step % sliceHalves === 0) yield (data.fileCount + state.step) / work;
  }
  if (state.checkpointEvery > 0 && target < data.steps) state.making = {sums: sums.slice(), step: target};
  else checkpointsMade(state);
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
  const start = h & 1 ? data.moveTo[m] : data.fileStart.at(file);
  const before = h & 1 ? FREE : file;
  const after = h & 1 ? file : FREE;
  addRange(state, sums, track, start, size, undo ? after : before, -1);
  addRange(state, sums, track, start, size, undo ? before : after, 1);
}

// Up to `halves` more half moves of the checkpoints' own replay; true once
// every checkpoint is made, when its sums and scratch are let go.
export function makeCheckpoints(state, halves) {
  const {making} = state;
  if (!making) return true;
  const {steps} = state.data;
  const stop = Math.min(steps, making.step + halves);
  while (making.step < stop && state.making) {
    applyHalf(state, making.sums, ++making.step, false, false);
    if (checkpointAt(state, making.step)) saveCheckpoint(state, making.sums, making.step === steps);
  }
  if (state.making === null) return true;  // the changes let go
  if (making.step < steps) return false;
  checkpointsMade(state);
  return true;
}

// Puts checkpoint i's sums into the state's: the first one's or the last
// one's, whichever is nearer, and the changes from there to i.
function restoreCheckpoint(state, i) {
  const {sums, checkpoints} = state;
  const last = checkpoints.length - 1;
  const fromLast = state.previous !== null && state.carry === null && i > 0 && last - i < i;
  sums.set(fromLast ? state.previous : checkpoints[0]);
  if (fromLast) {
    for (let c = last; c > i; --c) addChange(sums, checkpoints[c], -1);
  } else {
    for (let c = 1; c <= i; ++c) addChange(sums, checkpoints[c], 1);
  }
}

function addChange(sums, change, sign) {
  const {blocks} = change;
  const by = change.sums;
  for (let k = 0; k < blocks.length; ++k) {
    const b = 3 * blocks[k];
    sums[b] += sign * by[3 * k];
    sums[b + 1] += sign * by[3 * k + 1];
    sums[b + 2] += sign * by[3 * k + 2];
  }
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
  let nearestIndex = checkpoints.length === 0 ? -1 : checkpointEvery === 0 ? 0 : Math.min(checkpoints.length - 1, Math.round(target / checkpointEvery));
  if (nearestIndex >= 0 && nearestIndex + 1 < checkpoints.length && Math.abs(stepOfCheckpoint(nearestIndex + 1) - target) < Math.abs(stepOfCheckpoint(nearestIndex) - target)) ++nearestIndex;
  const nearestStep = stepOfCheckpoint(nearestIndex);
  if (nearestIndex >= 0 && Math.abs(nearestStep - target) < Math.abs(state.step - target)) {
    restoreCheckpoint(state, nearestIndex);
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
