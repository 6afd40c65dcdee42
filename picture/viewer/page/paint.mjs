// Painting: the replay's blocks onto the map's canvas, only the rows that changed when few did, and on the overlay above it the outlines of the moving file, the file found and the keys' cursor.
import {fillBlock} from './grid.mjs';
import {outlineShape, runRects} from './outline.mjs';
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

// The overlay: the file moving now, the file found by the search and the
// keys' cursor, each outlined outside its blocks, at the screen's own
// pixels, over a margin around the map so that the outlines of its edge
// blocks show whole.
const margin = 10;  // CSS pixels
const band = 2;     // CSS pixels, the least an outline is wide
const pointer = 6;  // CSS pixels, the pointer beside a run too thin to see inside its band
export function makeOverlay(canvas, overlay) {
  const context = overlay.getContext('2d');
  let placed = '';
  // Draws the ranges, [start, count, colour] each, over the grid, then the
  // cursor's range above them; none without a grid.
  return function draw(grid, ranges, cursor = null) {
    const width = canvas.clientWidth || grid?.width || 0;
    const height = canvas.clientHeight || grid?.height || 0;
    const ratio = window.devicePixelRatio || 1;
    const place = [width, height, ratio, canvas.offsetLeft + canvas.clientLeft, canvas.offsetTop + canvas.clientTop].join();
    if (place !== placed) {
      placed = place;
      overlay.width = Math.round((width + 2 * margin) * ratio);
      overlay.height = Math.round((height + 2 * margin) * ratio);
      overlay.style.width = `${width + 2 * margin}px`;
      overlay.style.height = `${height + 2 * margin}px`;
      overlay.style.left = `${canvas.offsetLeft + canvas.clientLeft - margin}px`;
      overlay.style.top = `${canvas.offsetTop + canvas.clientTop - margin}px`;
    }
    context.clearRect(0, 0, overlay.width, overlay.height);
    if (!grid) return;
    const scale = (width * ratio) / grid.width;
    const offset = Math.round(margin * ratio);
    const bandPixels = Math.max(band, Math.round(band * ratio));
    const pointerPixels = Math.round(pointer * ratio);
    const layer = (list) => {
      const shapes = list.map(([start, count, colour]) => [outlineShape(runRects(grid, start, count), scale, offset, bandPixels, pointerPixels), colour]);
      for (const [{bands, triangle}, colour] of shapes) {
        context.fillStyle = colour;
        for (const [x, y, w, h] of bands) context.fillRect(x, y, w, h);
        if (!triangle) continue;
        context.beginPath();
        context.moveTo(...triangle[0]);
        context.lineTo(...triangle[1]);
        context.lineTo(...triangle[2]);
        context.closePath();
        context.fill();
      }
      for (const [{inner}] of shapes) {
        for (const [x, y, w, h] of inner) context.clearRect(x, y, w, h);
      }
    };
    layer(ranges);
    if (cursor) layer([cursor]);
  };
}
