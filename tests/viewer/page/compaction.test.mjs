// The compaction's facts against the literal pass's trace at every step: what each cell holds, where each file is, the trace line of each step and the step of each line, and the files that found no gap.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {FREE} from '../../../picture/viewer/page/page_data.mjs';
import {cellAt, noGapCount, placeNow, stepOfLine, traceLine} from '../../../picture/viewer/page/compaction.mjs';
import {literalTrace, maps, page} from './support.mjs';

for (const map of maps()) {
  test(`${map.name}: each step's cells, places, lines and counts are the trace's`, () => {
    const {lines, steps} = literalTrace(map.file);
    const {data} = page(map.file);
    const files = [...new Set(lines[0].filter((c) => c !== '.'))].map(Number);
    const withCells = files.length;
    for (let s = 0; s <= data.steps; ++s) {
      const cells = lines[steps[s]];
      assert.equal(traceLine(data, s), steps[s] + 1, `step ${s}'s line`);
      for (const [cell, held] of cells.entries()) {
        const shown = cellAt(data, cell, s);
        assert.equal(shown === FREE ? '.' : String(data.fileId.at(shown)), held, `step ${s}, cell ${cell}`);
      }
      const cellsOf = new Map();
      for (const [cell, held] of cells.entries()) cellsOf.set(held, [...(cellsOf.get(held) ?? []), cell]);
      for (let file = 0; file < data.fileCount; ++file) {
        const id = data.fileId.at(file);
        const here = cellsOf.get(String(id));
        const place = placeNow(data, file, s).flatMap(([start, count]) => Array.from({length: count}, (_, i) => start + i));
        assert.deepEqual(place.sort((a, b) => a - b), here, `step ${s}, file ${id}`);
      }
      // The files at and above the moving one have had their turn, all of
      // them once the run ended; those not moved found no gap.
      const turnsTaken = s === 0 ? 0 : s === data.steps ? withCells : files.filter((id) => id >= data.fileId.at(data.moveFile[((s + 1) >> 1) - 1])).length;
      const movedSoFar = s === 0 ? 0 : ((s + 1) >> 1);
      assert.equal(noGapCount(data, s), turnsTaken - movedSoFar, `step ${s}: files that found no gap`);
    }
    // A line inside a half move goes to the step before it; the final list
    // to the last step.
    for (let line = 0; line < lines.length; ++line) {
      const reached = steps.findLastIndex((end) => end <= line);
      assert.equal(stepOfLine(data, line), line === lines.length - 1 ? data.steps : reached, `line ${line + 1}`);
    }
  });
}
