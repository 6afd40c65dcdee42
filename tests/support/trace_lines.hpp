#pragma once

// Traces taken line by line from text at hand, and the first line's cells
// read back, for the tests and the fuzzer of the picture tool.

#include "trace_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

// A recorder and the line it took last, for lines taken one at a time
// from text that keeps none of them.
struct TraceLines {
    TraceRecorder recorder;
    std::string previous;
};

// takeTraceLine on the line, beside the one taken before it.
bool addTraceLine(TraceLines& lines, std::string& line);

std::vector<std::int64_t> firstLineCells(const TraceRecord& record);

}  // namespace diskcompact::picture
