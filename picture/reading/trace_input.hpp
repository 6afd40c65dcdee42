#pragma once

// Reads a whole trace from a descriptor into a record, checking the bytes
// as they arrive: input that is plainly no trace is refused before it is
// held whole, and no line is held longer than its cell count allows.

#include "progress.hpp"
#include "trace_failure.hpp"
#include "trace_record.hpp"

namespace diskcompact::picture {

struct TurnPlan;

// Reports progress as it reads when the progress is shown. Reads with as
// many threads as the turn plan says, by default the one for this process.
TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress);
TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress, const TurnPlan& plan);

}  // namespace diskcompact::picture
