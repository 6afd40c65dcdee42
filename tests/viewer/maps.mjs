// What the viewer's tests share about maps and traces: random maps, the same for every run, and the trace's line after each half move, found as grid_reference finds it.

export function randomMap(digits, seed) {
  let state = seed >>> 0;
  let text = '';
  for (let i = 0; i < digits; ++i) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    text += String((state >>> 16) % 10);
  }
  return text;
}

// The trace's lines as cells ('.' or a file), and the line after each
// half move (steps[0] is the layout's line).
export function stepLines(trace) {
  const lines = trace.trimEnd().split('\n').map((line) => line.slice(1, -1).split(' '));
  const steps = [0];
  let last = '';
  for (let l = 1; l < lines.length; ++l) {
    for (let c = 0; c < lines[l].length; ++c) {
      if (lines[l][c] === lines[l - 1][c]) continue;
      const kind = lines[l - 1][c] === '.' ? `write ${lines[l][c]}` : `free ${lines[l - 1][c]}`;
      if (kind === last) steps[steps.length - 1] = l;
      else steps.push(l);
      last = kind;
    }
  }
  return {lines, steps};
}
