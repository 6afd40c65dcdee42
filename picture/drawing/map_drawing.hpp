#pragma once

// Draws a map's compaction straight from the map, without the trace: the
// same picture that diskcompact | diskcompact-picture draws of it. The
// moves come from the program's own compaction; a first pass counts the
// cells they change, which gives the number of lines and so the rows to
// show, and a second replays them. Memory follows the map, not the cells.

#include "disk_layout.hpp"
#include "drawing.hpp"

#include <cstdint>

namespace diskcompact::picture {

// A layout of no cells draws nothing: cells is 0 and the picture empty.
// The layout may be drawn again: every pass starts from the map.
// Throws std::bad_alloc when the picture cannot be had.
DrawnTrace drawMap(DiskLayout& layout, PictureBounds bounds,
                   Compression compression = Compression::zlib);

// The same in two steps, so that what the picture's text says is known
// before it is drawn into a stream: the trace's size, with no picture...
DrawnTrace measureMap(DiskLayout& layout);

// ...and the picture of the measured layout, into the stream if one is
// given, whose header the caller has written.
Picture drawMeasuredMap(DiskLayout& layout, const DrawnTrace& measured, PictureBounds bounds,
                        PngStream* stream, Compression compression = Compression::zlib,
                        RowOut rowOut = {});

}  // namespace diskcompact::picture
