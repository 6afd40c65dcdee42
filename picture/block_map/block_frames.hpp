#pragma once

// Draws a compaction's frames on a block map and compresses each as it is
// drawn. It takes the layout's cells and then every change of a run of
// cells, wherever they come from (a map's moves or a recorded trace), and
// keeps each block's sum of colours in linear light: a freed cell was the
// moving file's and a filled one was free, so a change swaps one colour
// for another in each block it touches, and memory follows the blocks,
// never the moves. A frame after the first holds the rectangle of blocks
// whose colour changed since the frame before, and is drawn over the
// image: every other block in it is written in a key colour that no block
// can show, which the file makes transparent.

#include "apng_file.hpp"
#include "block_grid.hpp"
#include "colour_map.hpp"
#include "deflate_streams.hpp"
#include "ordered_compression.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace diskcompact::picture {

// The key, for the blocks of a frame that did not change. No block shows
// it, the first frame's included: a block's colour is, channel by channel,
// the level nearest the mean of its cells' linear values, and a mean is at
// least the least of them, and the nearest level to more light is never a
// darker one, so a block is never darker in a channel than the darkest of
// its cells' colours there. Every colour of viridis has some red (at least
// 31 of 255), as do the free grey and the background; so no block has red
// 0, and none is black. The animator checks the premise on the layout's
// colours, which are every colour a compaction shows (a move writes the
// moving file's cells and frees them): where some cell's colour could make
// a block black, the file has no key, and every frame is written in full
// (APNG_BLEND_OP_SOURCE), since the key is transparent under either blend.
inline constexpr Rgb transparentKey{0, 0, 0};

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

// The frames being compressed, and their threads; block_frames.cpp.
struct FrameWork;
struct FrameWorkEnd {
    void operator()(FrameWork* work) const;  // stops and joins the threads
};

struct BlockAnimator {
    CompactionSummary summary;
    ApngStream* stream = nullptr;
    std::int64_t framesDrawn = 0;
    std::int64_t halfMovesDone = 0;
    std::vector<BlockSum> sums;
    std::vector<Rgb> shown;  // each block's colour in the last frame drawn
    std::vector<std::int64_t> touched;
    std::vector<bool> isTouched;
    // The whole image, three bytes a pixel; with the key, after the first
    // frame, only the blocks being written are not the key.
    std::vector<std::uint8_t> pixels;
    // Each channel's darkest level among the cells' colours, and whether
    // one channel stays above the key's, so that frames can use the key.
    Rgb darkest = backgroundColour;
    bool keyed = false;
    std::unique_ptr<FrameWork, FrameWorkEnd> compressing;
    // Runs swap the same two colours, mostly: the last two are kept.
    std::array<std::int64_t, 2> recentIDs{-2, -2};
    std::array<LinearRgb, 2> recentColours{};
};

// For the summary's compaction, written to the stream, started already;
// the frames compressed as `compression` says, on up to `threads` threads.
// Throws std::bad_alloc when the frames cannot be had, here or later.
BlockAnimator startAnimation(const CompactionSummary& summary, ApngStream& stream,
                             Compression compression = Compression::zlib,
                             std::size_t threads = compressionThreads());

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
