#pragma once

// The PNG format: the time-space picture of a compaction, one row per
// printed line and one column per cell, written as it is drawn, with its
// title, axes and legend around it unless it is bare.

#include "drawing.hpp"
#include "format_file.hpp"
#include "move_source.hpp"

#include <string>

namespace diskcompact::picture {

struct PngOptions {
    PictureBounds bounds;
    Compression compression = Compression::zlib;
    bool bare = false;    // the picture alone, without its title, axes and legend
    std::string subject;  // what the title calls the input
};

// Writes the picture of the source, which has cells, into the file; when
// the bounds are too small for the labels, says so and draws it bare.
[[nodiscard]] Failure writePngPicture(MoveSource& source, const FormatFile& file,
                                      const PngOptions& options);

}  // namespace diskcompact::picture
