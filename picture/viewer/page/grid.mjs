// The block map's grid: the side of its blocks chosen by the rule of block_grid.cpp from the sides the data gives, which cells each block covers, and which pixels.

// Blocks of side `block`, perRow to a row, row after row from the top
// left, in at most width x height pixels: the side given, or else the
// first of sides at which every cell has a block of its own, and the last
// when none has. Block i covers cells first[i] up to first[i + 1].
export function makeGrid(cells, sides, width, height, givenBlock) {
  let block = givenBlock;
  if (!block) {
    block = sides[sides.length - 1];
    for (const side of sides) {
      if (Math.floor(width / side) * Math.floor(height / side) >= cells) {
        block = side;
        break;
      }
    }
  }
  // Cells that all fit in one row make a grid just as wide.
  const perRow = Math.max(1, Math.min(Math.floor(width / block), cells));
  const rowsMost = Math.max(1, Math.floor(height / block));
  const fits = cells <= perRow * rowsMost;
  const blocks = fits ? cells : perRow * rowsMost;
  const rows = fits ? Math.ceil(cells / perRow) : rowsMost;
  // first[i] = floor(i * cells / blocks), kept exact in integers.
  const first = new Int32Array(blocks + 1);
  const whole = Math.floor(cells / blocks);
  const part = cells - whole * blocks;
  let q = 0;
  let r = 0;
  for (let i = 1; i <= blocks; ++i) {
    q += whole;
    r += part;
    if (r >= blocks) {
      ++q;
      r -= blocks;
    }
    first[i] = q;
  }
  return {cells, block, perRow, rows, blocks, fits, first, width: perRow * block, height: rows * block};
}

// The block holding the cell: a first guess, then the exact bounds.
export function blockOf(grid, cell) {
  const first = grid.first;
  let b = Math.min(grid.blocks - 1, Math.floor((cell * grid.blocks) / grid.cells));
  while (first[b] > cell) --b;
  while (first[b + 1] <= cell) ++b;
  return b;
}

// The top left pixel of block b.
export const blockOrigin = (grid, b) => [(b % grid.perRow) * grid.block, Math.floor(b / grid.perRow) * grid.block];

// The block at pixel (x, y) of the grid, or -1 for none.
export function blockAtPixel(grid, x, y) {
  if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) return -1;
  const b = Math.floor(y / grid.block) * grid.perRow + Math.floor(x / grid.block);
  return b < grid.blocks ? b : -1;
}

// Fills block b's pixels, in an image of the grid's size, with the colour.
export function fillBlock(pixels, grid, b, colour) {
  const side = grid.block;
  if (side === 1) {
    pixels[b] = colour;  // a row of blocks is a row of pixels
    return;
  }
  const x = (b % grid.perRow) * side;
  const y = Math.floor(b / grid.perRow) * side;
  for (let row = 0; row < side; ++row) {
    const at = (y + row) * grid.width + x;
    pixels.fill(colour, at, at + side);
  }
}
