#pragma once

// The PNG format: the time-space picture of a compaction, one row per
// printed line and one column per cell, written as it is drawn.

#include "drawing.hpp"
#include "format_file.hpp"
#include "move_source.hpp"

namespace diskcompact::picture {

struct PngOptions {
    PictureBounds bounds;
    Compression compression = Compression::zlib;
};

// Writes the picture of the source, which has cells, into the file.
[[nodiscard]] Failure writePngPicture(const MoveSource& source, const FormatFile& file,
                                      const PngOptions& options);

}  // namespace diskcompact::picture
