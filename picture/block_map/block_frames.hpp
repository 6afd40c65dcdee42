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
#include "compaction.hpp"
#include "deflate_streams.hpp"
#include "ordered_compression.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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

// What a labelled animation draws around the block map: the whole image's
// size, where the grid's top left lies in it, and the area every frame
// after the first paints again (the counter's line); a frame carries the
// pixels of it that changed beside the blocks that did.
struct FrameMargins {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t gridX = 0;
    std::int64_t gridY = 0;
    FrameArea redrawn;
    // Paints frame f's margins into the image (width x height, three bytes
    // a pixel): all of them for the first frame, only `redrawn` after it.
    std::function<void(std::span<std::uint8_t> image, std::int64_t frame)> paint;
    // The darkest level, channel by channel, that `redrawn` can show.
    Rgb darkest;
};

// The frames being compressed, and their threads; block_frames.cpp.
struct FrameWork;
struct FrameWorkEnd {
    void operator()(FrameWork* work) const;  // stops and joins the threads
};

struct BlockAnimator {
    CompactionSummary summary;
    FrameMargins margins;  // no paint when the animation is bare
    ApngStream* stream = nullptr;
    std::int64_t framesDrawn = 0;
    std::int64_t halfMovesDone = 0;
    std::vector<LinearSum> sums;
    std::vector<Rgb> shown;  // each block's colour in the last frame drawn
    std::vector<std::int64_t> touched;
    std::vector<bool> isTouched;
    // The whole image, three bytes a pixel; with the key, after the first
    // frame, only the blocks and the margins being written are not the key.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> redrawnShown;  // the margins' redrawn area in the last frame
    // Whether one channel of every cell's colour stays above the key's
    // (colours.darkest), so that frames can use the key; never where the
    // animation's settings forbid it (keyAllowed).
    bool keyed = false;
    bool keyAllowed = true;
    std::unique_ptr<FrameWork, FrameWorkEnd> compressing;
    RecentColours colours;
};

// For the summary's compaction, written to the stream, started already;
// the frames compressed as `compression` says, on up to `threads` threads,
// with the margins around the grid if they paint. Throws std::bad_alloc
// when the frames cannot be had, here or later.
BlockAnimator startAnimation(const CompactionSummary& summary, ApngStream& stream,
                             Compression compression = Compression::zlib,
                             std::size_t threads = compressionThreads(), FrameMargins margins = {});

// A run of the layout; runs come in order and cover it.
void addLayoutRun(BlockAnimator& animator, const CellRun& run);

// Draws the first frame, once the layout is whole.
void finishLayout(BlockAnimator& animator);

// The next run of changes.
void changeRun(BlockAnimator& animator, const CellRun& run);

// A half move is done: draws the frame that shows it, if one does.
void finishHalfMove(BlockAnimator& animator);

// Writes the frames still waiting.
void finishAnimation(BlockAnimator& animator);

}  // namespace diskcompact::picture
