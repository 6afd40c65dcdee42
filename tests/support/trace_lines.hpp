#pragma once

// Traces taken line by line from text at hand, and the first line's cells
// read back, for the tests and the fuzzer of the picture tool.

#include "trace_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

// takeTraceLine on lines the recorder keeps itself (previousText).
bool addTraceLine(TraceRecorder& recorder, std::string& line);

std::vector<std::int64_t> firstLineCells(const TraceRecord& record);

}  // namespace diskcompact::picture
