#pragma once

// The block map's grid and frames as exact rules: which cells each block
// shows, and which half move each frame shows.

#include <cstdint>
#include <optional>

namespace diskcompact::picture {

struct AnimationOptions {
    std::int64_t width = 960;  // a frame's largest size in pixels
    std::int64_t height = 540;
    std::int64_t block = 0;  // the side of a block in pixels; 0 picks it
    std::int64_t frames = 3000;
    std::int64_t fps = 50;
    // Whether a frame may leave its unchanged blocks in the transparent
    // key; without it every frame is written in full.
    bool key = true;
};

inline constexpr std::int64_t maxBlockSide = 64;
// A block chosen for the cells is at most this many pixels a side.
inline constexpr std::int64_t largestChosenSide = 16;
inline constexpr std::int64_t minFrames = 2;
inline constexpr std::int64_t maxFrames = 100000;
inline constexpr std::int64_t maxFps = 100;
// The first frame, the layout, is held this long, so that the start is
// seen; the last this long before the animation starts again.
inline constexpr std::int64_t layoutHoldSeconds = 1;
inline constexpr std::int64_t holdSeconds = 3;

// Blocks of side x side pixels, perRow to a row, row after row from the
// top left; block i covers cells firstCellOfBlock(i) up to the next
// block's first. With a block to every cell, blocks equals cells, the
// last row may be short, and cells that fit in one row make it no wider.
struct BlockGrid {
    std::int64_t cells = 0;
    std::int64_t side = 1;
    std::int64_t perRow = 0;
    std::int64_t rows = 0;
    std::int64_t blocks = 0;
};

// The grid for `cells` (at least 1) cells in a frame of at most width x
// height: at the given side, or else at the largest whole number of pixels
// from 1 to largestChosenSide at which every cell has a block of its own,
// and at 1 when none has.
// Nothing when not one block of that side fits the frame.
std::optional<BlockGrid> chooseGrid(std::int64_t cells, const AnimationOptions& options);

inline std::int64_t gridWidth(const BlockGrid& grid) { return grid.perRow * grid.side; }
inline std::int64_t gridHeight(const BlockGrid& grid) { return grid.rows * grid.side; }

std::int64_t firstCellOfBlock(const BlockGrid& grid, std::int64_t block);

// The block that covers the cell.
std::int64_t blockOfCell(const BlockGrid& grid, std::int64_t cell);

// A compaction of halfMoves half moves (a file's new cells all written, or
// its old cells all freed) is shown in this many frames: one per state,
// layout and final list included, or at most `frames` of them.
std::int64_t frameCount(std::int64_t halfMoves, std::int64_t frames);

// How many half moves frame f of frameCount frames shows done: spread
// evenly, the first frame the layout and the last the final list.
std::int64_t halfMovesShown(std::int64_t frame, std::int64_t frames, std::int64_t halfMoves);

}  // namespace diskcompact::picture
