#pragma once

// Printing the whole cell list after every change, at the cost of about one
// copy of each line's bytes, made by the reader.
//
// Until the first edit every line is the layout, rendered from the map
// (layout_text, spliced_layout). From then on the printed text of the cell
// list is kept, in chunks of cellsPerChunk cells, each in whole pages of its
// own (text_arena). While a file moves only two cell ranges change: each
// print renders those two ranges afresh and takes everything around them
// from the kept chunks. Lines up to copyLimit bytes are gathered into the
// output buffer; longer ones are handed to the sink by reference, so into a
// pipe they go by vmsplice and are never copied by the writer at all.
//
// A spliced chunk is never written again: when an edit ends, the chunks it
// touched are made anew in pages never written before, and the old ones go
// back to the arena, whose emptied blocks the sink lets go once nothing
// pending refers to them. Where
// nothing is spliced, writev has copied every byte handed over once the
// pending pieces are written, so there the text is one chunk, edited in
// place once nothing pending refers to it.
//
// Every write is checked. Each printing call returns false once a write has
// failed, and sink.failure says why; nothing is written after a failure.

#include "disk_layout.hpp"
#include "layout_text.hpp"
#include "output_sink.hpp"
#include "page_block.hpp"
#include "spliced_layout.hpp"
#include "text_arena.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace diskcompact {

// Lines of at most copyLimit bytes are gathered and copied. Into a pipe by
// vmsplice the limit is splicedCopyLimit, if lower: a longer line takes a
// pipe slot for each of its pieces, which pays from about 4 to 8 KiB on.
struct TraceSettings {
    std::size_t flushBytes = std::size_t{1} << 20;
    std::size_t copyLimit = std::size_t{16} << 10;
    bool splice = true;  // vmsplice into a pipe where the system allows
    std::size_t splicedCopyLimit = std::size_t{8} << 10;
    unsigned layoutWorkers = 0;  // threads that render a spliced layout (spliced_layout)
};

// Every cellsPerMark-th cell's offset within its chunk is kept, so that any
// cell's offset is found quickly.
inline constexpr std::int64_t cellsPerMark = 64;

struct TextChunk {
    ChunkSpace space;
    std::size_t size = 0;
};

// "[" cells separated by blanks "]\n": chunk k holds cells
// k * cellsPerChunk to (k + 1) * cellsPerChunk - 1, each followed by its
// blank, or by "]\n" for the last cell; the first chunk starts with "[".
struct CellListText {
    std::vector<TextChunk> chunks;
    std::int64_t cellsPerChunk = 0;
    std::vector<std::size_t> marks;
};

struct CellRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

struct TextPosition {
    std::size_t chunk = 0;
    std::size_t offset = 0;
};

// Two non-empty cell ranges, first before second, that change together,
// with where their kept text begins and ends.
struct TraceEdit {
    CellRange first;
    CellRange second;
    TextPosition firstBegin;
    TextPosition firstEnd;
    TextPosition secondBegin;
    TextPosition secondEnd;
};

struct LinePiece {
    const char* data = nullptr;
    std::size_t size = 0;
    bool kept = false;  // in a kept chunk, which stays as it is
};

// Keeping the text only from the first edit on spares a disk whose files
// cannot move the memory of its text. The writer reads the layout's map,
// which must outlive it.
struct TraceWriter {
    OutputSink sink;
    std::size_t copyLimit = 0;
    std::size_t splicedCopyLimit = 0;
    unsigned layoutWorkers = 0;
    LayoutSource layout;
    std::vector<LayoutPart> layoutParts;  // the layout line cut for splicing, once
    LayoutSplicerHandle splicer;          // until the text is kept
    bool layoutCopied = false;            // no splicer could be had: copy the layout line
    bool textKept = false;
    TextArena arena;  // where the chunks live
    CellListText list;
    std::string firstText;
    std::string secondText;
    std::vector<LinePiece> pieces;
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

}  // namespace diskcompact
