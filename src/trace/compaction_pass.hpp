#pragma once

// The compaction pass that prints: every move nextMove decides, written out
// cell by cell through the trace writer.

#include "disk_layout.hpp"
#include "trace_writer.hpp"

namespace diskcompact {

// The whole pass, printing the cell list after every changed cell and once
// at the end: a move writes every new cell before it frees any old one. The
// cells are laid out when the first file moves, if they are not yet.
// Returns false when a write failed.
[[nodiscard]] bool compactDisk(DiskLayout& layout, TraceWriter& trace);

}  // namespace diskcompact
