#pragma once

// Takes the lines a reader holds or reads into a recorder: the first line
// looked at in parts before it is held whole, most later lines found where
// the line before says they end, and short lines of one length many at a
// time.

#include "line_reader.hpp"
#include "progress.hpp"
#include "trace_failure.hpp"
#include "trace_record.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace diskcompact::picture {

// What taking lines keeps from one line to the next.
struct LineTaking {
    std::ptrdiff_t lastGrowth = 0;  // how much longer the last line was than the one before
    std::size_t longest = 0;        // the longest line the trace may have, once line 1 is there
    std::int64_t until = -1;        // stop once the recorder has taken this many lines
};

// Takes lines until the input ends, a line is at fault, or `until` lines
// are taken. The line a failure names is counted as the recorder counts.
TraceFailure recordLines(LineReader& reader, TraceRecorder& recorder, Progress& progress,
                         LineTaking& taking);

}  // namespace diskcompact::picture
