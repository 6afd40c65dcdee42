// The block map's grid and frame sampling rules.

#include "block_grid.hpp"

#include <algorithm>

namespace diskcompact::picture {

namespace {

// Products of cells by blocks may pass 64 bits.
__extension__ using Wide = unsigned __int128;

// a x b / c rounded down.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int64_t>(static_cast<Wide>(a) * static_cast<Wide>(b) /
                                     static_cast<Wide>(c));
}

BlockGrid gridAt(std::int64_t cells, std::int64_t side, const AnimationOptions& options) {
    BlockGrid grid;
    grid.cells = cells;
    grid.side = side;
    // Cells that all fit in one row make a frame just as wide.
    grid.perRow = std::min(options.width / side, cells);
    const std::int64_t rows = options.height / side;
    grid.blocks = grid.perRow * rows < cells ? grid.perRow * rows : cells;
    grid.rows = grid.perRow == 0 ? 0 : (grid.blocks + grid.perRow - 1) / grid.perRow;
    return grid;
}

}  // namespace

std::optional<BlockGrid> chooseGrid(std::int64_t cells, const AnimationOptions& options) {
    if (options.block > 0) {
        const BlockGrid grid = gridAt(cells, options.block, options);
        return grid.blocks > 0 ? std::optional(grid) : std::nullopt;
    }
    for (std::int64_t side = largestChosenSide; side > 1; --side) {
        const BlockGrid grid = gridAt(cells, side, options);
        if (grid.blocks == cells) {
            return grid;
        }
    }
    const BlockGrid grid = gridAt(cells, 1, options);
    return grid.blocks > 0 ? std::optional(grid) : std::nullopt;
}

std::int64_t firstCellOfBlock(const BlockGrid& grid, std::int64_t block) {
    return mulDiv(block, grid.cells, grid.blocks);
}

std::int64_t blockOfCell(const BlockGrid& grid, std::int64_t cell) {
    // The last block whose first cell is at most cell: b x cells < (cell + 1) x blocks.
    const Wide bound = static_cast<Wide>(cell + 1) * static_cast<Wide>(grid.blocks) - 1;
    return static_cast<std::int64_t>(bound / static_cast<Wide>(grid.cells));
}

std::int64_t frameCount(std::int64_t halfMoves, std::int64_t frames) {
    return halfMoves + 1 < frames ? halfMoves + 1 : frames;
}

std::int64_t halfMovesShown(std::int64_t frame, std::int64_t frames, std::int64_t halfMoves) {
    return frames <= 1 ? 0 : mulDiv(frame, halfMoves, frames - 1);
}

}  // namespace diskcompact::picture
