// The inspection: the block under the pointer or a finger, or under the cursor the arrows move while the map has the focus, told to the page.
import {blockAtPixel} from './grid.mjs';

// Wires the map's canvas; view() gives the grid (or null when the map is
// not drawn) and the block inspected (or -1); inspect(block, how) is told
// the block (-1 for none) pointed at ('pointer'), moved to by the arrows
// ('keys') or asked about with Enter ('enter'), and that the focus came
// or went ('focus': block 0 when the cursor is on none, null else).
export function setUpInspection(canvas, view, inspect) {
  function atPointer(event) {
    const {grid} = view();
    if (!grid) return;
    const rect = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - rect.left - canvas.clientLeft) * grid.width) / canvas.clientWidth);
    const y = Math.floor(((event.clientY - rect.top - canvas.clientTop) * grid.height) / canvas.clientHeight);
    inspect(blockAtPixel(grid, x, y), 'pointer');
  }
  canvas.addEventListener('pointermove', atPointer);
  canvas.addEventListener('pointerdown', atPointer);
  canvas.addEventListener('keydown', (event) => {
    const {grid, block} = view();
    if (!grid || event.altKey || event.ctrlKey || event.metaKey) return;
    const by = {ArrowLeft: -1, ArrowRight: 1, ArrowUp: -grid.perRow, ArrowDown: grid.perRow}[event.key];
    if (by !== undefined) {
      const next = block < 0 ? 0 : block + by;
      inspect(next >= 0 && next < grid.blocks ? next : block, 'keys');
    } else if (event.key === 'Enter') {
      inspect(block < 0 ? 0 : block, 'enter');
    } else {
      return;
    }
    // The arrows step the compaction everywhere else on the page.
    event.preventDefault();
    event.stopPropagation();
  });
  canvas.addEventListener('focus', () => {
    const {grid, block} = view();
    inspect(grid && block < 0 ? 0 : null, 'focus');
  });
  canvas.addEventListener('blur', () => inspect(null, 'focus'));
}
