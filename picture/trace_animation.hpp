#pragma once

// The block map's animation of a recorded trace: the same file that
// --map makes of the map the trace was printed from. A half move is a run
// of lines that each change cells the same way: free cells written with
// one file, or one file's cells freed.

#include "map_animation.hpp"
#include "trace_record.hpp"

#include <optional>

// Nothing when not one block fits the frame. Throws std::bad_alloc when
// the frames cannot be had.
std::optional<AnimatedCompaction> animateTrace(const TraceRecord& record,
                                               const AnimationOptions& options);
