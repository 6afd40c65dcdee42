#pragma once

#include "trace_writer.hpp"

#include <string>
#include <string_view>
#include <vector>

// Settings that take the writer down each of its paths: lines gathered into
// the buffer, every line written straight from the kept text, and a flush
// after every piece.
extern const std::vector<TraceSettings> everyWriterPath;

// The program's whole output for a map text, produced by the real pass and
// writer into an in-memory file.
std::string fastTrace(std::string_view mapText, TraceSettings settings = {});

// Empty when the program prints the same trace as the literal pass for the
// map text, whatever the writer's settings, and that trace holds to every
// rule a trace must keep; otherwise a description of the first rule broken.
std::string checkTrace(std::string_view mapText);
