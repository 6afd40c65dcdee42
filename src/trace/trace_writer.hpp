#pragma once

// The trace writer: prints the whole cell list after every change, at the
// cost of about one copy of each line's bytes, made by the reader.
//
// Until the first edit every line is the layout, rendered from the map
// (layout_text, spliced_layout). From then on the lines come from the kept
// text (kept_text), which owns the chunks, their marks and their arena.
// A move's lines go to the sink one call a line (printMove): it gathers
// lines up to copyLimit bytes into its buffer and takes longer ones by
// reference, so into a pipe they go by vmsplice and are never copied by
// the writer at all.
//
// Every write is checked. Each printing call returns false once a write has
// failed, and sink.failure says why; nothing is written after a failure.

#include "compaction.hpp"
#include "disk_layout.hpp"
#include "kept_text.hpp"
#include "layout_text.hpp"
#include "output_sink.hpp"
#include "spliced_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace diskcompact {

// The limits up to which lines are copied go to the sink (SinkSettings).
struct TraceSettings {
    std::size_t flushBytes = SinkSettings{}.flushBytes;
    std::size_t copyLimit = SinkSettings{}.copyLimit;
    bool splice = true;  // vmsplice into a pipe where the system allows
    std::size_t splicedCopyLimit = SinkSettings{}.splicedCopyLimit;
    unsigned layoutWorkers = 0;  // threads that render a spliced layout (spliced_layout)
};

// Keeping the text only from the first edit on spares a disk whose files
// cannot move the memory of its text. The writer reads the layout's map,
// which must outlive it.
struct TraceWriter {
    OutputSink sink;
    std::size_t layoutPartBytes = 0;  // a layout line copied goes out in parts of this
    unsigned layoutWorkers = 0;
    LayoutSource layout;
    std::vector<LayoutPart> layoutParts;  // the layout line cut for splicing, once
    LayoutSplicerHandle splicer;          // until the text is kept; none: the line is copied
    bool textKept = false;
    KeptText kept;
};

TraceWriter makeTraceWriter(int fd, TraceSettings settings = {});

// Prints the cells as the layout put them: the first line, before any other
// call.
[[nodiscard]] bool printLayout(TraceWriter& writer, const DiskLayout& layout);

// Prints the cell list as it stands.
[[nodiscard]] bool printCellList(TraceWriter& writer);

// Writes the move's cells into blocks, every new cell before any old one
// is freed, printing the cell list after each, and takes the move into the
// kept text. blocks must be as the last line printed shows them.
[[nodiscard]] bool printMove(TraceWriter& writer, std::span<std::int64_t> blocks,
                             const FileMove& move);

[[nodiscard]] bool flushTrace(TraceWriter& writer);

}  // namespace diskcompact
