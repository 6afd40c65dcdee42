#pragma once

// The cell searches and the moves of the compaction pass: decides, prints nothing.

#include "disk_layout.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace diskcompact {

// Positions of all cells that hold file id, in increasing order.
std::vector<std::int64_t> findIDpositions(std::span<const std::int64_t> blocks, std::int64_t id);

// The first idSpaces free cells from the last cell of file id onwards, in
// increasing order; fewer when the list ends first. Cells of other files are
// passed over. When file id has no cells there is no place to start from,
// and the result is empty.
std::vector<std::int64_t> findSpacesAfterID(std::span<const std::int64_t> blocks, std::int64_t id,
                                            std::int64_t idSpaces);

// One move of the pass: file `file`'s `size` cells, from cell `from` on,
// go to the free cells from `to` on, in gap `gap`.
struct FileMove {
    std::int64_t file = 0;
    std::int64_t gap = 0;
    std::int64_t size = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// Where the pass stands: the next file to place and, for every file size,
// the lowest gap that may still have room for it.
struct Compaction {
    std::int64_t nextFile = 0;
    std::array<std::size_t, 10> firstFit{};
};

Compaction startCompaction(const DiskLayout& layout);

// Decides the next move of the pass, from the highest ID down, into the
// first gap before the file that has room, and lowers the gap's count by
// it; false when no file is left to move. Needs the gap table and the file
// starts, laid out when the first file moves, and never the cells: what
// moves where is decided here alone, for every program that shows a pass.
bool nextMove(Compaction& compaction, DiskLayout& layout, FileMove& move);

// The highest file that has cells, or freeCell when none has.
std::int64_t highestFileWithCells(const DiskLayout& layout);

// Cells [first, first + count) change from `from` to `to`, one a line from
// line `line` on, counted from 0 as the trace counts them. A run of the
// layout, on line 0, holds `to` and changes nothing (from is to).
struct CellRun {
    std::int64_t line = 0;
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t from = freeCell;
    std::int64_t to = freeCell;
};

// The layout's runs, one a map entry that has cells, in cell order.
struct LayoutRuns {
    std::size_t entry = 0;
    std::int64_t cell = 0;
};
bool nextLayoutRun(const DiskLayout& layout, LayoutRuns& runs, CellRun& run);

// One replay of the pass as its trace shows it, after the layout: every
// move in two halves, its new cells written, then its old ones freed. It
// starts from the map, whatever an earlier replay did to the gaps' counts,
// so any number of replays may follow one another on one layout.
struct Replay {
    DiskLayout* layout = nullptr;
    Compaction compaction;
    FileMove move;
    std::int64_t line = 0;  // of the last cell changed
    bool freeing = false;   // the next half frees move's old cells
};

Replay startReplay(DiskLayout& layout);

// The next half move; false when the pass is done.
bool nextHalfMove(Replay& replay, CellRun& half);

}  // namespace diskcompact
