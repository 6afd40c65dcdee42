// Painting: the replay's blocks onto the map's canvas, only the rows that changed when few did, and the outlines of the moving file and the file found on the overlay above it.
import {blockOf, blockOrigin, fillBlock} from './grid.mjs';
import {pack} from './colour.mjs';
import {blockColours} from './replay.mjs';


export function makePainter(canvas) {
  const context = canvas.getContext('2d', {willReadFrequently: true});
  let image = null;
  let pixels = null;
  let grid = null;
  let background = 0;
  let painted = null;  // the state whose colours colourOf gives
  let colourOf = null;
  return {
    // Sizes the canvas for the grid; throws when the browser gives no
    // image of that size.
    setUp(newGrid, backgroundRgb) {
      grid = null;
      image = null;
      pixels = null;
      canvas.width = newGrid.width;
      canvas.height = newGrid.height;
      image = context.createImageData(newGrid.width, newGrid.height);
      pixels = new Uint32Array(image.data.buffer);
      background = pack(...backgroundRgb);
      grid = newGrid;
    },
    paint(state) {
      if (state !== painted) {
        painted = state;
        colourOf = blockColours(state);
      }
      if (state.repaintAll) {
        for (let b = 0; b < grid.blocks; ++b) fillBlock(pixels, grid, b, colourOf(b));
        for (let b = grid.blocks; b < grid.perRow * grid.rows; ++b) fillBlock(pixels, grid, b, background);
        state.dirty.fill(0);
        context.putImageData(image, 0, 0);
      } else if (state.dirtyCount > 0) {
        let top = grid.rows;
        let bottom = -1;
        for (let i = 0; i < state.dirtyCount; ++i) {
          const b = state.dirtyList[i];
          state.dirty[b] = 0;
          fillBlock(pixels, grid, b, colourOf(b));
          const row = Math.floor(b / grid.perRow);
          top = Math.min(top, row);
          bottom = Math.max(bottom, row);
        }
        context.putImageData(image, 0, 0, 0, top * grid.block, grid.width, (bottom - top + 1) * grid.block);
      }
      state.dirtyCount = 0;
      state.repaintAll = false;
    },
    // Whether what was painted is not there: a canvas larger than the
    // browser draws loses its context, or reads back empty.
    blank() {
      try {
        return Boolean(context.isContextLost?.()) || context.getImageData(0, 0, 1, 1).data[3] !== 255;
      } catch {
        return true;
      }
    },
  };
}

// The overlay: the file moving now, and the file found by the search,
// outlined block by block at the screen's own pixels.
export function makeOverlay(canvas, overlay) {
  const context = overlay.getContext('2d');
  function outlineRange(grid, start, count, colour, scale) {
    if (count <= 0) return;
    const side = grid.block * scale;
    const seen = new Set();
    for (let cell = start; cell < start + count; ++cell) {
      const b = blockOf(grid, cell);
      if (seen.has(b)) continue;
      seen.add(b);
      const [x, y] = blockOrigin(grid, b);
      context.strokeStyle = colour;
      context.lineWidth = 2;
      context.strokeRect(x * scale - 1, y * scale - 1, side + 2, side + 2);
    }
  }
  // Draws the ranges, [start, count, colour] each, over the grid; none
  // without a grid.
  return function draw(grid, ranges) {
    const width = canvas.clientWidth || grid?.width || 0;
    const height = canvas.clientHeight || grid?.height || 0;
    const ratio = window.devicePixelRatio || 1;
    if (overlay.width !== Math.round(width * ratio) || overlay.height !== Math.round(height * ratio)) {
      overlay.width = Math.round(width * ratio);
      overlay.height = Math.round(height * ratio);
      overlay.style.width = `${width}px`;
      overlay.style.height = `${height}px`;
      overlay.style.left = `${canvas.offsetLeft + canvas.clientLeft - 0}px`;
      overlay.style.top = `${canvas.offsetTop + canvas.clientTop - 0}px`;
    }
    context.clearRect(0, 0, overlay.width, overlay.height);
    if (!grid) return;
    const scale = overlay.width / grid.width;
    for (const [start, count, colour] of ranges) outlineRange(grid, start, count, colour, scale);
  };
}
