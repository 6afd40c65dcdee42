// The cell searches and the moves of the compaction pass, decided without printing.

#include "compaction.hpp"

#include <array>
#include <cstddef>

namespace diskcompact {

namespace {

std::size_t index(std::int64_t position) { return static_cast<std::size_t>(position); }

// Compaction::firstFit holds, for every file size, the lowest gap that may
// still have room for it. Counts only fall, so a gap passed over never gets
// room again, and finding a gap costs constant time on average over the
// whole pass. A gap with room for a size has room for every smaller one, so
// the bounds never fall from one size to the next.
using FirstFit = std::array<std::size_t, 10>;

// Until the gaps are laid out no file has moved, and every gap's count is
// its size in the map.
std::int64_t gapCount(const DiskLayout& layout, std::size_t gap) {
    return layout.gapsLaidOut ? layout.freeSpaces[gap]
                              : gapSize(layout, static_cast<std::int64_t>(gap));
}

std::int64_t firstGapWithRoom(const DiskLayout& layout, FirstFit& firstFit, std::int64_t size) {
    const std::size_t gaps = layout.diskMap.size() / 2;
    std::size_t gap = firstFit[index(size)];
    while (gap < gaps && gapCount(layout, gap) < size) {
        ++gap;
    }
    for (std::size_t larger = index(size); larger < firstFit.size() && firstFit[larger] < gap;
         ++larger) {
        firstFit[larger] = gap;
    }
    return static_cast<std::int64_t>(gap);
}

// The gap's owner has not moved, since owners below the file being placed
// are placed later; so its free cells are its last freeSpaces[gap] cells.
std::int64_t firstFreeCellOf(const DiskLayout& layout, std::int64_t gap) {
    return gapStart(layout, gap) + gapSize(layout, gap) - layout.freeSpaces[index(gap)];
}

}  // namespace

std::vector<std::int64_t> findIDpositions(std::span<const std::int64_t> blocks, std::int64_t id) {
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == id) {
            positions.push_back(static_cast<std::int64_t>(i));
        }
    }
    return positions;
}

std::vector<std::int64_t> findSpacesAfterID(std::span<const std::int64_t> blocks, std::int64_t id,
                                            std::int64_t idSpaces) {
    std::vector<std::int64_t> spaces;
    const std::vector<std::int64_t> ownerPositions = findIDpositions(blocks, id);
    if (ownerPositions.empty()) {
        return spaces;
    }
    for (std::size_t q = index(ownerPositions.back()); q < blocks.size(); ++q) {
        if (blocks[q] == freeCell) {
            spaces.push_back(static_cast<std::int64_t>(q));
        }
        if (static_cast<std::int64_t>(spaces.size()) == idSpaces) {
            break;
        }
    }
    return spaces;
}

Compaction startCompaction(const DiskLayout& layout) {
    Compaction compaction;
    compaction.nextFile = layout.fileCount - 1;
    return compaction;
}

bool nextMove(Compaction& compaction, DiskLayout& layout, FileMove& move) {
    FirstFit& firstFit = compaction.firstFit;
    for (; compaction.nextFile >= 0; --compaction.nextFile) {
        const std::int64_t id = compaction.nextFile;
        if (firstGapWithRoom(layout, firstFit, 1) >= id) {
            break;  // no gap before this file has a free cell: nothing from here down moves
        }
        const std::int64_t size = fileSize(layout, id);
        if (size == 0) {
            continue;  // the first candidate gap takes it at once; nothing changes
        }
        // Only the gaps before the file are candidates.
        const std::int64_t gap = firstGapWithRoom(layout, firstFit, size);
        if (gap >= id) {
            continue;
        }
        if (!layout.gapsLaidOut) {
            layOutGaps(layout);
        }
        move = {id, gap, size, layout.fileStarts[index(id)], firstFreeCellOf(layout, gap)};
        layout.freeSpaces[index(gap)] -= size;
        --compaction.nextFile;
        return true;
    }
    compaction.nextFile = -1;
    return false;
}

std::int64_t highestFileWithCells(const DiskLayout& layout) {
    for (std::int64_t id = layout.fileCount - 1; id >= 0; --id) {
        if (fileSize(layout, id) > 0) {
            return id;
        }
    }
    return freeCell;
}

bool nextLayoutRun(const DiskLayout& layout, LayoutRuns& runs, CellRun& run) {
    for (; runs.entry < layout.diskMap.size(); ++runs.entry) {
        const std::int64_t size = layout.diskMap[runs.entry];
        if (size == 0) {
            continue;
        }
        const std::int64_t cell =
            runs.entry % 2 == 0 ? static_cast<std::int64_t>(runs.entry / 2) : freeCell;
        run = {0, runs.cell, size, cell, cell};
        runs.cell += size;
        ++runs.entry;
        return true;
    }
    return false;
}

Replay startReplay(DiskLayout& layout) {
    // An earlier replay lowered the gaps' counts: until a file moves, and
    // nextMove lays them out anew, they are read from the map.
    layout.gapsLaidOut = false;
    Replay replay;
    replay.layout = &layout;
    replay.compaction = startCompaction(layout);
    return replay;
}

bool nextHalfMove(Replay& replay, CellRun& half) {
    const FileMove& move = replay.move;
    if (replay.freeing) {
        half = {replay.line + 1, move.from, move.size, move.file, freeCell};
    } else if (nextMove(replay.compaction, *replay.layout, replay.move)) {
        half = {replay.line + 1, move.to, move.size, freeCell, move.file};
    } else {
        return false;
    }
    replay.line += move.size;
    replay.freeing = !replay.freeing;
    return true;
}

}  // namespace diskcompact
