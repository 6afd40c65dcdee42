#pragma once

// diskcompact-picture's command line: its options and operand, its usage
// text, and what a run is asked to do.

#include "block_grid.hpp"
#include "drawing.hpp"

#include <optional>
#include <string>

namespace diskcompact::picture {

// The whole --help text.
extern const char* const usageText;

struct Options {
    std::optional<std::string> output;  // standard output when absent
    std::string input = "-";
    PictureBounds bounds;
    bool quiet = false;
    bool bare = false;     // the picture alone, without its title, axes and legend
    bool fromMap = false;  // the input is a disk map, not a trace
    Compression compression = Compression::zlib;
    // A time-space picture, or the block map animated; by --format, or
    // else by the output's name.
    bool animate = false;
    AnimationOptions animation;  // its frame size from --width and --height when given
    // Or the viewer page, whose block map has the animation's grid when
    // --width, --height or --block is given, and else the window's.
    bool viewer = false;
    bool gridGiven = false;
};

enum class Request { draw, help, version, usageError };

// Reads the options and the operand. On a usage error, problem says in one
// line what is wrong, naming the word at fault.
Request parseOptions(int argc, char** argv, Options& options, std::string& problem);

}  // namespace diskcompact::picture
