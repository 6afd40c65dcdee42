#pragma once

// Reads a whole trace from a descriptor into a record, checking the bytes
// as they arrive: input that is plainly no trace is refused before it is
// held whole, and no line is held longer than its cell count allows.

#include "failure.hpp"
#include "progress.hpp"
#include "trace_record.hpp"

#include <cstdint>
#include <string>

namespace diskcompact::picture {

struct TurnPlan;

// Why no trace was read: the errno of a failed read, or ENOMEM, or, when
// the text is at fault, why it is no trace. What failed is the input, which
// the caller names.
struct TraceFailure {
    Failure failure;
    std::int64_t line = 0;  // the line at fault or being held, counted from 1
};

// Reports progress as it reads when the progress is shown. Reads with as
// many threads as the turn plan says, by default the one for this process.
TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress);
TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress, const TurnPlan& plan);

}  // namespace diskcompact::picture
