#pragma once

// The trace writer run down each of its paths and checked against the literal pass.

#include "trace_writer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace diskcompact {

// Where the writer prints, and how.
struct WriterPath {
    TraceSettings settings;
    bool throughPipe = false;  // else into an in-memory file
};

// Paths that take the writer down each of its branches: lines gathered into
// the buffer, every line handed over straight from the kept text, a flush
// after every piece; into a file with writev, and into a pipe both by
// vmsplice and with writev.
extern const std::vector<WriterPath> everyWriterPath;

// The program's whole output for a map text, produced by the real pass and
// writer, laid out lazily as the program does it.
std::string fastTrace(std::string_view mapText, const WriterPath& path = {});

// Empty when the map text read a part at a time is the map read whole, the
// program prints the same trace as the literal pass for it, whatever the
// writer's settings, and that trace holds to every rule a trace must keep;
// otherwise a description of the first rule broken.
std::string checkTrace(std::string_view mapText);

}  // namespace diskcompact
