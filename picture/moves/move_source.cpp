// The source of moves, from a trace or a map, and what a file says of it.

#include "move_source.hpp"

namespace diskcompact::picture {

MoveSource traceSource(const TraceRecord& record) {
    return {&record, record.cells, record.lines, record.highestID, -1};
}

MoveSource mapSource(DiskLayout& layout) {
    MoveSource source{&layout, layout.cellCount, 0, highestFileWithCells(layout), 0};
    if (layout.cellCount == 0) {
        return source;
    }
    // The layout prints once, every half move once for each of its cells,
    // and the final list once.
    source.lines = 2;
    forEachRun(source, [&](const CellRun& half) {
        ++source.halfMoves;
        source.lines += half.count;
        return true;
    });
    return source;
}

std::int64_t countHalfMoves(MoveSource& source) {
    if (source.halfMoves >= 0) {
        return source.halfMoves;
    }
    source.halfMoves = 0;
    CellRun previous;
    forEachRun(source, [&](const CellRun& run) {
        if (source.halfMoves == 0 || !sameHalfMove(run, previous)) {
            ++source.halfMoves;
        }
        previous = run;
        return true;
    });
    return source.halfMoves;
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
