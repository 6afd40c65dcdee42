// The page's data as the script decodes it, against the literal pass's trace of the same map: every file's place and size (files named by their place among those with cells, nothing sized by the highest ID), every move (file, new cells, old cells), and the counts; the same from the map and from its trace.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {FREE, fileOfId, moveOfFile} from '../../../picture/viewer/page/page_data.mjs';
import {literalTrace, maps, page, work} from './support.mjs';

// The moves a trace shows: for each move, its file, its old and its new
// cells, in order.
function traceMoves({lines, steps}) {
  const moves = [];
  for (let s = 1; s + 1 < steps.length; s += 2) {
    const [before, written, freed] = [lines[steps[s - 1]], lines[steps[s]], lines[steps[s + 1]]];
    const to = written.flatMap((c, i) => (c !== before[i] ? [i] : []));
    const from = freed.flatMap((c, i) => (c !== written[i] ? [i] : []));
    moves.push({file: Number(written[to[0]]), to, from});
  }
  return moves;
}

for (const map of maps()) {
  test(`${map.name}: the decoded layout and moves are the trace's`, () => {
    const trace = literalTrace(map.file);
    const {data} = page(map.file);
    const layout = trace.lines[0];
    assert.equal(data.cells, layout.length);
    const files = layout.filter((c) => c !== '.').map(Number);
    assert.equal(data.highestID, files.length ? Math.max(...files) : FREE);
    const ids = [...new Set(files)].sort((a, b) => a - b);
    assert.deepEqual([...data.fileId], ids, 'the files with cells');
    for (let id = 0; id <= Math.max(-1, data.highestID) + 1; ++id) {
      const cells = layout.flatMap((c, i) => (c === String(id) ? [i] : []));
      const file = fileOfId(data, id);
      assert.equal(file, cells.length ? ids.indexOf(id) : -1, `file ${id}'s place`);
      if (!cells.length) continue;
      assert.equal(data.fileSize[file], cells.length, `file ${id}'s size`);
      assert.equal(data.fileStart.at(file), cells[0], `file ${id}'s start`);
    }
    const moves = traceMoves(trace);
    assert.equal(data.moveCount, moves.length);
    assert.equal(data.steps, trace.steps.length - 1);
    assert.equal(data.lines, trace.lines.length);
    for (const [m, move] of moves.entries()) {
      const file = data.moveFile[m];
      assert.equal(data.fileId.at(file), move.file, `move ${m}'s file`);
      assert.equal(data.moveTo[m], move.to[0], `move ${m}'s new cells`);
      assert.equal(data.fileStart.at(file), move.from[0], `move ${m}'s old cells`);
      assert.equal(data.fileSize[file], move.to.length, `move ${m}'s size`);
      assert.equal(moveOfFile(data, file), m);
      assert.equal(data.movedBefore.at(m + 1) - data.movedBefore.at(m), move.to.length);
    }
    assert.equal(data.cellsMoved, data.movedBefore.at(moves.length));
    for (let file = 0; file < data.fileCount; ++file) {
      if (!moves.some((move) => move.file === data.fileId.at(file))) assert.equal(moveOfFile(data, file), -1, `file ${data.fileId.at(file)} never moves`);
    }
    const traceFile = join(work, `${map.name}.trace`);
    writeFileSync(traceFile, trace.text);
    assert.deepEqual(page(traceFile, ['--format', 'html']).data, data, 'the page of the trace');
  });
}
