// Draws and compresses the block map's frames from the changes of runs of cells.

#include "block_frames.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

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

void fillArea(BlockAnimator& animator, const FrameArea& area, Rgb colour) {
    const std::int64_t stride = 3 * animator.margins.width;
    for (std::int64_t row = area.y; row < area.y + area.height; ++row) {
        std::uint8_t* out = animator.pixels.data() + index(row * stride + 3 * area.x);
        for (std::int64_t column = 0; column < area.width; ++column, out += 3) {
            out[0] = colour.red;
            out[1] = colour.green;
            out[2] = colour.blue;
        }
    }
}

void paintBlock(BlockAnimator& animator, std::int64_t block, Rgb colour) {
    const BlockGrid& grid = animator.summary.grid;
    const std::int64_t side = grid.side;
    fillArea(animator,
             {animator.margins.gridX + block % grid.perRow * side,
              animator.margins.gridY + block / grid.perRow * side, side, side},
             colour);
}

void fillImage(BlockAnimator& animator, Rgb colour) {
    for (std::size_t at = 0; at < animator.pixels.size(); at += 3) {
        animator.pixels[at] = colour.red;
        animator.pixels[at + 1] = colour.green;
        animator.pixels[at + 2] = colour.blue;
    }
}

bool labelled(const BlockAnimator& animator) { return bool(animator.margins.paint); }

// The smallest area holding both.
FrameArea spanOf(const FrameArea& a, const FrameArea& b) {
    const std::int64_t x = std::min(a.x, b.x);
    const std::int64_t y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x,
            std::max(a.y + a.height, b.y + b.height) - y, a.over};
}

Rgb darker(Rgb a, Rgb b) {
    return {std::min(a.red, b.red), std::min(a.green, b.green), std::min(a.blue, b.blue)};
}

// The pixel at (x, y) of the image.
std::uint8_t* pixelAt(BlockAnimator& animator, std::int64_t x, std::int64_t y) {
    return animator.pixels.data() + index(3 * (y * animator.margins.width + x));
}
const std::uint8_t* pixelAt(const BlockAnimator& animator, std::int64_t x, std::int64_t y) {
    return animator.pixels.data() + index(3 * (y * animator.margins.width + x));
}

// Keeps the redrawn area's pixels as the frame shows them.
void keepRedrawn(BlockAnimator& animator) {
    const FrameArea& area = animator.margins.redrawn;
    animator.redrawnShown.resize(index(3 * area.width * area.height));
    std::uint8_t* kept = animator.redrawnShown.data();
    for (std::int64_t y = area.y; y < area.y + area.height; ++y) {
        const std::uint8_t* row = pixelAt(animator, area.x, y);
        kept = std::copy(row, row + 3 * area.width, kept);
    }
}

// The part of the redrawn area that the frame's paint changed, with every
// pixel it left as it was in the key where there is one; none when it
// changed nothing.
std::optional<FrameArea> redrawnChange(BlockAnimator& animator) {
    const FrameArea& area = animator.margins.redrawn;
    std::int64_t left = area.x + area.width;
    std::int64_t right = -1;
    std::int64_t top = area.y + area.height;
    std::int64_t bottom = -1;
    std::uint8_t* kept = animator.redrawnShown.data();
    for (std::int64_t y = area.y; y < area.y + area.height; ++y) {
        std::uint8_t* pixel = pixelAt(animator, area.x, y);
        for (std::int64_t x = area.x; x < area.x + area.width; ++x, pixel += 3, kept += 3) {
            if (std::equal(pixel, pixel + 3, kept)) {
                if (animator.keyed) {
                    pixel[0] = transparentKey.red;
                    pixel[1] = transparentKey.green;
                    pixel[2] = transparentKey.blue;
                }
                continue;
            }
            std::copy(pixel, pixel + 3, kept);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return FrameArea{left, top, right - left + 1, bottom - top + 1, animator.keyed};
}

// Each channel's darkest level among the margins' pixels, the grid's excepted.
Rgb darkestMargin(const BlockAnimator& animator) {
    const FrameMargins& margins = animator.margins;
    const std::int64_t gridRight = margins.gridX + gridWidth(animator.summary.grid);
    const std::int64_t gridBottom = margins.gridY + gridHeight(animator.summary.grid);
    Rgb darkest = margins.darkest;
    for (std::int64_t y = 0; y < margins.height; ++y) {
        const std::uint8_t* row = animator.pixels.data() + index(3 * y * margins.width);
        for (std::int64_t x = 0; x < margins.width; ++x) {
            if (y >= margins.gridY && y < gridBottom && x >= margins.gridX && x < gridRight) {
                x = gridRight - 1;
                continue;
            }
            darkest = darker(darkest, {row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
    }
    return darkest;
}

Rgb blockColour(const BlockAnimator& animator, std::int64_t block) {
    const auto cells =
        static_cast<std::uint64_t>(firstCellOfBlock(animator.summary.grid, block + 1) -
                                   firstCellOfBlock(animator.summary.grid, block));
    return toSrgb(animator.sums[index(block)], cells);
}

bool isKeyRow(const std::uint8_t* row, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += 3) {
        if (Rgb{row[at], row[at + 1], row[at + 2]} != transparentKey) {
            return false;
        }
    }
    return true;
}

// Whether the row, within the frame's columns, is written as the row
// above (Up, all zeros). In the grid's rows a row repeats the one above
// where it is not the first of a row of blocks, as in a bare frame, and
// the margins beside the grid, if the frame holds any, repeat too; the
// margins' rows above and below the grid are compared whole. In a
// labelled frame a row all of the key is left as it is, so that the key's
// runs go on from row to row (a row that repeats one all of the key is
// one too).
bool repeatsAbove(const BlockAnimator& animator, const FrameArea& frame, std::int64_t row,
                  bool& keyRow) {
    const BlockGrid& grid = animator.summary.grid;
    const FrameMargins& margins = animator.margins;
    const std::int64_t inGrid = row - margins.gridY;
    const std::uint8_t* in = pixelAt(animator, frame.x, row);
    const std::size_t stride = index(3 * margins.width);
    const auto sameAbove = [&](std::int64_t from, std::int64_t to) {
        const std::uint8_t* at = in + 3 * (from - frame.x);
        return from >= to || std::equal(at, at + 3 * (to - from), at - stride);
    };
    const std::int64_t right = frame.x + frame.width;
    const bool same = inGrid >= 0 && inGrid < gridHeight(grid)
                          ? inGrid % grid.side != 0 &&
                                sameAbove(frame.x, std::min(right, margins.gridX)) &&
                                sameAbove(std::max(frame.x, margins.gridX + gridWidth(grid)), right)
                          : sameAbove(frame.x, right);
    if (!labelled(animator)) {
        return same;
    }
    keyRow = same ? keyRow : isKeyRow(in, index(3 * frame.width));
    return same && !keyRow;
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
    const std::int64_t stride = 3 * animator.margins.width;
    const bool sub = grid.blocks == grid.cells && !frame.over;
    filtered.assign(index(frame.height) * (rowBytes + 1), 0);
    std::uint8_t* out = filtered.data();
    // Whether the row above was all of the key, in a labelled frame.
    bool keyRow =
        labelled(animator) &&
        isKeyRow(animator.pixels.data() + index(frame.y * stride + 3 * frame.x), rowBytes);
    for (std::int64_t row = frame.y; row < frame.y + frame.height; ++row, out += rowBytes + 1) {
        const std::uint8_t* in = animator.pixels.data() + index(row * stride + 3 * frame.x);
        const bool repeats = row != frame.y && repeatsAbove(animator, frame, row, keyRow);
        if (repeats) {
            *out = 2;
            continue;
        }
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
    const FrameMargins& margins = animator.margins;
    const std::int64_t side = animator.summary.grid.side;
    const FrameArea blocks{margins.gridX + left * side, margins.gridY + top * side,
                           (right - left + 1) * side, (bottom - top + 1) * side, animator.keyed};
    FrameArea area = blocks;
    std::optional<FrameArea> redrawn;
    if (labelled(animator)) {
        margins.paint(animator.pixels, animator.framesDrawn);
        redrawn = redrawnChange(animator);
    }
    if (right < 0) {  // a frame has at least one pixel
        area = redrawn ? *redrawn
                       : FrameArea{margins.gridX, margins.gridY, side, side, animator.keyed};
    } else if (redrawn) {
        area = spanOf(blocks, *redrawn);
    }
    encodeFrame(animator, area);
    if (animator.keyed) {
        for (const std::int64_t block : animator.touched) {
            paintBlock(animator, block, transparentKey);
        }
        if (labelled(animator)) {
            fillArea(animator, margins.redrawn, transparentKey);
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
                             Compression compression, std::size_t threads, FrameMargins margins) {
    BlockAnimator animator;
    animator.summary = summary;
    animator.margins = std::move(margins);
    if (!labelled(animator)) {
        animator.margins.width = gridWidth(summary.grid);
        animator.margins.height = gridHeight(summary.grid);
    }
    animator.stream = &stream;
    animator.colours.highestID = summary.highestID;
    const BlockGrid& grid = summary.grid;
    animator.sums.resize(index(grid.blocks));
    animator.shown.resize(index(grid.blocks));
    animator.isTouched.resize(index(grid.blocks));
    animator.pixels.resize(index(3 * animator.margins.width * animator.margins.height));
    fillImage(animator, backgroundColour);
    animator.compressing.reset(new FrameWork);
    animator.compressing->compression = compression;
    // Frames waiting for a thread may hold as much as the animation itself
    // does, so that they never hold more than the input asks for, while
    // large frames of small blocks still go to the threads a few at a time.
    const std::size_t held =
        animator.pixels.size() + animator.sums.size() * (sizeof(LinearSum) + sizeof(Rgb));
    animator.compressing->frames.mostBytes = std::max(mostQueuedBytes, held);
    startThreads(animator.compressing->frames, threads);
    return animator;
}

void addLayoutRun(BlockAnimator& animator, const CellRun& run) {
    const LinearRgb colour = recentColour(animator.colours, run.to);
    forEachBlock(animator.summary.grid, run.first, run.count,
                 [&](std::int64_t block, std::uint64_t cells) {
                     addColour(animator.sums[index(block)], colour, cells);
                 });
}

void finishLayout(BlockAnimator& animator) {
    const FrameMargins& margins = animator.margins;
    Rgb darkest = animator.colours.darkest;
    if (labelled(animator)) {
        margins.paint(animator.pixels, 0);
        fillArea(animator,
                 {margins.gridX, margins.gridY, gridWidth(animator.summary.grid),
                  gridHeight(animator.summary.grid), false},
                 backgroundColour);
        darkest = darker(darkest, darkestMargin(animator));
    }
    for (std::int64_t block = 0; block < animator.summary.grid.blocks; ++block) {
        const Rgb colour = blockColour(animator, block);
        animator.shown[index(block)] = colour;
        paintBlock(animator, block, colour);
    }
    animator.keyed = animator.keyAllowed && keyIsNeverShown(darkest);
    if (animator.keyed) {
        animator.stream->key = {transparentKey.red, transparentKey.green, transparentKey.blue};
    }
    if (labelled(animator)) {
        keepRedrawn(animator);
    }
    encodeFrame(animator, {0, 0, margins.width, margins.height, false});
    if (animator.keyed) {
        fillImage(animator, transparentKey);
    }
    drawDueFrames(animator);
}

void changeRun(BlockAnimator& animator, const CellRun& run) {
    const LinearRgb before = recentColour(animator.colours, run.from);
    const LinearRgb after = recentColour(animator.colours, run.to);
    forEachBlock(animator.summary.grid, run.first, run.count,
                 [&](std::int64_t block, std::uint64_t cells) {
                     swapColour(animator.sums[index(block)], before, after, cells);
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
