#pragma once

// Printing the whole cell list after every change, at the cost of about one
// copy of each line's bytes into the kernel.
//
// Until the first edit every line is the layout, rendered from the map
// straight into the output buffer. From then on the rendered text of the
// cell list is kept between prints. While a file moves, only two cell
// ranges change: each print renders those two ranges afresh and takes
// everything around them from the kept text. Lines up to copyLimit bytes
// are gathered into a buffer; longer ones are handed to writev straight
// from the kept text, which then stays untouched until it has been written.
//
// Every write is checked. Each printing call returns false once a write has
// failed, and sink.error says why; nothing is written after a failure.

#include "bulk_allocator.hpp"
#include "disk_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <sys/uio.h>

struct TraceSettings {
    std::size_t flushBytes = std::size_t{1} << 20;
    std::size_t copyLimit = std::size_t{16} << 10;
};

struct OutputSink {
    int fd = -1;
    TraceSettings settings;
    std::vector<char> buffer;
    std::size_t bufferUsed = 0;
    std::vector<iovec> pending;
    std::size_t pendingBytes = 0;
    bool pendingReferencesText = false;
    int error = 0;  // errno of the first failed write; nothing is written after it
};

inline constexpr std::int64_t cellsPerChunk = 64;

// "[" cells separated by blanks "]\n", with the offset of every
// cellsPerChunk-th cell so that any cell's offset is found quickly.
struct CellListText {
    BulkVector<char> text;  // its size is the capacity; the text is the first `size` bytes
    std::size_t size = 0;
    std::vector<std::size_t> chunkStarts;
};

struct CellRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// Two non-empty cell ranges, first before second, that change together,
// with where their committed text lies.
struct TraceEdit {
    CellRange first;
    CellRange second;
    std::size_t firstOffset = 0;
    std::size_t firstLength = 0;
    std::size_t secondOffset = 0;
    std::size_t secondLength = 0;
};

// The map a layout was made from, which its text is rendered from.
struct LayoutSource {
    std::span<const std::int8_t> diskMap;
    std::size_t cells = 0;
};

// Keeping the text only from the first edit on spares a disk whose files
// cannot move the memory of its text. The writer reads the layout's map,
// which must outlive it.
struct TraceWriter {
    OutputSink sink;
    LayoutSource layout;
    bool textKept = false;
    CellListText list;
    std::string firstText;
    std::string secondText;
};

TraceWriter makeTraceWriter(int fd, TraceSettings settings = {});

// Prints the cells as the layout put them: the first line, before any other
// call.
[[nodiscard]] bool printLayout(TraceWriter& writer, const DiskLayout& layout);

// Prints the cell list as it stands.
[[nodiscard]] bool printCellList(TraceWriter& writer);

// blocks must still be as the last line printed shows them.
TraceEdit beginEdit(TraceWriter& writer, std::span<const std::int64_t> blocks, CellRange first,
                    CellRange second);

// Prints blocks, which may differ from the text only inside the edit's ranges.
[[nodiscard]] bool printEditStep(TraceWriter& writer, const TraceEdit& edit,
                                 std::span<const std::int64_t> blocks);

// Takes the edit's ranges, as blocks now has them, into the text.
[[nodiscard]] bool endEdit(TraceWriter& writer, const TraceEdit& edit,
                           std::span<const std::int64_t> blocks);

[[nodiscard]] bool flushTrace(TraceWriter& writer);

// A larger pipe lets the reader take more per wakeup. Where the system
// refuses, the pipe keeps its size.
void enlargePipe(int fd);
