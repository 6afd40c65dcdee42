// The page's data as the script decodes it, against the literal pass's trace of the same map: every file's place and size, every move (file, new cells, old cells), and the counts; the same from the map and from its trace.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {FREE} from '../../../picture/viewer/page/page_data.mjs';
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
    for (let id = 0; id < data.files; ++id) {
      const cells = layout.flatMap((c, i) => (c === String(id) ? [i] : []));
      assert.equal(data.fileSize[id], cells.length, `file ${id}'s size`);
      if (cells.length) assert.equal(data.fileStart[id], cells[0], `file ${id}'s start`);
    }
    const moves = traceMoves(trace);
    assert.equal(data.moveCount, moves.length);
    assert.equal(data.steps, trace.steps.length - 1);
    assert.equal(data.lines, trace.lines.length);
    for (const [m, move] of moves.entries()) {
      assert.equal(data.moveFile[m], move.file, `move ${m}'s file`);
      assert.equal(data.moveTo[m], move.to[0], `move ${m}'s new cells`);
      assert.equal(data.fileStart[move.file], move.from[0], `move ${m}'s old cells`);
      assert.equal(data.fileSize[move.file], move.to.length, `move ${m}'s size`);
      assert.equal(data.moveOfFile[move.file], m);
      assert.equal(data.movedBefore[m + 1] - data.movedBefore[m], move.to.length);
    }
    assert.equal(data.cellsMoved, data.movedBefore[moves.length]);
    for (let id = 0; id < data.files; ++id) {
      if (!moves.some((move) => move.file === id)) assert.equal(data.moveOfFile[id], -1, `file ${id} never moves`);
    }
    const traceFile = join(work, `${map.name}.trace`);
    writeFileSync(traceFile, trace.text);
    assert.deepEqual(page(traceFile, ['--format', 'html']).data, data, 'the page of the trace');
  });
}
