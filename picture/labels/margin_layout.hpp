#pragma once

// Where everything of a labelled picture goes: the title on top, the cell
// axis above the plot and the trace line axis on its left, and below it
// the colour legend (the bar of the files' colours with its ticks, and the
// swatch of the free cells). The plot area is what the margins leave
// inside the bound, at most one pixel a cell and a line, or k x k pixels
// for each (k up to 16) where the trace is small enough. An animation's
// frames have the same title and legend around the block map, no axes,
// and a counter line under the title that says what the frame shows.

#include "label_text.hpp"
#include "ticks.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace diskcompact::picture {

struct Box {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct PlacedText {
    TextMask mask;
    std::int64_t x = 0;  // the mask's top left corner
    std::int64_t y = 0;
};

// What the labels tell of a trace.
struct LabelSubject {
    std::string title;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = -1;  // -1 when no line holds a file
};

inline constexpr std::int64_t largestMagnification = 16;
// The pixels a line of the animation's counter.
inline constexpr int counterTextSize = 12;
// Below these, labels would crowd out the plot.
inline constexpr std::int64_t leastLabelledWidth = 320;
inline constexpr std::int64_t leastLabelledHeight = 200;

struct MarginLayout {
    std::int64_t width = 0;  // the whole picture
    std::int64_t height = 0;
    Box plot;                        // k times the bare picture's columns and rows
    std::int64_t magnification = 1;  // k
    std::int64_t plotColumns = 0;    // the bare picture's size
    std::int64_t plotRows = 0;
    std::vector<PlacedText> texts;
    std::vector<Box> marks;         // tick marks, drawn in the text's colour
    Box bar;                        // the files' colours, file 0 at the left; empty with no file
    Box swatch;                     // the free cells' colour
    Box backgroundSwatch;           // the block map's past its last cell; empty when none shows
    Box counter;                    // an animation's counter line; empty in a PNG
    std::vector<Box> legendLabels;  // the boxes of the bar's tick labels
    std::vector<std::int64_t> legendValues;
};

// The layout within width x height, or none when the bound is too small
// for readable labels.
std::optional<MarginLayout> layOutMargins(const LabelSubject& subject, std::int64_t boundWidth,
                                          std::int64_t boundHeight);

// What the block map takes of the space the margins leave: its size in
// pixels, and whether it shows blocks past the last cell; none when not
// one block fits.
struct PlotFit {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool showsBackground = false;
};
using FitPlot = std::function<std::optional<PlotFit>(std::int64_t width, std::int64_t height)>;

// The layout of an animation's frames within width x height, its plot as
// fit makes it within what the margins leave, and its counter line as wide
// as the widest of the counters given; none when the bound is too small
// for readable labels or the plot has no block.
std::optional<MarginLayout> layOutFrameMargins(const LabelSubject& subject, std::int64_t boundWidth,
                                               std::int64_t boundHeight, const FitPlot& fit,
                                               const std::vector<std::string>& counters);

// The file the legend's column x (counted from the bar's left) shows: each
// file an equal stretch of the bar.
std::int64_t fileOfBarColumn(const MarginLayout& layout, std::int64_t highestID, std::int64_t x);

}  // namespace diskcompact::picture
