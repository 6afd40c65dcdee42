#pragma once

// A trace read the plain way, written for clarity rather than speed, to
// check the picture tool's reading against.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

using PlainCells = std::vector<std::int64_t>;  // -1 for a free cell

// "[", cells separated by single blanks, "]"; a cell is "." or a file ID in
// decimal without leading zeros that fits in 63 bits.
std::optional<PlainCells> plainCellList(std::string_view line);

// The lines of a trace, or nothing when the bytes are no trace: at least
// one line, every one a cell list with as many cells as the first, which
// has at least one. Lines end at newlines; the last needs none.
std::optional<std::vector<PlainCells>> plainTrace(std::string_view bytes);

}  // namespace diskcompact::picture
