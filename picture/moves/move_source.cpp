// The source of moves, from a trace or a map, and what a file says of it.

#include "move_source.hpp"

#include <algorithm>

namespace diskcompact::picture {

bool countRun(MoveCount& count, const CellRun& run) {
    const bool frees = run.to == freeCell;
    const bool starts = !frees && count.freeing;
    if (starts) {
        ++count.moves;
    }
    count.freeing = frees;
    return starts;
}

std::int64_t countFilesWithCells(const MoveSource& source) {
    // A layout holds its files in order, so each new one is above the one
    // before; where a trace's first line does not, its files are sorted.
    std::int64_t files = 0;
    std::int64_t above = freeCell;
    bool ordered = true;
    forEachLayoutRun(source, [&](const CellRun& run) {
        if (run.to != freeCell) {
            ordered = ordered && run.to > above;
            above = run.to;
            ++files;
        }
    });
    if (ordered) {
        return files;
    }
    std::vector<std::int64_t> ids;
    forEachLayoutRun(source, [&](const CellRun& run) {
        if (run.to != freeCell) {
            ids.push_back(run.to);
        }
    });
    std::sort(ids.begin(), ids.end());
    return std::unique(ids.begin(), ids.end()) - ids.begin();
}

namespace {

void countChanges(MoveSource& source) {
    source.halfMoves = 0;
    MoveCount count;
    CellRun previous;
    forEachRun(source, [&](const CellRun& run) {
        if (source.halfMoves == 0 || !sameHalfMove(run, previous)) {
            ++source.halfMoves;
        }
        countRun(count, run);
        previous = run;
        return true;
    });
    source.moves = count.moves;
}

}  // namespace

MoveSource traceSource(const TraceRecord& record) {
    return {&record, record.cells, record.lines, record.highestID, -1, -1};
}

MoveSource mapSource(DiskLayout& layout) {
    MoveSource source{&layout, layout.cellCount, 0, highestFileWithCells(layout), 0, 0};
    if (layout.cellCount == 0) {
        return source;
    }
    // The layout prints once, every half move once for each of its cells,
    // and the final list once.
    source.lines = 2;
    MoveCount count;
    forEachRun(source, [&](const CellRun& half) {
        ++source.halfMoves;
        source.lines += half.count;
        countRun(count, half);
        return true;
    });
    source.moves = count.moves;
    return source;
}

std::int64_t countHalfMoves(MoveSource& source) {
    if (source.halfMoves < 0) {
        countChanges(source);
    }
    return source.halfMoves;
}

std::int64_t countMoves(MoveSource& source) {
    if (source.moves < 0) {
        countChanges(source);
    }
    return source.moves;
}

std::vector<PngText> describe(const MoveSource& source, const std::string& software) {
    return {
        {"Software", software},
        {"Cells", std::to_string(source.cells)},
        {"Lines", std::to_string(source.lines)},
        {"Highest ID", source.highestID == freeCell ? "none" : std::to_string(source.highestID)},
    };
}

}  // namespace diskcompact::picture
