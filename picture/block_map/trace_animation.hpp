#pragma once

// The block map's animation of a recorded trace: the same file that
// --map makes of the map the trace was printed from. A half move is a run
// of lines that each change cells the same way: free cells written with
// one file, or one file's cells freed.

#include "map_animation.hpp"
#include "trace_record.hpp"

#include <cstdio>
#include <optional>
#include <span>

namespace diskcompact::picture {

// Nothing when not one block fits the frame.
std::optional<CompactionSummary> summarizeTrace(const TraceRecord& record,
                                                const AnimationOptions& options);

// Writes the animation to out; errno of a failed write, or 0. Throws
// std::bad_alloc when the frames cannot be had.
[[nodiscard]] int animateTrace(const TraceRecord& record, const CompactionSummary& summary,
                               const AnimationOptions& options,
                               std::span<const AnimationText> texts, std::FILE* out,
                               Compression compression = Compression::zlib);

}  // namespace diskcompact::picture
