// Outlines on the map: the rectangles a run of cells covers, and the band drawn around them outside their blocks, with a pointer beside them where the blocks are smaller than the band is wide.
import {blockOf} from './grid.mjs';

// The blocks that hold cells start to start + count - 1, as rectangles of
// whole rows in grid pixels, [x, y, width, height]: the rest of the first
// row, the full rows between, and the start of the last.
export function runRects(grid, start, count) {
  if (count <= 0 || start < 0 || start >= grid.cells) return [];
  const first = blockOf(grid, start);
  const last = blockOf(grid, Math.min(grid.cells, start + count) - 1);
  const side = grid.block;
  const rowOf = (b) => Math.floor(b / grid.perRow);
  const [top, bottom] = [rowOf(first), rowOf(last)];
  const firstColumn = first % grid.perRow;
  const lastColumn = last % grid.perRow;
  if (top === bottom) return [[firstColumn * side, top * side, (lastColumn - firstColumn + 1) * side, side]];
  const rects = [[firstColumn * side, top * side, (grid.perRow - firstColumn) * side, side]];
  if (bottom - top > 1) rects.push([0, (top + 1) * side, grid.perRow * side, (bottom - top - 1) * side]);
  rects.push([0, bottom * side, (lastColumn + 1) * side, side]);
  return rects;
}

// How a range's outline is drawn in the overlay's pixels, which show the
// grid's pixel (x, y) at (offset + x * scale, offset + y * scale): bands,
// [x, y, width, height] each, to fill around the rectangles, the same
// rectangles, rounded as the bands are, to clear so that no band covers
// the cells' colour, and, when the run is thinner than the band on both
// sides together, a pointer: the triangle [[x, y], ...], `pointer` pixels
// high, whose tip touches the band above the run's first rectangle, below
// it when the overlay has no room above.
export function outlineShape(rects, scale, offset, band, pointer) {
  const at = (v) => offset + Math.round(v * scale);
  const inner = rects.map(([x, y, w, h]) => {
    const left = at(x);
    const top = at(y);
    return [left, top, at(x + w) - left, at(y + h) - top];
  });
  const bands = inner.map(([x, y, w, h]) => [x - band, y - band, w + 2 * band, h + 2 * band]);
  let triangle = null;
  if (inner.length > 0 && inner.some(([, , w, h]) => Math.min(w, h) < 2 * band)) {
    const [x, y, w, h] = inner[0];
    const middle = x + Math.floor(w / 2);
    const half = Math.ceil(pointer / 2);
    const above = y - band;
    triangle = above - pointer >= 0
      ? [[middle, above], [middle - half, above - pointer], [middle + half, above - pointer]]
      : [[middle, y + h + band], [middle - half, y + h + band + pointer], [middle + half, y + h + band + pointer]];
  }
  return {bands, inner, triangle};
}
