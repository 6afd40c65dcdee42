#pragma once

// Draws a compaction: one row per printed line and one column per cell,
// scaled down to the largest picture allowed. A scaled row shows one line,
// picked evenly so that the first row is the layout and the last the final
// list; a scaled column blends the colours of the cells it covers.
//
// A drawing takes the layout's runs and then the runs of changes in line
// order from a source of moves (a recorded trace, or a map's replay), and
// keeps each column's sum of colours, so a changed cell costs one
// column's update, and a row is the row above with the columns changed
// since then painted anew. Each row is compressed as soon as it is painted
// (row_deflate), so only two rows are ever held as pixels; drawn into a
// PNG stream, the compressed bytes go out as they come, so the picture is
// never held whole at all.

#include "colour_map.hpp"
#include "move_source.hpp"
#include "png_file.hpp"
#include "row_deflate.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace diskcompact::picture {

// Each at most maxPictureSide, which keeps every product of a row or column
// number with a count of lines or cells well inside 64 bits.
inline constexpr std::int64_t maxPictureSide = 65535;

struct PictureBounds {
    std::int64_t width = 1920;
    std::int64_t height = 1080;
};

// The picture's size for a trace of cells by lines.
Picture sizePicture(std::int64_t cells, std::int64_t lines, PictureBounds bounds);

// The line that row r shows, and the first cell that column c covers.
std::int64_t lineOfRow(std::int64_t row, std::int64_t rows, std::int64_t lines);
std::int64_t firstCellOfColumn(std::int64_t column, std::int64_t columns, std::int64_t cells);

// What a drawing keeps from one change to the next, so that most changes
// cost no division: the line the next row shows, and the cells the column
// changed last covers.
struct ChangePlace {
    std::int64_t nextRowLine = 0;
    std::int64_t columnFirst = 0;
    std::int64_t columnEnd = 0;
    std::size_t column = 0;
};

// IDs that surely share one colour (filesOfTheSameColour): in a large map
// files of one colour come by the thousand, in the layout and in the moves
// alike, so most of them cost no look at the colour map.
struct ColourSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;  // none yet
    LinearRgb colour{};
};

// The colours a drawing keeps at hand: the span of IDs of the last file's
// colour, and the last two colours.
struct ColourLookup {
    RecentColours recent;
    ColourSpan span;
};

// Where the painted rows go when not into the drawing's own compression:
// a labelled picture puts its margins around them.
using RowOut = std::function<void(std::span<const std::uint8_t>)>;

struct Drawing {
    Picture picture;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t nextRow = 0;         // the next row to paint
    std::vector<std::uint8_t> row;    // the last row painted
    std::vector<std::uint8_t> above;  // and the one before it
    RowDeflate rows;                  // into the stream, if one is given, or held for the picture
    RowOut rowOut;                    // or where the rows go, uncompressed
    std::vector<LinearSum> sums;
    std::vector<std::uint64_t> counts;
    std::vector<std::size_t> changedColumns;  // since the last row painted; all before the first
    std::vector<bool> changed;
    ColourLookup lookup;
    ChangePlace place;
};

// For a trace of `cells` cells and `lines` lines whose highest ID is
// highestID (freeCell when none), into the stream if one is given, whose
// header the caller has written, or row by row to rowOut if one is given.
// Throws std::bad_alloc when the picture cannot be had, here or later.
Drawing startDrawing(std::int64_t cells, std::int64_t lines, std::int64_t highestID,
                     PictureBounds bounds, PngStream* stream = nullptr,
                     Compression compression = Compression::zlib, RowOut rowOut = {});

// A run of the layout; the runs come in order and cover it, before any
// change.
void addLayoutRun(Drawing& drawing, const CellRun& run);

// The drawing of the source begun, as startDrawing, with the source's
// layout added: the first steps of drawPicture, for a caller that takes
// the changes run by run itself.
Drawing drawLayout(const MoveSource& source, PictureBounds bounds, PngStream* stream = nullptr,
                   Compression compression = Compression::zlib, RowOut rowOut = {});

// The next run of changes, in line order.
void drawRun(Drawing& drawing, const CellRun& run);

// Paints the rows still to paint and hands the picture over; drawn into a
// stream, its image data is all written there, unless the stream failed.
Picture finishDrawing(Drawing& drawing);

// The whole picture of the source, which has cells; as startDrawing.
Picture drawPicture(const MoveSource& source, PictureBounds bounds, PngStream* stream = nullptr,
                    Compression compression = Compression::zlib, RowOut rowOut = {});

}  // namespace diskcompact::picture
