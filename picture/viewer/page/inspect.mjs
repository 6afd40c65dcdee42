// The inspection: what the block under the pointer holds at the step shown.
import {blockAtPixel} from './grid.mjs';
import {describeBlock} from './words.mjs';

// Wires the map's canvas; view() gives the data, the grid (or null when
// the map is not drawn) and the step.
export function setUpInspection(canvas, view) {
  const inspect = document.getElementById('inspect');
  function inspectAt(event) {
    const {data, grid, step} = view();
    if (!grid) return;
    const rect = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - rect.left - canvas.clientLeft) * grid.width) / canvas.clientWidth);
    const y = Math.floor(((event.clientY - rect.top - canvas.clientTop) * grid.height) / canvas.clientHeight);
    const b = blockAtPixel(grid, x, y);
    inspect.textContent = b < 0 ? 'Point at a block to see what it holds.' : describeBlock(data, grid, b, step);
  }
  canvas.addEventListener('pointermove', inspectAt);
  canvas.addEventListener('pointerdown', inspectAt);
}
