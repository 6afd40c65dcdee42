// The grid's rule against the program's: the size of the animation chooseGrid makes for a table of cells and frames, at the sides the page's data gives; and every cell's block lies between the block's first cells, floor(i x cells / blocks).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {blockAtPixel, blockOf, blockOrigin, makeGrid} from '../../../picture/viewer/page/grid.mjs';
import {mapFile, page, picture, work} from './support.mjs';

// The width and height of the program's bare animation of the map.
function animationSize(map, width, height, block) {
  const file = join(work, 'grid.apng');
  execFileSync(picture, ['--bare', '--map', '--format', 'apng', '--frames', '2', '--width', String(width), '--height', String(height), ...(block ? ['--block', String(block)] : []), map, '-o', file]);
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('the grid has the size of the animation the program makes', () => {
  // Maps of 1, 24, 64, 65 and 2,000 cells, a file of one cell each.
  const cases = [[1, [[16, 16, 0], [1, 1, 0], [5, 3, 0]]],
    [24, [[64, 64, 0], [32, 24, 0], [31, 24, 0], [8, 24, 0], [20, 20, 3], [7, 90, 0], [5, 5, 0]]],
    [64, [[64, 64, 0], [63, 64, 0], [8, 8, 0], [16, 16, 2], [9, 9, 1]]],
    [65, [[64, 64, 0], [8, 8, 0], [9, 8, 0], [130, 8, 2]]],
    [2000, [[960, 540, 0], [40, 50, 0], [39, 50, 0], [200, 10, 0], [1000, 1000, 7]]]];
  for (const [cells, grids] of cases) {
    const map = mapFile('10'.repeat(cells - 1) + '1');
    const {meta, data} = page(map);
    assert.equal(data.cells, cells);
    for (const [width, height, block] of grids) {
      const grid = makeGrid(cells, meta.blockSides, width, height, block);
      assert.deepEqual([grid.width, grid.height], animationSize(map, width, height, block), `${cells} cells in ${width} x ${height} at ${block}`);
    }
  }
});

test('each cell lies in its block, and each pixel in the block drawn there', () => {
  for (const [cells, width, height, block] of [[1, 16, 16, 0], [1000, 30, 20, 0], [1000, 40, 25, 1], [999983, 1000, 700, 1], [2147483646, 4096, 4096, 1], [77, 30, 30, 3]]) {
    const grid = makeGrid(cells, [16, 8, 4, 2, 1], width, height, block);
    for (let b = 0; b <= grid.blocks; ++b) {
      const wanted = Number((BigInt(b) * BigInt(cells)) / BigInt(grid.blocks));
      if (grid.first[b] !== wanted) assert.fail(`${cells} cells: block ${b} starts at ${grid.first[b]}, not ${wanted}`);
    }
    const probes = [0, 1, cells - 1, Math.floor(cells / 3), Math.floor(cells / 2) + 1].filter((c) => c >= 0 && c < cells);
    for (let i = 0; i < 2000; ++i) probes.push(Math.floor((i * cells) / 2000));
    for (const cell of probes) {
      const b = blockOf(grid, cell);
      assert.ok(grid.first[b] <= cell && cell < grid.first[b + 1], `${cells} cells: cell ${cell} in block ${b}`);
      const [x, y] = blockOrigin(grid, b);
      assert.equal(blockAtPixel(grid, x + grid.block - 1, y + grid.block - 1), b);
    }
    assert.equal(blockAtPixel(grid, grid.width, 0), -1);
  }
});
