#pragma once

// A labelled picture: the bare picture of a compaction, drawn at the plot
// area's size (and each pixel made k x k where it is magnified), with the
// margins the labels' layout gives composed around its rows as they are
// painted, text blended in linear light over the margin's white. Only the
// rows of the moment are held, so the picture is streamed as the bare one.

#include "colour_map.hpp"
#include "drawing.hpp"
#include "margin_layout.hpp"
#include "move_source.hpp"
#include "png_file.hpp"
#include "row_deflate.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

// "<subject>: 23,398 cells, files 0 to 2,500, 1,256 moves, 4,594 trace lines",
// the moves counted by the source (for a trace, the first time).
std::string titleOf(std::string_view subject, MoveSource& source);

// The layout within the bounds, or none when they are too small for labels.
std::optional<MarginLayout> layOutLabels(const std::string& title, const MoveSource& source,
                                         PictureBounds bounds);

// The bounds that draw the bare picture of the plot area, and the text of
// the picture's "Plot area" chunk: x,y,width,height.
PictureBounds plotBounds(const MarginLayout& layout);
std::string plotAreaText(const MarginLayout& layout);

// The margin's colour, and the text's.
inline constexpr Rgb marginColour{255, 255, 255};
inline constexpr Rgb inkColour{34, 34, 34};

// What paints the labels into the rows of a picture or the frames of an
// animation: a row of the margin's colour, and the legend bar's pixels.
struct MarginPaint {
    const MarginLayout* layout = nullptr;
    std::vector<std::uint8_t> blank;
    std::vector<std::uint8_t> bar;
};
MarginPaint startMarginPaint(const MarginLayout& layout, std::int64_t highestID);

// Paints the legend, the marks and the texts that cross row y (the
// layout's width, three bytes a pixel) over what the row holds.
void paintLabels(const MarginPaint& paint, std::uint8_t* row, std::int64_t y);

// Paints the counter's box of the image (the layout's size, three bytes a
// pixel) in the margin's colour with the text on it, cut at the box's end.
void paintCounter(const MarginLayout& layout, std::span<std::uint8_t> image, std::string_view text);

// Draws the labelled picture, into the stream if one is given (whose
// header, at the layout's size, the caller has written). drawPlot draws
// the bare picture within the bounds it is given, handing each row to the
// RowOut. Throws std::bad_alloc.
using PlotDrawing = std::function<void(PictureBounds, RowOut)>;
Picture drawLabelled(const MarginLayout& layout, std::int64_t highestID, PngStream* stream,
                     Compression compression, const PlotDrawing& drawPlot);

}  // namespace diskcompact::picture
