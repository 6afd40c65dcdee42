// The compaction pass that prints each move nextMove decides.

#include "compaction_pass.hpp"

#include "compaction.hpp"

#include <cstddef>

namespace diskcompact {

namespace {

std::size_t index(std::int64_t position) { return static_cast<std::size_t>(position); }

// Writes every new cell before freeing any old one, printing after each.
bool moveFile(DiskLayout& layout, TraceWriter& trace, const FileMove& move) {
    const CellRange target{move.to, move.to + move.size};
    const CellRange source{move.from, move.from + move.size};
    const TraceEdit edit = beginEdit(trace, layout.blocks, target, source);
    for (std::int64_t cell = target.begin; cell < target.end; ++cell) {
        layout.blocks[index(cell)] = move.file;
        if (!printEditStep(trace, edit, layout.blocks)) {
            return false;
        }
    }
    for (std::int64_t cell = source.begin; cell < source.end; ++cell) {
        layout.blocks[index(cell)] = freeCell;
        if (!printEditStep(trace, edit, layout.blocks)) {
            return false;
        }
    }
    return endEdit(trace, edit, layout.blocks);
}

}  // namespace

bool compactDisk(DiskLayout& layout, TraceWriter& trace) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    while (nextMove(compaction, layout, move)) {
        if (!layout.cellsLaidOut) {
            layOutCells(layout);
        }
        if (!moveFile(layout, trace, move)) {
            return false;
        }
    }
    return printCellList(trace);
}

}  // namespace diskcompact
