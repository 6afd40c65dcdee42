// The margins of a labelled picture composed around the plot's rows.

#include "labelled_picture.hpp"

#include "colour_map.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace diskcompact::picture {

namespace {

// Turns the plot's rows, pushed one at a time by a drawing callback, into full-width rows with
// margins, and compresses each as soon as it is composed. drawLabelled prepares the row buffers,
// hands drawPlot a callback that ends in addPlotRow, then emits the rows below the plot and
// finishes the compression. Rows can only go out from top to bottom, because nextRow just counts
// up and each row is compressed against the one before. The label painting works on a bare row
// pointer, so it serves other images of the layout's width too.
std::size_t index(std::int64_t value) { return static_cast<std::size_t>(value); }

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return formatCount(count) + " " + std::string(count == 1 ? one : many);
}

void put(std::uint8_t* at, Rgb colour) {
    at[0] = colour.red;
    at[1] = colour.green;
    at[2] = colour.blue;
}

// The rows of the labelled picture as they are composed and compressed.
struct LabelledRows {
    // Not owned: the layout must outlive these rows, and so must the one that margins points to.
    const MarginLayout* layout = nullptr;
    MarginPaint margins;
    std::vector<std::uint8_t> plot;  // the plot's row, magnified
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> above;
    RowDeflate rows;  // into the stream, if one is given, or held for the picture
    std::int64_t nextRow = 0;
};

// The range is half open, so a box clamped wholly off the row paints nothing: a mark at x -5 of
// width 3 gives from 0 and to -2.
void fill(std::uint8_t* row, std::int64_t from, std::int64_t to, Rgb colour) {
    for (std::int64_t x = from; x < to; ++x) {
        put(row + 3 * x, colour);
    }
}

bool within(std::int64_t y, const Box& box) { return y >= box.y && y < box.y + box.height; }

// The ink blended over the margin at each coverage: text mostly lies on
// the margin, and an animation's counter is blended anew every frame.
const std::array<Rgb, 256>& inkOnMargin() {
    // Built once, on the first call, and shared by every later one.
    static const std::array<Rgb, 256> table = [] {
        std::array<Rgb, 256> blends{};
        const LinearRgb ink = toLinear(inkColour);
        const LinearRgb margin = toLinear(marginColour);
        for (std::size_t cover = 0; cover < blends.size(); ++cover) {
            std::array<std::uint64_t, 3> sum{};
            for (std::size_t channel = 0; channel < sum.size(); ++channel) {
                // The two weights add up to 255, the total handed to toSrgb: a cover of 51 takes
                // 204 parts margin and 51 parts ink, a fifth of ink.
                sum[channel] = margin[channel] * (255 - cover) + ink[channel] * cover;
            }
            blends[cover] = toSrgb(sum, 255);
        }
        return blends;
    }();
    return table;
}

// Blends the text's row y into the row's pixels left of `right`.
void blendText(std::uint8_t* row, std::int64_t right, std::int64_t y, const PlacedText& text) {
    const LinearRgb ink = toLinear(inkColour);
    const std::array<Rgb, 256>& onMargin = inkOnMargin();
    // The caller has checked that y crosses the text, so this is a row of the mask.
    const std::int64_t maskRow = y - text.y;
    // Mask columns left of the picture are skipped: a text at x -4 starts with its column 4, which
    // lands on pixel 0.
    const std::int64_t from = std::max<std::int64_t>(0, -text.x);
    const std::int64_t to = std::min(text.mask.width, right - text.x);
    for (std::int64_t x = from; x < to; ++x) {
        const std::uint64_t cover = text.mask.at(x, maskRow);
        if (cover == 0) {
            continue;
        }
        std::uint8_t* pixel = row + 3 * (text.x + x);
        const Rgb below{pixel[0], pixel[1], pixel[2]};
        // The table holds only for ink over the plain margin; over a mark, a swatch or another
        // text the blend starts from the pixel that is there.
        if (below == marginColour) {
            put(pixel, onMargin[cover]);
            continue;
        }
        const LinearRgb under = toLinear(below);
        std::array<std::uint64_t, 3> sum{};
        for (std::size_t channel = 0; channel < sum.size(); ++channel) {
            sum[channel] = under[channel] * (255 - cover) + ink[channel] * cover;
        }
        put(pixel, toSrgb(sum, 255));
    }
}

// Composes row y, with the plot's row where y crosses the plot.
void composeRow(LabelledRows& rows, std::int64_t y) {
    const MarginLayout& layout = *rows.layout;
    std::uint8_t* row = rows.row.data();
    const Box& plot = layout.plot;
    const std::vector<std::uint8_t>& blank = rows.margins.blank;
    if (within(y, plot)) {
        std::copy_n(blank.begin(), index(3 * plot.x), row);
        std::copy(rows.plot.begin(), rows.plot.end(), row + 3 * plot.x);
        const std::int64_t right = plot.x + plot.width;
        // With a width of 1000 and a plot of 900 at x 80, right is 980 and the last 20 pixels, 60
        // bytes, come from the blank row.
        std::copy_n(blank.begin(), index(3 * (layout.width - right)), row + 3 * right);
    } else {
        std::copy(blank.begin(), blank.end(), row);
    }
    paintLabels(rows.margins, row, y);
}

void emitRow(LabelledRows& rows) {
    composeRow(rows, rows.nextRow);
    // The first row has none above it, which the empty span tells the compression.
    addRow(rows.rows, rows.row,
           rows.nextRow == 0 ? std::span<const std::uint8_t>{} : std::span(rows.above));
    // The row just compressed becomes the one above without a copy; composeRow then overwrites the
    // older buffer.
    std::swap(rows.row, rows.above);
    ++rows.nextRow;
}

void addPlotRow(LabelledRows& rows, std::span<const std::uint8_t> plotRow) {
    const MarginLayout& layout = *rows.layout;
    // Only the first plot row finds margin rows still to emit here; after it, nextRow is already
    // at or past the plot's top.
    while (rows.nextRow < layout.plot.y) {
        emitRow(rows);
    }
    const auto k = index(layout.magnification);
    if (k == 1) {
        std::copy(plotRow.begin(), plotRow.end(), rows.plot.begin());
    }
    // Each pixel is repeated k times along the row: with k of 3, pixel 2 fills pixels 6 to 8,
    // bytes 18 to 26. The plot buffer must hold k times the row handed in.
    for (std::size_t pixel = 0; k > 1 && pixel < plotRow.size() / 3; ++pixel) {
        for (std::size_t copy = 0; copy < k; ++copy) {
            std::copy_n(plotRow.begin() + static_cast<std::ptrdiff_t>(3 * pixel), 3,
                        rows.plot.begin() + static_cast<std::ptrdiff_t>(3 * (pixel * k + copy)));
        }
    }
    // Each copy is composed afresh instead of being compressed again as it stands, since the
    // labels beside it depend on the row number.
    for (std::size_t copy = 0; copy < k; ++copy) {
        emitRow(rows);
    }
}

LabelledRows startLabelledRows(const MarginLayout& layout, std::int64_t highestID,
                               PngStream* stream, Compression compression) {
    LabelledRows rows;
    rows.layout = &layout;
    rows.margins = startMarginPaint(layout, highestID);
    // All buffers get their full size here, as composing writes through plain pointers and never
    // grows them.
    const std::size_t rowBytes = rows.margins.blank.size();
    rows.row.resize(rowBytes);
    rows.above.resize(rowBytes);
    rows.plot.resize(index(3 * layout.plot.width));
    rows.rows = startRows(rowBytes, stream, compression);
    return rows;
}

}  // namespace

MarginPaint startMarginPaint(const MarginLayout& layout, std::int64_t highestID) {
    MarginPaint paint;
    paint.layout = &layout;
    paint.blank.resize(index(3 * layout.width));
    fill(paint.blank.data(), 0, layout.width, marginColour);
    // Without the lower limit of 0, a negative bar width would turn into a huge unsigned size.
    paint.bar.resize(index(3 * std::max<std::int64_t>(0, layout.bar.width)));
    for (std::int64_t x = 0; x < layout.bar.width; ++x) {
        put(paint.bar.data() + 3 * x, fileColour(fileOfBarColumn(layout, highestID, x), highestID));
    }
    return paint;
}

// Later paint covers earlier: bar, swatches, marks, then texts, which come last because they blend
// with what lies beneath them.
void paintLabels(const MarginPaint& paint, std::uint8_t* row, std::int64_t y) {
    const MarginLayout& layout = *paint.layout;
    if (within(y, layout.bar)) {
        std::copy(paint.bar.begin(), paint.bar.end(), row + 3 * layout.bar.x);
    }
    const auto swatch = [&](const Box& box, Rgb colour) {
        if (within(y, box)) {
            fill(row, box.x, std::min(layout.width, box.x + box.width), colour);
        }
    };
    swatch(layout.swatch, freeColour);
    swatch(layout.backgroundSwatch, backgroundColour);
    for (const Box& mark : layout.marks) {
        if (within(y, mark)) {
            fill(row, std::max<std::int64_t>(0, mark.x),
                 std::min(layout.width, mark.x + mark.width), inkColour);
        }
    }
    for (const PlacedText& text : layout.texts) {
        if (y >= text.y && y < text.y + text.mask.height) {
            blendText(row, layout.width, y, text);
        }
    }
}

void paintCounter(const MarginLayout& layout, std::span<std::uint8_t> image,
                  std::string_view text) {
    const Box& box = layout.counter;
    const PlacedText placed{drawText(text, counterTextSize), box.x, box.y};
    for (std::int64_t y = box.y; y < box.y + box.height; ++y) {
        std::uint8_t* row = image.data() + 3 * y * layout.width;
        // Clearing the box first wipes the text of an earlier call, which the new ink would
        // otherwise be blended over.
        fill(row, box.x, box.x + box.width, marginColour);
        // A text lower than its box leaves the remaining rows cleared; a taller one is cut where
        // the loop ends.
        if (y < placed.y + placed.mask.height) {
            blendText(row, box.x + box.width, y, placed);
        }
    }
}

std::string titleOf(std::string_view subject, MoveSource& source) {
    const std::int64_t moves = countMoves(source);
    const std::string files = source.highestID == freeCell ? "no files"
                              : source.highestID == 0
                                  ? "file 0"
                                  : "files 0 to " + formatCount(source.highestID);
    return std::string(subject) + ": " + counted(source.cells, "cell", "cells") + ", " + files +
           ", " + counted(moves, "move", "moves") + ", " +
           counted(source.lines, "trace line", "trace lines");
}

std::optional<MarginLayout> layOutLabels(const std::string& title, const MoveSource& source,
                                         PictureBounds bounds) {
    // A source without files passes -1 as its highest ID in place of freeCell.
    const LabelSubject subject{title, source.cells, source.lines,
                               source.highestID == freeCell ? -1 : source.highestID};
    return layOutMargins(subject, bounds.width, bounds.height);
}

PictureBounds plotBounds(const MarginLayout& layout) {
    // This is the size before magnification, since addPlotRow does the enlarging; plotAreaText
    // gives the plot's box in the finished picture instead.
    return {layout.plotColumns, layout.plotRows};
}

std::string plotAreaText(const MarginLayout& layout) {
    const Box& plot = layout.plot;
    return std::to_string(plot.x) + "," + std::to_string(plot.y) + "," +
           std::to_string(plot.width) + "," + std::to_string(plot.height);
}

Picture drawLabelled(const MarginLayout& layout, std::int64_t highestID, PngStream* stream,
                     Compression compression, const PlotDrawing& drawPlot) {
    LabelledRows rows = startLabelledRows(layout, highestID, stream, compression);
    // The callback refers to the local rows, so drawPlot must make all its calls before it
    // returns.
    drawPlot(plotBounds(layout),
             [&rows](std::span<const std::uint8_t> plotRow) { addPlotRow(rows, plotRow); });
    while (rows.nextRow < layout.height) {
        emitRow(rows);
    }
    Picture picture;
    picture.width = layout.width;
    picture.height = layout.height;
    picture.imageData = finishRows(rows.rows);
    return picture;
}

}  // namespace diskcompact::picture
