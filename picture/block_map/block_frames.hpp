#pragma once

// Draws a compaction's frames on a block map and compresses each as it is
// drawn. It takes the layout's cells and then every change of a run of
// cells, wherever they come from (a map's moves or a recorded trace), and
// keeps each block's sum of colours in linear light: a freed cell was the
// moving file's and a filled one was free, so a change swaps one colour
// for another in each block it touches, and memory follows the blocks,
// never the moves. A frame after the first holds the rectangle of blocks
// whose colour changed since the frame before.

#include "block_grid.hpp"
#include "colour_map.hpp"

#include <array>
#include <cstdint>
#include <vector>

// Blocks past the last cell, in the last row.
inline constexpr Rgb backgroundColour{255, 255, 255};

// One frame: a rectangle of the image, as a PNG's image data holds it
// (filtered rows in one zlib stream).
struct EncodedFrame {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> data;
};

struct Animation {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 50;
    std::vector<EncodedFrame> frames;  // the first the whole image
};

using BlockSum = std::array<std::uint64_t, 3>;

struct BlockAnimator {
    BlockGrid grid;
    std::int64_t highestID = -1;
    std::int64_t halfMoves = 0;  // in the whole compaction
    std::int64_t frames = 0;     // to draw
    std::int64_t halfMovesDone = 0;
    Animation animation;
    std::vector<BlockSum> sums;
    std::vector<Rgb> shown;  // each block's colour in the last frame drawn
    std::vector<std::int64_t> touched;
    std::vector<bool> isTouched;
    std::vector<std::uint8_t> pixels;    // the whole image, three bytes a pixel
    std::vector<std::uint8_t> filtered;  // a rectangle's rows, about to be compressed
    // Runs swap the same two colours, mostly: the last two are kept.
    std::array<std::int64_t, 2> recentIDs{-2, -2};
    std::array<LinearRgb, 2> recentColours{};
};

// For a compaction of halfMoves half moves on the grid, whose highest ID
// is highestID (-1 when none). Throws std::bad_alloc when the frames cannot
// be had, here or later.
BlockAnimator startAnimation(const BlockGrid& grid, std::int64_t highestID, std::int64_t halfMoves,
                             const AnimationOptions& options);

// The layout's cells [first, first + count) hold `cell` (-1 when free);
// runs come in order and cover the layout.
void addLayoutRun(BlockAnimator& animator, std::int64_t first, std::int64_t count,
                  std::int64_t cell);

// Draws the first frame, once the layout is whole.
void finishLayout(BlockAnimator& animator);

// Cells [first, first + count) change from `from` to `to`.
void changeRun(BlockAnimator& animator, std::int64_t first, std::int64_t count, std::int64_t from,
               std::int64_t to);

// A half move is done: draws the frame that shows it, if one does.
void finishHalfMove(BlockAnimator& animator);

Animation finishAnimation(BlockAnimator& animator);
