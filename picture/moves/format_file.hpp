#pragma once

// What every format's entry is handed beside its source of moves: how to
// open the file it writes, and the names its failures and texts give.

#include "failure.hpp"

#include <cstdio>
#include <functional>
#include <string>

namespace diskcompact::picture {

struct FormatFile {
    // Opened once the format has checked its input, so that input it
    // refuses leaves no file: the file, or null with the failure set.
    std::function<std::FILE*(Failure&)> open;
    std::string label;     // what a failed write names: the file's name, quoted, or "write error"
    std::string input;     // the input's name, as a failure names it
    std::string software;  // the program and its version
    // Says a line on stderr that is no failure, as the program says it:
    // where, and what.
    std::function<void(const std::string&, const std::string&)> warn;
};

}  // namespace diskcompact::picture
