#pragma once

// Draws a map's compaction straight from the map, without the trace: the
// same picture that diskcompact | diskcompact-picture draws of it. The
// moves come from the program's own compaction; a first pass counts the
// cells they change, which gives the number of lines and so the rows to
// show, and a second replays them. Memory follows the map, not the cells.

#include "disk_layout.hpp"
#include "drawing.hpp"

#include <cstdint>

struct MapPicture {
    Picture picture;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = freeCell;  // freeCell when no file has cells
};

// A layout of no cells draws nothing: cells is 0 and the picture empty.
// The layout may be drawn again: every pass starts from the map.
// Throws std::bad_alloc when the picture cannot be had.
MapPicture drawMap(DiskLayout& layout, PictureBounds bounds);
