// Animates a map's compaction from its moves.

#include "map_animation.hpp"

#include "compaction.hpp"

namespace {

// Every move is two half moves; the layout prints once, every move twice
// for each of its cells, and the final list once.
void countMoves(DiskLayout& layout, AnimatedCompaction& animated) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    animated.lines = 2;
    while (nextMove(compaction, layout, move)) {
        animated.halfMoves += 2;
        animated.lines += 2 * move.size;
    }
}

std::int64_t highestFileWithCells(const DiskLayout& layout) {
    for (std::int64_t id = layout.fileCount - 1; id >= 0; --id) {
        if (fileSize(layout, id) > 0) {
            return id;
        }
    }
    return freeCell;
}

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

void replayMoves(BlockAnimator& animator, DiskLayout& layout) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    while (nextMove(compaction, layout, move)) {
        changeRun(animator, move.to, move.size, freeCell, move.file);
        finishHalfMove(animator);
        changeRun(animator, move.from, move.size, move.file, freeCell);
        finishHalfMove(animator);
    }
}

}  // namespace

std::optional<AnimatedCompaction> animateMap(DiskLayout& layout, const AnimationOptions& options) {
    const std::optional<BlockGrid> grid = chooseGrid(layout.cellCount, options);
    if (!grid) {
        return std::nullopt;
    }
    AnimatedCompaction animated;
    animated.cells = layout.cellCount;
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // an earlier pass lowered the gaps' counts
    }
    countMoves(layout, animated);
    animated.highestID = highestFileWithCells(layout);
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // so did the counting pass
    }
    BlockAnimator animator = startAnimation(*grid, animated.highestID, animated.halfMoves, options);
    addLayout(animator, layout);
    replayMoves(animator, layout);
    animated.animation = finishAnimation(animator);
    return animated;
}
