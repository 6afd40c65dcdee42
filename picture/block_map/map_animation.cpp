// Animates a map's compaction from its moves.

#include "map_animation.hpp"

#include "compaction.hpp"

namespace diskcompact::picture {

namespace {

// Plays a disk map's compaction as an animation, in two passes over the same layout. summarizeMap
// runs through the moves to count half moves, which gives the number of frames that animateMap
// must hand to startApng before any frame is drawn; animateMap then adds the layout as runs and
// replays the moves. Moves alter the layout's gaps, so each pass lays them out afresh when an
// earlier one has used them. The summary must come from the same layout and options.
std::int64_t highestFileWithCells(const DiskLayout& layout) {
    for (std::int64_t id = layout.fileCount - 1; id >= 0; --id) {
        if (fileSize(layout, id) > 0) {
            return id;
        }
    }
    return freeCell;
}

// Even entries are files with id entry / 2, odd ones are gaps. A map of 2, 3, 1 gives file 0 at
// cell 0, three free cells from cell 2 and file 1 at cell 5. Entries of size 0 add no run but
// still count towards the ids.
void addLayout(BlockAnimator& animator, const DiskLayout& layout) {
    std::int64_t cell = 0;
    for (std::size_t entry = 0; entry < layout.diskMap.size(); ++entry) {
        const std::int64_t size = layout.diskMap[entry];
        if (size > 0) {
            const auto id = static_cast<std::int64_t>(entry / 2);
            addLayoutRun(animator, cell, size, entry % 2 == 0 ? id : freeCell);
        }
        cell += size;
    }
    finishLayout(animator);
}

// Each move first writes the file's new cells and then frees the old ones, so between its two half
// moves the file shows in both places. A write error in the stream ends the replay early.
void replayMoves(BlockAnimator& animator, DiskLayout& layout) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    while (animator.stream->error == 0 && nextMove(compaction, layout, move)) {
        changeRun(animator, move.to, move.size, freeCell, move.file);
        finishHalfMove(animator);
        changeRun(animator, move.from, move.size, move.file, freeCell);
        finishHalfMove(animator);
    }
}

}  // namespace

std::optional<CompactionSummary> summarizeMap(DiskLayout& layout, const AnimationOptions& options) {
    const std::optional<BlockGrid> grid = chooseGrid(layout.cellCount, options);
    if (!grid) {
        return std::nullopt;
    }
    CompactionSummary summary;
    summary.grid = *grid;
    summary.cells = layout.cellCount;
    summary.highestID = highestFileWithCells(layout);
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // an earlier pass lowered the gaps' counts
    }
    // Every move is two half moves; the layout prints once, every move
    // twice for each of its cells, and the final list once.
    Compaction compaction = startCompaction(layout);
    FileMove move;
    // The 2 stands for the layout and the final list. One move of 3 cells makes 2 half moves and 2
    // + 6 = 8 lines.
    summary.lines = 2;
    while (nextMove(compaction, layout, move)) {
        summary.halfMoves += 2;
        summary.lines += 2 * move.size;
    }
    summary.frames = frameCount(summary.halfMoves, options.frames);
    return summary;
}

int animateMap(DiskLayout& layout, const CompactionSummary& summary,
               const AnimationOptions& options, std::span<const AnimationText> texts,
               std::FILE* out, Compression compression) {
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // the counting pass lowered the gaps' counts
    }
    ApngStream stream;
    startApng(stream, out, gridWidth(summary.grid), gridHeight(summary.grid), summary.frames,
              options.fps, {layoutHoldSeconds, holdSeconds}, texts);
    BlockAnimator animator = startAnimation(summary, stream, compression);
    addLayout(animator, layout);
    replayMoves(animator, layout);
    finishAnimation(animator);
    return finishApng(stream);
}

}  // namespace diskcompact::picture
