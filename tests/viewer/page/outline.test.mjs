// The outlines' shapes: a run's rectangles cover exactly the blocks that hold its cells, over any number of rows, each band lies around its rectangle as wide as asked, and a pointer comes only where the run is thinner than its band on both sides.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {blockAtPixel, blockOf, makeGrid} from '../../../picture/viewer/page/grid.mjs';
import {outlineShape, runRects} from '../../../picture/viewer/page/outline.mjs';

const sides = [16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1];

test('a run\'s rectangles cover the blocks of its cells and no other, once', () => {
  // Grids whose cells fit, with blocks of 1 and 3 pixels, and one that blends.
  for (const [cells, width, height, block] of [[100, 10, 20, 1], [100, 30, 60, 3], [5000, 40, 30, 0], [7, 64, 64, 0]]) {
    const grid = makeGrid(cells, sides, width, height, block);
    for (const [start, count] of [[0, 1], [0, cells], [3, 4], [5, 2], [cells - 1, 1], [cells - 4, 4], [Math.floor(cells / 3), Math.floor(cells / 2)]]) {
      const wanted = new Set();
      for (let b = blockOf(grid, start); b <= blockOf(grid, start + count - 1); ++b) wanted.add(b);
      const covered = new Map();
      for (const [x, y, w, h] of runRects(grid, start, count)) {
        for (let py = y; py < y + h; py += grid.block) {
          for (let px = x; px < x + w; px += grid.block) {
            const b = blockAtPixel(grid, px, py);
            covered.set(b, (covered.get(b) ?? 0) + 1);
          }
        }
      }
      const name = `${cells} cells on ${grid.perRow} x ${grid.rows} blocks of ${grid.block}: cells ${start} + ${count}`;
      assert.deepEqual([...covered.keys()].sort((a, b) => a - b), [...wanted], name);
      assert.ok([...covered.values()].every((n) => n === 1), `${name}: a block covered twice`);
    }
  }
  assert.deepEqual(runRects(makeGrid(10, sides, 10, 10, 1), 0, 0), []);
});

test('each band lies around its rectangle, and a pointer beside a thin run', () => {
  const rects = [[4, 0, 6, 1], [0, 1, 10, 2]];
  for (const [scale, band, pointer] of [[1, 2, 6], [2, 4, 12], [1.5, 3, 6]]) {
    const {bands, inner, triangle} = outlineShape(rects, scale, 20, band, pointer);
    for (const [i, [x, y, w, h]] of inner.entries()) {
      assert.deepEqual(bands[i], [x - band, y - band, w + 2 * band, h + 2 * band]);
      assert.equal(x, 20 + Math.round(rects[i][0] * scale));
      assert.equal(x + w, 20 + Math.round((rects[i][0] + rects[i][2]) * scale));
    }
    const [tip, left, right] = triangle;
    assert.equal(tip[1], inner[0][1] - band, 'the tip touches the band above');
    assert.equal(tip[1] - left[1], pointer);
    assert.equal(left[1], right[1]);
  }
  assert.equal(outlineShape([[0, 0, 8, 8]], 1, 10, 2, 6).triangle, null, 'no pointer beside blocks wider than the band');
  const [tip] = outlineShape([[0, 0, 1, 1]], 1, 3, 2, 6).triangle;
  assert.equal(tip[1], 3 + 1 + 2, 'below the run when there is no room above');
});
