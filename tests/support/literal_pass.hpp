#pragma once

// The compaction pass as its rules read, step by step: every candidate gap
// runs the two searches over the whole cell list, and every print formats
// the whole list afresh. Slow on purpose; it is the oracle the real pass is
// compared with.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace diskcompact {

// Prints one line at a time: appended to collected, or written to stream.
struct LinePrinter {
    std::string* collected = nullptr;
    std::FILE* stream = nullptr;
    std::string line;
};

void printLine(LinePrinter& printer, std::span<const std::int64_t> blocks);

// The free cells gap `gap` offers when its owner has no cells: the gap lies
// behind the nearest lower file with cells and the gaps between, so the
// free cells of those gaps are passed over first.
std::vector<std::int64_t> findSpacesOfEmptyOwner(std::span<const std::int64_t> blocks,
                                                 std::span<const std::int64_t> freeSpaces,
                                                 std::int64_t gap);

void compactLiterally(std::span<std::int64_t> blocks, std::span<std::int64_t> freeSpaces,
                      std::int64_t fileCount, LinePrinter& printer);

// The whole output for a map text: the layout line, then the literal pass.
std::string literalTrace(std::string_view mapText);

}  // namespace diskcompact
