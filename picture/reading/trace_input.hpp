#pragma once

// Reads a whole trace from a descriptor into a record, checking the bytes
// as they arrive: input that is plainly no trace is refused before it is
// held whole, and no line is held longer than its cell count allows.

#include "progress.hpp"
#include "trace_record.hpp"

#include <cstdint>
#include <string>

namespace diskcompact::picture {

struct TraceFailure {
    bool failed = false;
    int error = 0;          // errno of a failed read, or ENOMEM; 0 when the text is at fault
    std::int64_t line = 0;  // the line at fault or being held, counted from 1
    std::string problem;    // why the text is no trace, when error is 0
};

// Reports progress as it reads when the progress is shown.
TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress);

}  // namespace diskcompact::picture
