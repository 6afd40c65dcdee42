// The colours the page decodes: every level is the nearest level of its own linear value, the levels never fall, and the legend shows, sample by sample, the colour of the file nearest its place, as the files' blocks show them.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {colourAt, legendColours, nearestLevel} from '../../../picture/viewer/page/colour.mjs';
import {fileOfId} from '../../../picture/viewer/page/page_data.mjs';
import {mapFile, page} from './support.mjs';

test('a level is the nearest level of its own linear value, and the levels never fall', () => {
  const {meta, palette} = page(mapFile('12345'));
  const nearest = nearestLevel(palette);
  for (let level = 0; level < 256; ++level) assert.equal(nearest(meta.linear[level], 1), level);
  for (let value = 1; value <= meta.linearOne; ++value) {
    if (palette.levels[value] < palette.levels[value - 1]) assert.fail(`the level falls at ${value}`);
  }
});

test('the legend samples the files from 0 to the highest', () => {
  // Maps whose every file has a cell: 1, 3, 512, 1,700 and 5,000 files.
  for (const files of [1, 3, 512, 1700, 5000]) {
    const {meta, data, palette} = page(mapFile('21'.repeat(files - 1) + '3'));
    const legend = legendColours(palette);
    assert.equal(legend.length, meta.legendSamples);
    const linear = meta.linear;
    for (const [x, rgb] of legend.entries()) {
      const id = Math.round((x * data.highestID) / (legend.length - 1));
      const at = colourAt(palette, fileOfId(data, id));
      assert.deepEqual(rgb.map((c) => linear[c]), [...palette.linearOf.subarray(at, at + 3)], `${files} files: sample ${x}, file ${id}`);
    }
  }
  const {palette} = page(mapFile('03'));
  assert.deepEqual(legendColours(palette), Array(palette.legendSamples).fill(palette.free), 'no files: the free colour');
});
