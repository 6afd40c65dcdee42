#pragma once

// Draws a compaction's frames on a block map and compresses each as it is
// drawn. It takes the layout's cells and then every change of a run of
// cells, wherever they come from (a map's moves or a recorded trace), and
// keeps each block's sum of colours in linear light: a freed cell was the
// moving file's and a filled one was free, so a change swaps one colour
// for another in each block it touches, and memory follows the blocks,
// never the moves. A frame after the first holds the rectangle of blocks
// whose colour changed since the frame before.

#include "apng_file.hpp"
#include "block_grid.hpp"
#include "colour_map.hpp"
#include "frame_compressor.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace diskcompact::picture {

// Blocks past the last cell, in the last row.
inline constexpr Rgb backgroundColour{255, 255, 255};

// What a compaction's animation shows, known before a frame is drawn.
struct CompactionSummary {
    BlockGrid grid;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = -1;  // -1 when no cell holds a file
    std::int64_t halfMoves = 0;
    std::int64_t frames = 0;
};

using BlockSum = std::array<std::uint64_t, 3>;

struct BlockAnimator {
    CompactionSummary summary;
    ApngStream* stream = nullptr;
    std::int64_t framesDrawn = 0;
    std::int64_t halfMovesDone = 0;
    std::vector<BlockSum> sums;
    std::vector<Rgb> shown;  // each block's colour in the last frame drawn
    std::vector<std::int64_t> touched;
    std::vector<bool> isTouched;
    std::vector<std::uint8_t> pixels;  // the whole image, three bytes a pixel
    std::unique_ptr<FrameCompressor> compressor;
    // Runs swap the same two colours, mostly: the last two are kept.
    std::array<std::int64_t, 2> recentIDs{-2, -2};
    std::array<LinearRgb, 2> recentColours{};
};

// For the summary's compaction, written to the stream, started already.
// Throws std::bad_alloc when the frames cannot be had, here or later.
BlockAnimator startAnimation(const CompactionSummary& summary, ApngStream& stream);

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

// Writes the frames still waiting.
void finishAnimation(BlockAnimator& animator);

}  // namespace diskcompact::picture
