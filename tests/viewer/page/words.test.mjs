// The page's texts: each counter has as many lines at every step, which read as its whole text; a search and an address are read as whole numbers by the page itself, what is none said in words that quote it, and numbers past 2^53 echoed digit for digit.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {counterTexts, describeBlock, findFile, groupDigits, stepAsked} from '../../../picture/viewer/page/words.mjs';
import {makeGrid} from '../../../picture/viewer/page/grid.mjs';
import {mapFile, maps, page} from './support.mjs';

test('each counter has as many lines at every step, the lines after the first joined by their blank', () => {
  for (const {name, file} of maps().slice(0, 6)) {
    const {data} = page(file);
    const counts = {};
    for (let s = 0; s <= data.steps; ++s) {
      for (const [id, lines] of Object.entries(counterTexts(data, s))) {
        counts[id] ??= lines.length;
        assert.equal(lines.length, counts[id], `${name}, step ${s}: ${id}`);
        assert.ok(lines.slice(1).every((line) => line.startsWith(' ')), `${name}, step ${s}: ${id}`);
      }
    }
  }
  const {data} = page(mapFile('13102'));
  assert.deepEqual(counterTexts(data, 1).moving.join(''), 'file 2 (2 cells) from cells 5–6 to cells 1–2');
  assert.deepEqual(counterTexts(data, 1)['move-count'].join(''), '1 of 2 new cells written, old ones not yet freed');
});

test('a blend ends with one mark: an ellipsis when it holds more than the six named, else a full stop', () => {
  const {data} = page(mapFile('2020202020202020'));  // eight files of two cells
  // One block over the eight files, then two over four each.
  for (const [across, ending] of [[1, '(2), …'], [2, '(2).']]) {
    const words = describeBlock(data, makeGrid(data.cells, [1], across, 1, 1), 0, 0);
    assert.ok(words.endsWith(ending), words);
  }
});

test('what the search and the address are given is read by the page, and what is no number said', () => {
  const {data} = page(mapFile('1312213132'));  // files 0 to 4, each of cells
  const searches = [['3', 3, 'file 3, 3 cells'], [' 007 ', -1, 'No file 7 with cells on this disk (the highest is 4)'], ['04', 4, 'file 4, 3 cells'],
    ['-1', -1, '“-1” is below 0'], ['1.5', -1, '“1.5” is not a whole number'], ['.5', -1, '“.5” is not a whole number'],
    ['abc', -1, '“abc” is not a file number'], ['1e3', -1, '“1e3” is not a file number'], ['', -1, 'Give a file number.'],
    ['99999999999999999999', -1, 'No file 99,999,999,999,999,999,999 with cells'], ['x'.repeat(40), -1, `“${'x'.repeat(23)}…” is not`]];
  for (const [value, file, words] of searches) {
    const found = findFile(data, value, 0);
    assert.equal(found.file, file, value);
    assert.ok(found.words.startsWith(words), `${value}: ${found.words}`);
  }
  const addresses = [['2', 2, ''], ['0', 0, ''], [String(data.steps + 1), data.steps, `step ${data.steps + 1}; the last is ${data.steps}`],
    ['99999999999999999999', data.steps, 'step 99,999,999,999,999,999,999;'], ['-1', null, '“-1” is below 0'],
    ['3.5', null, '“3.5” is not a whole number'], ['abc', null, '“abc” is not a step number'], ['', null, 'Give a step number.']];
  for (const [value, step, words] of addresses) {
    const asked = stepAsked(value, data.steps);
    assert.equal(asked.step, step, value);
    assert.ok(words === '' ? asked.words === '' : asked.words.includes(words), `${value}: ${asked.words}`);
  }
  assert.equal(groupDigits('9007199254740993'), '9,007,199,254,740,993');
  assert.equal(groupDigits('000123'), '123');
});
