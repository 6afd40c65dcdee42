// The legend's ticks by the labels' rule: the page's fitTicks gives the ticks and label places the program's own (picture/labels/ticks.cpp) gives, on a table of axes, and the legend's labels are round, inside the bar and never touch.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {test} from 'node:test';
import {fitTicks, roundStepAtLeast} from '../../../picture/viewer/page/ticks.mjs';
import {legendTicks} from '../../../picture/viewer/page/words.mjs';
import {reference} from './support.mjs';

test('the ticks are those the program fits, on every axis of a table', () => {
  const axes = [[0, 0], [0, 1], [0, 2], [0, 9], [0, 150], [1, 3000], [0, 65535], [0, 1234567], [0, 3749999], [0, 4999999], [0, 9999999], [1, 20000001]];
  const stretches = [[0, 40], [0, 100], [2, 333], [0, 512], [10, 1000], [2, 3998]];
  for (const [first, last] of axes) {
    for (const [low, high] of stretches) {
      for (const [gap, digit, comma] of [[8, 8, 4], [2, 7, 3], [0, 13, 5]]) {
        const args = [first, last, low, high, gap, digit, comma];
        const expected = execFileSync(reference, ['ticks', ...args.map(String)]).toString().trim().split('\n')
          .map((line) => line.split(' ').map(Number));
        const ticks = fitTicks({
          first, last, low, high, gap,
          place: (v) => low + Math.floor(((2 * (v - first) + 1) * (high - low)) / (2 * (last - first + 1))),
          labelSize: (v) => digit * String(v).length + comma * Math.floor((String(v).length - 1) / 3),
        });
        const shown = ticks.values.map((v, i) => [v, ticks.places[i], ticks.labels[i].start, ticks.labels[i].size]);
        assert.deepEqual(shown, expected, `ticks ${args.join(' ')}`);
      }
    }
  }
  assert.deepEqual([1, 2, 3, 6, 11, 51, 2000001].map(roundStepAtLeast), [1, 2, 5, 10, 20, 100, 5000000]);
});

test('the legend labels round files, inside the bar, apart, up to the last step before the highest file', () => {
  const labelSize = (text) => 7 * text.length;  // a plain text width, commas as wide as digits
  for (const highest of [-1, 0, 1, 2, 9, 10, 150, 999, 65535, 1234567, 3749999, 4999999, 9999999]) {
    for (const width of [60, 200, 358, 512]) {
      const ticks = legendTicks(highest, width, labelSize, 8);
      const name = `files 0 to ${highest}, ${width} pixels`;
      assert.equal(ticks[0].text, 'file 0', name);
      const step = ticks.length > 1 ? ticks[1].file : 1;
      assert.match(String(step), /^[125]0*$/, name);
      ticks.forEach((tick, i) => {
        assert.equal(tick.file, i * step, name);
        assert.equal(tick.text, i === 0 ? 'file 0' : tick.file.toLocaleString('en-US'), name);
        assert.ok(tick.start >= 0 && tick.start + labelSize(tick.text) <= width, `${name}: ${tick.text} inside`);
        if (i > 0) assert.ok(ticks[i - 1].start + labelSize(ticks[i - 1].text) + 8 <= tick.start, `${name}: ${tick.text} apart`);
      });
      // Another tick would pass the highest file; a bar as wide as a
      // phone's has room for two.
      if (ticks.length > 1) assert.ok(ticks.at(-1).file + step > highest, `${name}: the last tick`);
      if (width >= 358) assert.equal(ticks.length > 1, highest >= 1, `${name}: two ticks or more`);
    }
  }
});
