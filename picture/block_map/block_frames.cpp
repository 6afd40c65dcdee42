// Draws and compresses the block map's frames from the changes of runs of cells.

#include "block_frames.hpp"

#include <algorithm>
#include <cstddef>

#include <zlib.h>

namespace diskcompact::picture {

// A frame drawn, its rows filtered, to be compressed into a zlib stream.
struct FramePiece {
    FrameArea area;
    std::vector<std::uint8_t> filtered;
    DeflateSettings settings;
    std::vector<std::uint8_t> data;
    std::size_t filled = 0;  // of data
};

// What the threads call, found by OrderedCompression.
bool compressPiece(DeflateStreams& streams, FramePiece& frame) {
    z_stream* const z = resetStream(streams, frame.settings);
    if (z == nullptr || !deflateInto(*z, frame.filtered, Z_FINISH, frame.data, frame.filled)) {
        return false;
    }
    frame.filtered = {};
    return true;
}

struct FrameWork {
    Compression compression = Compression::zlib;
    OrderedCompression<FramePiece, DeflateStreams> frames;
};

void FrameWorkEnd::operator()(FrameWork* work) const { delete work; }

namespace {

std::size_t index(std::int64_t value) { return static_cast<std::size_t>(value); }

// Blocks that blend many cells are noise to deflate, which the quickest
// level packs almost as well as a slow one; but a frame of a few changed
// blocks in runs of the key takes a lazy search to find the runs, and is
// then half the size. Fast, every frame is packed at the quickest level.
DeflateSettings frameSettings(const BlockGrid& grid, const FrameArea& frame,
                              Compression compression) {
    DeflateSettings settings;
    settings.level =
        compression == Compression::zlib && (grid.blocks == grid.cells || frame.over) ? 6 : 1;
    return settings;
}

LinearRgb colourOf(BlockAnimator& animator, std::int64_t cell) {
    for (std::size_t i = 0; i < animator.recentIDs.size(); ++i) {
        if (animator.recentIDs[i] == cell) {
            return animator.recentColours[i];
        }
    }
    const Rgb shown = cell < 0 ? freeColour : fileColour(cell, animator.summary.highestID);
    animator.darkest = {std::min(animator.darkest.red, shown.red),
                        std::min(animator.darkest.green, shown.green),
                        std::min(animator.darkest.blue, shown.blue)};
    const LinearRgb colour = toLinear(shown);
    animator.recentIDs = {cell, animator.recentIDs[0]};
    animator.recentColours = {colour, animator.recentColours[0]};
    return colour;
}

// Calls add(block, cells of the run in it) for every block the run touches.
template <typename Add>
void forEachBlock(const BlockGrid& grid, std::int64_t first, std::int64_t count, Add add) {
    const std::int64_t end = first + count;
    for (std::int64_t block = blockOfCell(grid, first); first < end; ++block) {
        const std::int64_t blockEnd = firstCellOfBlock(grid, block + 1);
        const std::int64_t last = std::min(end, blockEnd);
        add(block, static_cast<std::uint64_t>(last - first));
        first = last;
    }
}

void paintBlock(BlockAnimator& animator, std::int64_t block, Rgb colour) {
    const BlockGrid& grid = animator.summary.grid;
    const std::int64_t side = grid.side;
    const std::int64_t x = block % grid.perRow * side;
    const std::int64_t y = block / grid.perRow * side;
    const std::int64_t stride = 3 * gridWidth(grid);
    for (std::int64_t row = y; row < y + side; ++row) {
        std::uint8_t* out = animator.pixels.data() + index(row * stride + 3 * x);
        for (std::int64_t column = 0; column < side; ++column, out += 3) {
            out[0] = colour.red;
            out[1] = colour.green;
            out[2] = colour.blue;
        }
    }
}

void fillImage(BlockAnimator& animator, Rgb colour) {
    for (std::size_t at = 0; at < animator.pixels.size(); at += 3) {
        animator.pixels[at] = colour.red;
        animator.pixels[at + 1] = colour.green;
        animator.pixels[at + 2] = colour.blue;
    }
}

Rgb blockColour(const BlockAnimator& animator, std::int64_t block) {
    const auto cells =
        static_cast<std::uint64_t>(firstCellOfBlock(animator.summary.grid, block + 1) -
                                   firstCellOfBlock(animator.summary.grid, block));
    return toSrgb(animator.sums[index(block)], cells);
}

// Every row but the first of a row of blocks repeats the row above (Up,
// all zeros). The first is taken as differences from the pixel before
// (Sub) when every block of a whole frame shows one cell, as runs of one
// file give runs of zeros; blocks that blend many cells differ from their
// neighbours by little but at random, and deflate better as they are
// (None), as do the few changed blocks among the key's runs.
void filterRows(const BlockAnimator& animator, const FrameArea& frame,
                std::vector<std::uint8_t>& filtered) {
    const BlockGrid& grid = animator.summary.grid;
    const std::size_t rowBytes = index(3 * frame.width);
    const std::int64_t stride = 3 * gridWidth(grid);
    const bool sub = grid.blocks == grid.cells && !frame.over;
    filtered.assign(index(frame.height) * (rowBytes + 1), 0);
    std::uint8_t* out = filtered.data();
    for (std::int64_t row = frame.y; row < frame.y + frame.height; ++row, out += rowBytes + 1) {
        if (row % grid.side != 0 && row != frame.y) {
            *out = 2;
            continue;
        }
        const std::uint8_t* in = animator.pixels.data() + index(row * stride + 3 * frame.x);
        if (!sub) {
            std::copy(in, in + rowBytes, out + 1);
            continue;
        }
        *out = 1;
        for (std::size_t at = 0; at < rowBytes; ++at) {
            out[at + 1] = static_cast<std::uint8_t>(in[at] - (at >= 3 ? in[at - 3] : 0));
        }
    }
}

// Writes the compressed frames at the head of the queue, waiting for them
// as the queue's bounds say or, with `all`, for every one.
void writeHead(BlockAnimator& animator, bool all) {
    while (const std::unique_ptr<FramePiece> frame =
               takeOldest(animator.compressing->frames, all)) {
        putFrame(*animator.stream, frame->area, std::span(frame->data).first(frame->filled));
    }
}

void encodeFrame(BlockAnimator& animator, const FrameArea& area) {
    auto frame = std::make_unique<FramePiece>();
    frame->area = area;
    frame->settings = frameSettings(animator.summary.grid, area, animator.compressing->compression);
    filterRows(animator, area, frame->filtered);
    ++animator.framesDrawn;
    const std::size_t bytes = frame->filtered.size();
    queuePiece(animator.compressing->frames, std::move(frame), bytes);
    writeHead(animator, false);
}

// Whether no block can show the key: in some channel every cell's colour,
// and so every mean of them, is above the key (and the background is not
// the key).
bool keyIsNeverShown(const Rgb& darkest) {
    return backgroundColour != transparentKey &&
           (darkest.red > transparentKey.red || darkest.green > transparentKey.green ||
            darkest.blue > transparentKey.blue);
}

// Paints the blocks whose colour changed and encodes the rectangle they
// span; with the key, paints them back to it afterwards.
void drawFrame(BlockAnimator& animator) {
    const std::int64_t perRow = animator.summary.grid.perRow;
    std::int64_t left = perRow;
    std::int64_t right = -1;
    std::int64_t top = animator.summary.grid.rows;
    std::int64_t bottom = -1;
    std::size_t changed = 0;
    for (const std::int64_t block : animator.touched) {
        animator.isTouched[index(block)] = false;
        const Rgb colour = blockColour(animator, block);
        if (colour == animator.shown[index(block)]) {
            continue;
        }
        animator.shown[index(block)] = colour;
        paintBlock(animator, block, colour);
        animator.touched[changed++] = block;
        left = std::min(left, block % perRow);
        right = std::max(right, block % perRow);
        top = std::min(top, block / perRow);
        bottom = std::max(bottom, block / perRow);
    }
    animator.touched.resize(changed);
    if (right < 0) {
        left = right = top = bottom = 0;  // a frame has at least one pixel
    }
    const std::int64_t side = animator.summary.grid.side;
    encodeFrame(animator, {left * side, top * side, (right - left + 1) * side,
                           (bottom - top + 1) * side, animator.keyed});
    if (animator.keyed) {
        for (const std::int64_t block : animator.touched) {
            paintBlock(animator, block, transparentKey);
        }
    }
    animator.touched.clear();
}

void drawDueFrames(BlockAnimator& animator) {
    const CompactionSummary& summary = animator.summary;
    while (animator.framesDrawn < summary.frames &&
           halfMovesShown(animator.framesDrawn, summary.frames, summary.halfMoves) <=
               animator.halfMovesDone) {
        drawFrame(animator);
    }
}

}  // namespace

BlockAnimator startAnimation(const CompactionSummary& summary, ApngStream& stream,
                             Compression compression, std::size_t threads) {
    BlockAnimator animator;
    animator.summary = summary;
    animator.stream = &stream;
    const BlockGrid& grid = summary.grid;
    animator.sums.resize(index(grid.blocks));
    animator.shown.resize(index(grid.blocks));
    animator.isTouched.resize(index(grid.blocks));
    animator.pixels.resize(index(3 * gridWidth(grid) * gridHeight(grid)));
    fillImage(animator, backgroundColour);
    animator.compressing.reset(new FrameWork);
    animator.compressing->compression = compression;
    // Frames waiting for a thread may hold as much as the animation itself
    // does, so that they never hold more than the input asks for, while
    // large frames of small blocks still go to the threads a few at a time.
    const std::size_t held =
        animator.pixels.size() + animator.sums.size() * (sizeof(BlockSum) + sizeof(Rgb));
    animator.compressing->frames.mostBytes = std::max(mostQueuedBytes, held);
    startThreads(animator.compressing->frames, threads);
    return animator;
}

void addLayoutRun(BlockAnimator& animator, std::int64_t first, std::int64_t count,
                  std::int64_t cell) {
    const LinearRgb colour = colourOf(animator, cell);
    forEachBlock(animator.summary.grid, first, count, [&](std::int64_t block, std::uint64_t cells) {
        BlockSum& sum = animator.sums[index(block)];
        for (std::size_t channel = 0; channel < sum.size(); ++channel) {
            sum[channel] += colour[channel] * cells;
        }
    });
}

void finishLayout(BlockAnimator& animator) {
    for (std::int64_t block = 0; block < animator.summary.grid.blocks; ++block) {
        const Rgb colour = blockColour(animator, block);
        animator.shown[index(block)] = colour;
        paintBlock(animator, block, colour);
    }
    animator.keyed = keyIsNeverShown(animator.darkest);
    if (animator.keyed) {
        animator.stream->key = {transparentKey.red, transparentKey.green, transparentKey.blue};
    }
    encodeFrame(animator,
                {0, 0, gridWidth(animator.summary.grid), gridHeight(animator.summary.grid), false});
    if (animator.keyed) {
        fillImage(animator, transparentKey);
    }
    drawDueFrames(animator);
}

void changeRun(BlockAnimator& animator, std::int64_t first, std::int64_t count, std::int64_t from,
               std::int64_t to) {
    const LinearRgb before = colourOf(animator, from);
    const LinearRgb after = colourOf(animator, to);
    forEachBlock(animator.summary.grid, first, count, [&](std::int64_t block, std::uint64_t cells) {
        BlockSum& sum = animator.sums[index(block)];
        for (std::size_t channel = 0; channel < sum.size(); ++channel) {
            sum[channel] = sum[channel] - before[channel] * cells + after[channel] * cells;
        }
        if (!animator.isTouched[index(block)]) {
            animator.isTouched[index(block)] = true;
            animator.touched.push_back(block);
        }
    });
}

void finishHalfMove(BlockAnimator& animator) {
    ++animator.halfMovesDone;
    drawDueFrames(animator);
}

void finishAnimation(BlockAnimator& animator) { writeHead(animator, true); }

}  // namespace diskcompact::picture
