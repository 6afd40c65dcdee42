#pragma once

#include "disk_layout.hpp"
#include "trace_writer.hpp"

#include <cstdint>
#include <span>
#include <vector>

// Positions of all cells that hold file id, in increasing order.
std::vector<std::int64_t> findIDpositions(std::span<const std::int64_t> blocks, std::int64_t id);

// The first idSpaces free cells from the last cell of file id onwards, in
// increasing order; fewer when the list ends first. Cells of other files are
// passed over. When file id has no cells there is no place to start from,
// and the result is empty.
std::vector<std::int64_t> findSpacesAfterID(std::span<const std::int64_t> blocks, std::int64_t id,
                                            std::int64_t idSpaces);

// Moves whole files, from the highest ID down, into the first gap before
// them that has room, printing the cell list after every changed cell and
// once at the end. The cells are laid out when the first file moves, if
// they are not yet. Returns false when a write failed.
[[nodiscard]] bool compactDisk(DiskLayout& layout, TraceWriter& trace);
