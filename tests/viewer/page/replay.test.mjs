// The replay against the plain grid the literal pass draws: the blocks' colours at every step (or a spread of steps on large grids), on grids that fit, blend, or have their block given; and seeks in any order, from checkpoints made whole or in part, land on the sums of a replay from the start, with exactly the changed blocks listed.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {pack} from '../../../picture/viewer/page/colour.mjs';
import {makeGrid, fillBlock} from '../../../picture/viewer/page/grid.mjs';
import {blockColours, checkpointBytes, dataBytes, makeCheckpoints, seek, startReplay} from '../../../picture/viewer/page/replay.mjs';
import {randomMap} from '../maps.mjs';
import {literalTrace, mapFile, maps, page, plainGrid} from './support.mjs';

// Paints every block, or only the listed ones, into an image of the
// grid's size, as the page paints its canvas.
function paint(state, pixels, all) {
  const {grid} = state;
  const colourOf = blockColours(state);
  if (all || state.repaintAll) {
    for (let b = 0; b < grid.blocks; ++b) fillBlock(pixels, grid, b, colourOf(b));
    const background = pack(...state.palette.background);
    for (let b = grid.blocks; b < grid.perRow * grid.rows; ++b) fillBlock(pixels, grid, b, background);
    state.dirty.fill(0);
  } else {
    for (let i = 0; i < state.dirtyCount; ++i) {
      state.dirty[state.dirtyList[i]] = 0;
      fillBlock(pixels, grid, state.dirtyList[i], colourOf(state.dirtyList[i]));
    }
  }
  state.dirtyCount = 0;
  state.repaintAll = false;
  return pixels;
}

// The pixels' red, green and blue bytes, as a canvas gives them.
function rgbBytes(pixels) {
  const rgba = new Uint8Array(pixels.buffer);
  const bytes = Buffer.alloc(pixels.length * 3);
  for (let i = 0; i < pixels.length; ++i) bytes.set(rgba.subarray(4 * i, 4 * i + 3), 3 * i);
  return bytes;
}

function firstDifference(a, b, width) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    if (a[i] !== b[i]) return `pixel (${Math.floor(i / 3) % width}, ${Math.floor(i / 3 / width)}) differs`;
  }
  return `sizes ${a.length} and ${b.length}`;
}

const grids = [[64, 64, 0], [21, 30, 5], [40, 30, 0], [37, 20, 0], [123, 81, 4], [200, 120, 0], [960, 540, 0], [1278, 540, 0], [9, 9, 3]];

for (const map of maps()) {
  test(`${map.name}: the replayed blocks are the plain grid's at each step`, () => {
    const {meta, data, palette} = page(map.file);
    for (const [width, height, block] of grids) {
      const grid = makeGrid(data.cells, meta.blockSides, width, height, block);
      const spread = grid.width * grid.height * 3 * (data.steps + 1) > 1 << 24;
      const chosen = [...new Set(Array.from({length: spread ? 12 : data.steps + 1}, (_, i) => (spread ? Math.round((i * data.steps) / 11) : i)))];
      const expected = plainGrid(map.file, width, height, block, chosen);
      const size = expected.length / chosen.length;
      assert.equal(size, grid.width * grid.height * 3, `${width} x ${height} at ${block}: the grid's size`);
      const state = startReplay(data, palette, grid);
      const pixels = new Uint32Array(grid.width * grid.height);
      for (const [i, s] of chosen.entries()) {
        seek(state, s);
        const shown = rgbBytes(paint(state, pixels, true));
        const wanted = expected.subarray(i * size, (i + 1) * size);
        assert.ok(shown.equals(wanted), `${width} x ${height} at ${block}, step ${s}: ${firstDifference(shown, wanted, grid.width)}`);
      }
    }
  });
}

test('seeks in any order land where a replay from the start does, and list the blocks they change', () => {
  const map = mapFile(randomMap(1500, 17));
  const {meta, data, palette} = page(map);
  assert.ok(literalTrace(map).steps.length - 1 === data.steps);
  let seed = 99;
  const random = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  // Many checkpoints, which a map this small would not pay for; and as
  // many asked for on a budget that holds a few, so that they are thinned
  // out, some while the seeks use them.
  for (const [width, height, block, asked] of [[60, 40, 0, 1 << 30], [300, 200, 0, 1 << 30], [80, 80, 2, 1 << 30], [16, 12, 0, 0], [24, 16, 0, 0], [24, 16, 0, 100], [24, 16, 0, 12 * 384]]) {
    const grid = makeGrid(data.cells, meta.blockSides, width, height, block);
    // Room for a change of every block once, or for the last checkpoint's
    // sums and a few changes.
    const budget = asked || 20 * grid.blocks;
    const few = budget < 1 << 30;
    const state = startReplay(data, palette, grid, {budget, halves: few ? 2 : 8});
    assert.ok(state.checkpointEvery > 0 || budget < 16 * 3, 'checkpoints');
    const pixels = paint(state, new Uint32Array(grid.width * grid.height), true);
    for (let n = 0; n < 120; ++n) {
      if (n % 10 === 0) makeCheckpoints(state, 1 + random(data.steps / 4));  // some made, the rest later
      const kind = random(4);
      const target = kind === 0 ? random(data.steps + 1) : kind === 1 ? state.step + 1 : kind === 2 ? state.step - 1 : [0, data.steps][random(2)];
      seek(state, target);
      assert.equal(state.step, Math.max(0, Math.min(data.steps, target)));
      const fresh = startReplay(data, palette, grid);
      seek(fresh, state.step);
      assert.deepEqual(state.sums, fresh.sums, `${width} x ${height}: the sums at step ${state.step}`);
      paint(state, pixels, false);
      assert.deepEqual(pixels, paint(fresh, new Uint32Array(pixels.length), true), `${width} x ${height}: the blocks painted at step ${state.step}`);
    }
    while (!makeCheckpoints(state, 1000));
    // A budget too small for one change keeps the layout's sums and the
    // last step's, or the layout's alone.
    if (budget === 100) assert.deepEqual([state.checkpointEvery, state.checkpoints.length], [0, 1]);
    else if (budget === 12 * 384) assert.deepEqual([state.checkpointEvery, state.checkpoints.length], [data.steps, 2]);
    else assert.equal(state.checkpoints.length, Math.ceil(data.steps / state.checkpointEvery) + 1, 'a checkpoint every so many steps and at the last');
    assert.ok(checkpointBytes(state) <= budget, `${checkpointBytes(state)} bytes on a budget of ${budget}`);
    if (few && budget > 12 * 384) assert.ok(state.checkpointEvery > 2, `thinned out to one every ${state.checkpointEvery} steps`);
    for (const target of [data.steps, 1, Math.floor(data.steps / 2), data.steps - 1, 0, 3 * state.checkpointEvery]) {
      seek(state, target);
      const fresh = startReplay(data, palette, grid);
      seek(fresh, state.step);
      assert.deepEqual(state.sums, fresh.sums, `${width} x ${height}, every checkpoint made: the sums at step ${state.step}`);
    }
  }
});

test('the checkpoints take at most what 2 bytes a cell leave beside the data, and a seek without any lands where one from the start does', () => {
  const map = mapFile(randomMap(3000, 23));
  const {meta, data, palette} = page(map);
  for (const [width, height, block] of [[16, 12, 0], [40, 30, 0], [200, 150, 0], [1280, 600, 0]]) {
    const grid = makeGrid(data.cells, meta.blockSides, width, height, block);
    for (const halves of [16, 1 << 17]) {
      const state = startReplay(data, palette, grid, {halves});
      while (!makeCheckpoints(state, 1000));
      const bytes = checkpointBytes(state);
      const room = 2 * data.cells - dataBytes(data);
      assert.ok(bytes <= Math.max(0, room), `${width} x ${height}, a checkpoint every ${halves} half moves: ${bytes} bytes beside the data's ${dataBytes(data)} for ${data.cells} cells`);
      if (state.checkpoints.length === 0) {
        seek(state, data.steps);
        seek(state, 1);
        const fresh = startReplay(data, palette, grid);
        seek(fresh, 1);
        assert.deepEqual(state.sums, fresh.sums);
      }
    }
  }
  // A grid of few blocks has room for them.
  const small = startReplay(data, palette, makeGrid(data.cells, meta.blockSides, 16, 12, 0), {halves: 16});
  assert.ok(small.checkpointEvery > 0, 'checkpoints on 16 x 12');
});
