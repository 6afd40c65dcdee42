#pragma once

// Traces recorded from their lines, and lines rebuilt from a record, for
// the tests of the picture tool's reading and drawing.

#include "trace_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

// "[" cells separated by blanks "]", as a trace prints them.
std::string cellListText(const std::vector<std::int64_t>& cells);

// The record of the lines, each of which must be taken.
TraceRecord record(const std::vector<std::string>& lines);

// The record of a trace's text, as the tool reads a trace; each of its
// lines must be taken.
TraceRecord recordTrace(const std::string& trace);

// Every line as the record rebuilds it from the first line and the changes.
std::vector<std::string> rebuild(const TraceRecord& record);

}  // namespace diskcompact::picture
