#pragma once

// The block map's grid drawn the plain way from a trace's cells at each
// half move, to check the animation's frames and the viewer's blocks
// against.

#include "plain_trace.hpp"

#include <cstdint>
#include <vector>

namespace diskcompact::picture {

// The grid as the rule reads: the largest side of 16 down to 1 (or the one
// given, when block is not 0) at which every cell has a block, in a row no
// wider than the cells; else blocks that share the cells out evenly, at
// side 1 or the one given.
struct ReferenceGrid {
    std::int64_t side = 1;
    std::int64_t perRow = 0;
    std::int64_t rows = 0;
    std::int64_t blocks = 0;
};

ReferenceGrid referenceGrid(std::int64_t cells, std::int64_t width, std::int64_t height,
                            std::int64_t block);

// The layout, then the cells after each half move: after the last line of
// each run of lines that write one file's new cells or free its old ones.
// State 2k is the one after move k, state 2k - 1 the one with move k's new
// cells written and its old ones not yet freed.
std::vector<PlainCells> halfMoveStates(const std::vector<PlainCells>& lines);

// The highest file ID in any line, -1 where there is none.
std::int64_t highestID(const std::vector<PlainCells>& lines);

// Every pixel of the grid for one line's cells, as RGB bytes row by row:
// each block the linear-light mean of its cells' colours, a block past the
// cells white.
std::vector<std::uint8_t> drawGrid(const PlainCells& cells, const ReferenceGrid& grid,
                                   std::int64_t highestID);

}  // namespace diskcompact::picture
