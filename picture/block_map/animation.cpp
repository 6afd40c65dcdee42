// Animates a compaction on the block map from its source of moves.

#include "animation.hpp"

#include "apng_file.hpp"
#include "labelled_picture.hpp"
#include "ticks.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

std::string moveText(std::int64_t move, std::int64_t moves, std::int64_t file, std::int64_t first,
                     std::int64_t last) {
    const std::string cells = first == last
                                  ? "cell " + formatCount(first)
                                  : "cells " + formatCount(first) + "\u2013" + formatCount(last);
    return "move " + formatCount(move) + " of " + formatCount(moves) + " \u00b7 file " +
           formatCount(file) + " into " + cells;
}

// Counts files left in place as files with cells minus moves, so it relies on each move being a
// different file: 10 files and 7 moves give "final: 7 files moved, 3 found no gap".
std::string finalText(const AnimationLabels& labels) {
    return "final: " + formatCount(labels.moves) + (labels.moves == 1 ? " file" : " files") +
           " moved, " + formatCount(labels.filesWithCells - labels.moves) + " found no gap";
}

}  // namespace

FrameMargins frameMargins(const AnimationLabels& labels, const MarginPaint& paint,
                          const MoveShown& shown, std::int64_t frames) {
    const MarginLayout& layout = labels.layout;
    FrameMargins margins;
    margins.width = layout.width;
    margins.height = layout.height;
    margins.gridX = layout.plot.x;
    margins.gridY = layout.plot.y;
    // The counter's box is named as the part redrawn, matching the painter below, which after
    // frame 0 touches nothing but the counter.
    margins.redrawn = {layout.counter.x, layout.counter.y, layout.counter.width,
                       layout.counter.height, false};
    // The counter is text blended over the margin: never darker than its ink.
    margins.darkest = inkColour;
    // The labels, paint and shown are captured by reference, so the counter reads the move as it
    // stands when a frame is painted; frames is copied because the parameter is gone once this
    // function returns.
    margins.paint = [&labels, &paint, &shown, frames](std::span<std::uint8_t> image,
                                                      std::int64_t frame) {
        const MarginLayout& whole = labels.layout;
        // Three bytes to a pixel, with no padding between rows.
        const auto rowBytes = static_cast<std::size_t>(3 * whole.width);
        // The frame test sits in the loop condition, so background and labels are laid down at
        // frame 0 and the loop is skipped for later frames.
        for (std::int64_t y = 0; frame == 0 && y < whole.height; ++y) {
            std::uint8_t* row = image.data() + static_cast<std::size_t>(y) * rowBytes;
            std::copy(paint.blank.begin(), paint.blank.end(), row);
            paintLabels(paint, row, y);
        }
        paintCounter(whole, image, counterText(labels, shown, frame, frames));
    };
    return margins;
}

std::optional<CompactionSummary> summarize(MoveSource& source, const AnimationOptions& options) {
    const std::optional<BlockGrid> grid = chooseGrid(source.cells, options);
    if (!grid) {
        return std::nullopt;
    }
    CompactionSummary summary;
    summary.grid = *grid;
    summary.cells = source.cells;
    summary.lines = source.lines;
    summary.highestID = source.highestID;
    summary.halfMoves = countHalfMoves(source);
    summary.frames = frameCount(summary.halfMoves, options.frames);
    return summary;
}

std::optional<AnimationLabels> labelAnimation(MoveSource& source, const std::string& subject,
                                              const AnimationOptions& options) {
    AnimationLabels labels;
    const std::string title = titleOf(subject, source);
    labels.moves = countMoves(source);
    labels.filesWithCells = countFilesWithCells(source);
    const LabelSubject labelled{title, source.cells, source.lines,
                                source.highestID == freeCell ? -1 : source.highestID};
    // Tries a plot size on behalf of the margin layout: the same options with other bounds,
    // answered with the size the grid really takes. The last field says whether the grid has
    // places left over: 10 per row in 4 rows for 37 blocks is 40 > 37, so true.
    const FitPlot fit = [&](std::int64_t width, std::int64_t height) -> std::optional<PlotFit> {
        AnimationOptions within = options;
        within.width = width;
        within.height = height;
        const std::optional<BlockGrid> grid = chooseGrid(source.cells, within);
        if (!grid) {
            return std::nullopt;
        }
        return PlotFit{gridWidth(*grid), gridHeight(*grid),
                       grid->perRow * grid->rows > grid->blocks};
    };
    // The widest a counter can be: each number at its most digits (the
    // font's digits are all as wide).
    const std::int64_t lastCell = source.cells - 1;
    // The move text is given two different cells, lastCell and lastCell + 1, to get the longer
    // plural form with a range: 100 cells give "cells 99–100". The ID is held at 0 or above for a
    // source whose highest ID is negative.
    const std::vector<std::string> counters = {
        "layout", finalText(labels),
        moveText(labels.moves, labels.moves, std::max<std::int64_t>(0, source.highestID), lastCell,
                 lastCell + 1)};
    std::optional<MarginLayout> layout =
        layOutFrameMargins(labelled, options.width, options.height, fit, counters);
    if (!layout) {
        return std::nullopt;
    }
    labels.layout = std::move(*layout);
    return labels;
}

// Summarizing with these bounds fits the grid to the plot rather than to the whole frame; the
// other options carry over unchanged.
AnimationOptions plotOptions(const AnimationLabels& labels, const AnimationOptions& options) {
    AnimationOptions plot = options;
    plot.width = labels.layout.plot.width;
    plot.height = labels.layout.plot.height;
    return plot;
}

// A run that starts a move replaces the range; a later run of that move widens it, unless it frees
// cells, since those are where the file came from. Runs of 2 cells at 31 and then at 33 end at 32
// and 34, and so show 31–34.
void followRun(MoveShown& shown, const CellRun& run) {
    const std::int64_t last = run.first + run.count - 1;
    if (countRun(shown.count, run)) {
        shown.file = run.to;
        shown.first = run.first;
        shown.last = last;
    } else if (run.to != freeCell) {
        shown.first = std::min(shown.first, run.first);
        shown.last = std::max(shown.last, last);
    }
}

std::string counterText(const AnimationLabels& labels, const MoveShown& shown, std::int64_t frame,
                        std::int64_t frames) {
    // Tested before the layout case, so an animation of a single frame shows the final text: 0 + 1
    // >= 1.
    if (frame + 1 >= frames) {
        return finalText(labels);
    }
    if (frame == 0 || shown.count.moves == 0) {
        return "layout";
    }
    return moveText(shown.count.moves, labels.moves, shown.file, shown.first, shown.last);
}

int animate(const MoveSource& source, const CompactionSummary& summary,
            const AnimationOptions& options, std::span<const PngText> texts, std::FILE* out,
            Compression compression, const AnimationLabels* labels) {
    // The shown move and the paint are declared ahead of the animator because the margins it is
    // given refer to them for as long as it draws.
    ApngStream stream;
    MoveShown shown;
    MarginPaint paint;
    FrameMargins margins;
    if (labels != nullptr) {
        paint = startMarginPaint(labels->layout, summary.highestID);
        margins = frameMargins(*labels, paint, shown, summary.frames);
    }
    // The number of frames goes in at the start, as APNG states it ahead of the image data, which
    // is why the half moves are counted before anything is drawn.
    startApng(stream, out, labels ? labels->layout.width : gridWidth(summary.grid),
              labels ? labels->layout.height : gridHeight(summary.grid), summary.frames,
              options.fps, {layoutHoldSeconds, holdSeconds}, texts);
    BlockAnimator animator =
        startAnimation(summary, stream, compression, compressionThreads(), std::move(margins));
    animator.keyAllowed = options.key;
    forEachLayoutRun(source, [&](const CellRun& run) { addLayoutRun(animator, run); });
    finishLayout(animator);
    // A half move is done when the next run changes cells otherwise.
    CellRun last;
    forEachRun(source, [&](const CellRun& run) {
        // Until a first run has been kept in last, its count is 0 and there is no half move to
        // finish.
        if (last.count > 0 && !sameHalfMove(run, last)) {
            finishHalfMove(animator);
        }
        // Follows the run after the previous half move is finished, so that a counter painted
        // while finishing still describes that half move and not the next.
        followRun(shown, run);
        changeRun(animator, run);
        last = run;
        // A failed write ends the walk over the runs early; the error itself is returned through
        // finishApng.
        return stream.error == 0;
    });
    // The last half move has no run after it to finish it; with no moves at all there is nothing
    // to finish.
    if (last.count > 0) {
        finishHalfMove(animator);
    }
    finishAnimation(animator);
    return finishApng(stream);
}

Failure writeAnimation(MoveSource& source, const FormatFile& file, const ApngOptions& options) {
    std::optional<AnimationLabels> labels;
    try {
        if (!options.bare) {
            labels = labelAnimation(source, options.subject, options.animation);
            // The warning callback may be empty, so it is tested before the call.
            if (!labels && file.warn) {
                file.warn("an animation of " + std::to_string(options.animation.width) + "x" +
                              std::to_string(options.animation.height),
                          "too small for labels; drawn bare");
            }
        }
    } catch (const std::bad_alloc&) {
        return {ENOMEM, "animating " + file.input, {}};
    }
    // Both branches yield a temporary copy, which this reference keeps alive to the end of the
    // function.
    const AnimationOptions& bounds =
        labels ? plotOptions(*labels, options.animation) : options.animation;
    const std::optional<CompactionSummary> summary = summarize(source, bounds);
    if (!summary) {
        return {0, file.input, "no block fits the frame"};
    }
    std::vector<PngText> texts = describe(source, file.software);
    // Two half moves make a move, rounded up: 6 give 3, and 7 give 4.
    texts.push_back({"Moves", std::to_string((summary->halfMoves + 1) / 2)});
    texts.push_back({"Frames", std::to_string(summary->frames)});
    if (labels) {
        texts.push_back({"Plot area", plotAreaText(labels->layout)});
    }
    Failure opened;
    // Opened after the grid is known to fit, so bounds too small for one block fail without
    // opening the output.
    std::FILE* const out = file.open(opened);
    if (out == nullptr) {
        return opened;
    }
    try {
        // The original bounds can be passed here because animate reads just the frame rate and key
        // setting from them; sizes come from the labels or the summary's grid.
        if (const int error = animate(source, *summary, options.animation, texts, out,
                                      options.compression, labels ? &*labels : nullptr);
            error != 0) {
            return {error, file.label, {}};
        }
    } catch (const std::bad_alloc&) {
        return {ENOMEM, "animating " + file.input, {}};
    }
    return {};
}

}  // namespace diskcompact::picture
