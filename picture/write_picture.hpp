#pragma once

// Where a picture goes: standard output or a file named on the command
// line, and what failed and why when it could not be written. The target
// is checked and, where it can be, opened before any input is read.

#include "failure.hpp"
#include "output_file.hpp"

#include <optional>
#include <span>
#include <string>

namespace diskcompact::picture {

struct PictureOutput {
    std::string label;  // what a failure names: the file's name, quoted, or "write error"
    OutputTarget target;
    OutputFile file;
};

// For the named file, or standard output when there is none: finds the
// target, refuses one that cannot be written or is a terminal, and opens
// it unless it opens late.
[[nodiscard]] Failure prepareOutput(const std::optional<std::string>& name, PictureOutput& output);

// Opens a target that opens late, and, once output.file.file holds the
// whole file, puts it in place. writeError is the errno of a
// failed write into it, or 0.
[[nodiscard]] Failure openPictureFile(PictureOutput& output);
[[nodiscard]] Failure commitPictureFile(PictureOutput& output, int writeError);

}  // namespace diskcompact::picture
