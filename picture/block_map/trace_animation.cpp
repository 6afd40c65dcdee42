// Animates a recorded trace on the block map, half move by half move.

#include "trace_animation.hpp"

#include "block_frames.hpp"

#include <cstdint>

namespace diskcompact::picture {

namespace {

// Turns a recorded trace into the same kind of summary and animator calls as a map's compaction.
// The trace holds single cell changes, so half moves are recovered by grouping neighbouring
// changes with equal from and to. summarizeTrace counts these groups to plan the frames, and
// animateTrace replays them; both passes use this comparison, since the animator must be told of
// as many half moves as the summary counted. The record is not changed, and each pass reads it
// through a cursor of its own.
bool sameHalfMove(const CellChange& a, const CellChange& b) {
    return a.from == b.from && a.to == b.to;
}

// Changes of free to 7, free to 7, 7 to free count as two half moves. The first flag is needed
// because previous holds no change from the record yet. A record without changes gives 0.
std::int64_t countHalfMoves(const TraceRecord& record) {
    ChangeCursor cursor;
    CellChange change;
    CellChange previous;
    std::int64_t halfMoves = 0;
    for (bool first = true; nextChange(record, cursor, change); first = false) {
        if (first || !sameHalfMove(change, previous)) {
            ++halfMoves;
        }
        previous = change;
    }
    return halfMoves;
}

void addLayout(BlockAnimator& animator, const TraceRecord& record) {
    FirstLineCursor cells;
    std::int64_t cell = 0;
    std::int64_t runStart = 0;
    std::int64_t runCell = freeCell;
    for (std::int64_t at = 0; nextFirstCell(record, cells, cell); ++at) {
        // A run closes when the value changes. A first line of 0, 0, free, free, 1 gives runs at
        // cells 0, 2 and 4.
        if (at > 0 && cell != runCell) {
            addLayoutRun(animator, runStart, at - runStart, runCell);
            runStart = at;
        }
        runCell = cell;
    }
    // The last run has no differing cell after it to close it, so it is added here and reaches to
    // the end of the disk.
    addLayoutRun(animator, runStart, record.cells - runStart, runCell);
    finishLayout(animator);
}

// Adjacent cells changed alike go to the animator as one run.
void replayChanges(BlockAnimator& animator, const TraceRecord& record) {
    ChangeCursor cursor;
    CellChange change;
    CellChange run;
    std::int64_t runCells = 0;
    while (nextChange(record, cursor, change)) {
        // The next cell must follow the run directly; a change further on, or at a lower cell,
        // starts a new run.
        if (runCells > 0 && sameHalfMove(change, run) && change.cell == run.cell + runCells) {
            ++runCells;
            continue;
        }
        if (runCells > 0) {
            changeRun(animator, run.cell, runCells, run.from, run.to);
            // A break in the cell numbers alone does not end the half move: file 7 written to
            // cells 2, 3 and 9 makes two runs but one half move.
            if (!sameHalfMove(change, run)) {
                finishHalfMove(animator);
            }
        }
        run = change;
        runCells = 1;
    }
    // The last run is still open when the changes end. With no changes at all, no half move is
    // finished.
    if (runCells > 0) {
        changeRun(animator, run.cell, runCells, run.from, run.to);
        finishHalfMove(animator);
    }
}

}  // namespace

std::optional<CompactionSummary> summarizeTrace(const TraceRecord& record,
                                                const AnimationOptions& options) {
    const std::optional<BlockGrid> grid = chooseGrid(record.cells, options);
    if (!grid) {
        return std::nullopt;
    }
    CompactionSummary summary;
    summary.grid = *grid;
    summary.cells = record.cells;
    summary.lines = record.lines;
    summary.highestID = record.highestID;
    summary.halfMoves = countHalfMoves(record);
    summary.frames = frameCount(summary.halfMoves, options.frames);
    return summary;
}

int animateTrace(const TraceRecord& record, const CompactionSummary& summary,
                 const AnimationOptions& options, std::span<const AnimationText> texts,
                 std::FILE* out, Compression compression) {
    ApngStream stream;
    startApng(stream, out, gridWidth(summary.grid), gridHeight(summary.grid), summary.frames,
              options.fps, {layoutHoldSeconds, holdSeconds}, texts);
    BlockAnimator animator = startAnimation(summary, stream, compression);
    addLayout(animator, record);
    replayChanges(animator, record);
    finishAnimation(animator);
    return finishApng(stream);
}

}  // namespace diskcompact::picture
