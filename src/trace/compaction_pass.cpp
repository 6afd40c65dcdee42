// The compaction pass that prints each move nextMove decides.

#include "compaction_pass.hpp"

#include "compaction.hpp"

namespace diskcompact {

bool compactDisk(DiskLayout& layout, TraceWriter& trace) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    while (nextMove(compaction, layout, move)) {
        if (!layout.cellsLaidOut) {
            layOutCells(layout);
        }
        if (!printMove(trace, layout.blocks, move)) {
            return false;
        }
    }
    return printCellList(trace);
}

}  // namespace diskcompact
