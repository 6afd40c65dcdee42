#pragma once

// diskcompact-picture's command line: its options and operand, its usage
// text, and what a run is asked to do.

#include "drawing.hpp"

#include <cstdint>
#include <optional>
#include <string>

// The whole --help text.
extern const char* const usageText;

// What is made: the time-space picture, or the viewer page.
enum class OutputFormat { png, html };

struct Options {
    std::optional<std::string> output;  // standard output when absent
    std::string input = "-";
    PictureBounds bounds;
    bool quiet = false;
    bool fromMap = false;  // the input is a disk map, not a trace
    Compression compression = Compression::zlib;
    OutputFormat format = OutputFormat::png;
    // The viewer's grid: 0 where not given, and the window chooses; with
    // one given, the others are viewerWidth and viewerHeight.
    std::int64_t gridWidth = 0;
    std::int64_t gridHeight = 0;
    std::int64_t block = 0;
};

inline constexpr std::int64_t viewerWidth = 960;
inline constexpr std::int64_t viewerHeight = 540;

enum class Request { draw, help, version, usageError };

// Reads the options and the operand. On a usage error, problem says in one
// line what is wrong, naming the word at fault.
Request parseOptions(int argc, char** argv, Options& options, std::string& problem);
