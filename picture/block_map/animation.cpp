// Animates a compaction on the block map from its source of moves.

#include "animation.hpp"

#include "apng_file.hpp"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

namespace diskcompact::picture {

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

int animate(const MoveSource& source, const CompactionSummary& summary,
            const AnimationOptions& options, std::span<const PngText> texts, std::FILE* out,
            Compression compression) {
    ApngStream stream;
    startApng(stream, out, gridWidth(summary.grid), gridHeight(summary.grid), summary.frames,
              options.fps, {layoutHoldSeconds, holdSeconds}, texts);
    BlockAnimator animator = startAnimation(summary, stream, compression);
    forEachLayoutRun(source, [&](const CellRun& run) { addLayoutRun(animator, run); });
    finishLayout(animator);
    // A half move is done when the next run changes cells otherwise.
    CellRun last;
    forEachRun(source, [&](const CellRun& run) {
        if (last.count > 0 && !sameHalfMove(run, last)) {
            finishHalfMove(animator);
        }
        changeRun(animator, run);
        last = run;
        return stream.error == 0;
    });
    if (last.count > 0) {
        finishHalfMove(animator);
    }
    finishAnimation(animator);
    return finishApng(stream);
}

Failure writeAnimation(MoveSource& source, const FormatFile& file, const AnimationOptions& options,
                       Compression compression) {
    const std::optional<CompactionSummary> summary = summarize(source, options);
    if (!summary) {
        return {0, file.input, "no block fits the frame"};
    }
    std::vector<PngText> texts = describe(source, file.software);
    texts.push_back({"Moves", std::to_string((summary->halfMoves + 1) / 2)});
    texts.push_back({"Frames", std::to_string(summary->frames)});
    Failure opened;
    std::FILE* const out = file.open(opened);
    if (out == nullptr) {
        return opened;
    }
    try {
        if (const int error = animate(source, *summary, options, texts, out, compression);
            error != 0) {
            return {error, file.label, {}};
        }
    } catch (const std::bad_alloc&) {
        return {ENOMEM, "animating " + file.input, {}};
    }
    return {};
}

}  // namespace diskcompact::picture
