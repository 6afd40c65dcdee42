#pragma once

// diskcompact-picture's command line: its options and operand, its usage
// text, and what a run is asked to do.

#include "block_grid.hpp"
#include "drawing.hpp"
#include "viewer_page.hpp"

#include <optional>
#include <string>

namespace diskcompact::picture {

// The whole --help text.
extern const char* const usageText;

// What the picture is: the time-space picture, the block map animated, or
// the viewer page; by --format, or else by the output's name.
enum class Format { png, apng, html };

struct Options {
    std::optional<std::string> output;  // standard output when absent
    std::string input = "-";
    PictureBounds bounds;
    bool quiet = false;
    bool bare = false;     // the picture or the animation alone, without its labels
    bool fromMap = false;  // the input is a disk map, not a trace
    Compression compression = Compression::zlib;
    Format format = Format::png;
    AnimationOptions animation;  // its frame size from --width and --height when given
    // The viewer page's block map has the animation's grid when --width,
    // --height or --block is given, and else the window's.
    ViewerGrid grid;
};

enum class Request { draw, help, version, usageError };

// Reads the options and the operand. On a usage error, problem says in one
// line what is wrong, naming the word at fault.
Request parseOptions(int argc, char** argv, Options& options, std::string& problem);

}  // namespace diskcompact::picture
