// The source of moves, from a trace or a map, and what a file says of it.

#include "move_source.hpp"

namespace diskcompact::picture {

namespace {

// A move writes its new cells, then frees its old ones: a run that writes
// after one that freed, or first of all, starts a move.
struct MoveCount {
    std::int64_t moves = 0;
    bool freeing = true;  // the run before freed cells, or there was none
};

void countRun(MoveCount& count, const CellRun& run) {
    const bool frees = run.to == freeCell;
    if (!frees && count.freeing) {
        ++count.moves;
    }
    count.freeing = frees;
}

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
