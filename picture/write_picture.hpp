#pragma once

// Writes a picture as a PNG to standard output or to a file named on the
// command line, and says what failed and why when it could not. The target
// is checked and, where it can be, opened before any input is read, and
// the picture goes out as it is drawn.

#include "drawing.hpp"
#include "output_file.hpp"
#include "png_file.hpp"

#include <optional>
#include <span>
#include <string>

namespace diskcompact::picture {

struct PictureOutput {
    std::string label;  // what a failure names: the file's name, quoted, or "write error"
    OutputTarget target;
    OutputFile file;
    PngStream png;
};

// For the named file, or standard output when there is none: finds the
// target, refuses one that cannot be written or is a terminal, and opens
// it unless it opens late.
[[nodiscard]] Failure prepareOutput(const std::optional<std::string>& name, PictureOutput& output);

// Opens a target that opens late and writes the header of the picture of
// that size with the texts.
[[nodiscard]] Failure startPicture(PictureOutput& output, const Picture& size,
                                   std::span<const PngText> texts);

// After the picture was drawn into output.png: ends it and puts the file
// in place.
[[nodiscard]] Failure finishPicture(PictureOutput& output);

// For a file written as it is made by other means than output.png (an
// animation): opens a target that opens late, and, once output.file.file
// holds the whole file, puts it in place. writeError is the errno of a
// failed write into it, or 0.
[[nodiscard]] Failure openPictureFile(PictureOutput& output);
[[nodiscard]] Failure commitPictureFile(PictureOutput& output, int writeError);

// The whole of a held picture, through output_file's rules. May throw
// std::bad_alloc, and leaves no temporary file behind when it does.
[[nodiscard]] Failure writePictureToFile(const std::string& name, const Picture& picture,
                                         std::span<const PngText> texts);

}  // namespace diskcompact::picture
