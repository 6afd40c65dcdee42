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

}  // namespace diskcompact
