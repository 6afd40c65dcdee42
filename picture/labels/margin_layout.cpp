// The margins of a labelled picture: the title, the axes and the legend
// laid out around the plot area.

#include "margin_layout.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace diskcompact::picture {

namespace {

// File numbers go up to the largest number: their places are found in
// twice its width.
__extension__ using Wide = __int128;

constexpr int titleSize = 14;  // pixels a line of the font
constexpr int labelSize = 12;
constexpr std::int64_t pad = 8;  // around the whole picture
// The cell axis' marks, the line axis' marks and the bar's marks share this length, and topRows,
// bottomHeight and the plot's left edge each reserve room for it.
constexpr std::int64_t tickLength = 4;
constexpr std::int64_t labelGap = 3;  // between a tick and its label
constexpr std::int64_t wordGap = 8;   // at least between labels side by side
constexpr std::int64_t barHeight = 12;
constexpr std::int64_t barSpace = 10;   // between the plot and the bar
constexpr std::int64_t swatchGap = 14;  // between the bar and the swatch
// When this term decides the picture's width, layOutLegend's subtraction leaves the bar exactly
// 160 pixels. When the bound caps the width, the bar comes out narrower.
constexpr std::int64_t leastBar = 160;

// The rows from the top, each below the one before.
struct Rows {
    std::int64_t title = pad;
    std::int64_t names = 0;  // the axes' names
    std::int64_t cellLabels = 0;
    std::int64_t cellMarks = 0;
    std::int64_t plot = 0;
};

// The number of title lines must be settled first: a second line pushes every row below it, and so
// the plot, down by one title line. Both layouts take the title and names rows from here, but an
// animation's frames have no cell axis and place their plot from the names row instead.
Rows topRows(std::size_t titleLines) {
    Rows rows;
    rows.names = rows.title + static_cast<std::int64_t>(titleLines) * lineHeight(titleSize) + 2;
    rows.cellLabels = rows.names + lineHeight(labelSize);
    rows.cellMarks = rows.cellLabels + lineHeight(labelSize) + 1;
    // The marks are tickLength tall, so they end on the row just above the plot and touch it.
    rows.plot = rows.cellMarks + tickLength;
    return rows;
}

// Adds up what layOutLegend stacks under the plot: the gap, the bar, its ticks, a pixel, the tick
// labels and the outer pad, or 35 pixels plus a label line. It is taken from the bound to size the
// plot and added back to get the picture's height, so it must change together with the positions
// used there.
std::int64_t bottomHeight() {
    return barSpace + barHeight + tickLength + 1 + lineHeight(labelSize) + pad;
}

// The text is rendered here and its mask stored, so later steps can read the drawn width from the
// last entry of texts, as placeTitle does.
void place(MarginLayout& layout, std::string_view text, int size, std::int64_t x, std::int64_t y) {
    layout.texts.push_back({drawText(text, size), x, y});
}

// Measures the number with its thousands separators, as it will be drawn. The horizontal axes hand
// this to fitTicks as their label size.
std::int64_t labelWidth(std::int64_t value) { return textWidth(formatCount(value), labelSize); }

// The line cut, at a character's start, where it and an ellipsis fit.
std::string cutToFit(const std::string& line, std::int64_t width) {
    std::vector<std::size_t> starts;  // of each character
    for (std::size_t at = 0; at < line.size(); ++at) {
        // In UTF-8 a continuation byte has the top bits 10, so any other byte begins a character.
        // Cutting at such a byte splits no well-formed sequence.
        if ((static_cast<unsigned char>(line[at]) & 0xc0) != 0x80) {
            starts.push_back(at);
        }
    }
    // The search takes it that a longer prefix is no narrower, and that the whole line does not
    // fit, which the caller has checked. If 6 of 10 characters fit, it tries 5 (fits), 7 (too
    // wide) and 6 (fits), then stops. Zero characters are never measured, so the ellipsis alone is
    // the result even where it is wider than the width.
    std::size_t fitting = 0;  // characters that fit, found by halving
    std::size_t beyond = starts.size();
    while (fitting + 1 < beyond) {
        const std::size_t middle = (fitting + beyond) / 2;
        const bool fits = textWidth(line.substr(0, starts[middle]) + "\u2026", titleSize) <= width;
        (fits ? fitting : beyond) = middle;
    }
    // The test covers a line without a character's start, where starts has no element 0 to read.
    return line.substr(0, fitting < starts.size() ? starts[fitting] : 0) + "\u2026";
}

// The title on one line where it fits, else broken after its subject's
// colon, and each line that still does not fit cut short.
std::vector<std::string> titleLines(const std::string& title, std::int64_t width) {
    if (textWidth(title, titleSize) <= width) {
        return {title};
    }
    // The last ": " is the one that counts, so "a: b: c" becomes "a: b:" and "c": the colon stays
    // on the first line and the space is dropped. Without one, the title remains a single line and
    // is cut.
    const std::size_t colon = title.rfind(": ");
    std::vector<std::string> lines = {title};
    if (colon != std::string::npos) {
        lines = {title.substr(0, colon + 1), title.substr(colon + 2)};
    }
    for (std::string& line : lines) {
        if (textWidth(line, titleSize) > width) {
            line = cutToFit(line, width);
        }
    }
    return lines;
}

// The plot area's size inside `available`: magnified when the whole trace
// fits k times, else the bare picture's rule, one pixel at most a cell and
// a line.
void sizePlot(MarginLayout& layout, const LabelSubject& subject, std::int64_t availableWidth,
              std::int64_t availableHeight) {
    // Both directions must fit before either is magnified, so that a cell and a line keep the same
    // scale; otherwise the magnification stays 1. With 100 cells and 50 lines in 900 x 300 pixels,
    // the least of 16, 9 and 6 gives k = 6 and a plot of 600 x 300. The divisions rely on
    // readableWithin having refused a subject without cells or lines.
    if (subject.cells <= availableWidth && subject.lines <= availableHeight) {
        layout.magnification = std::min({largestMagnification, availableWidth / subject.cells,
                                         availableHeight / subject.lines});
    }
    layout.plotColumns = std::min(subject.cells, availableWidth);
    layout.plotRows = std::min(subject.lines, availableHeight);
    layout.plot.width = layout.plotColumns * layout.magnification;
    layout.plot.height = layout.plotRows * layout.magnification;
}

// Needs the plot's box and the picture's width already set, as the ticks are placed by the one and
// their labels bounded by the other.
void layOutCellAxis(MarginLayout& layout, const LabelSubject& subject, const Rows& rows) {
    const Box& plot = layout.plot;
    const std::int64_t k = layout.magnification;
    AxisRule rule;
    rule.last = subject.cells - 1;
    // The division comes before the multiplication by k, so a tick starts from a whole column and
    // then moves to the middle of its k pixels. With 1000 cells in 400 columns and k = 1, cell 501
    // falls in column 200; with k = 6 and a column for each cell, cell 10 lies 63 pixels into the
    // plot.
    rule.place = [&](std::int64_t cell) {
        return plot.x + cell * layout.plotColumns / subject.cells * k + k / 2;
    };
    rule.labelSize = labelWidth;
    // Labels may reach past the plot on both sides, but stay two pixels inside the picture's
    // edges.
    rule.low = 2;
    rule.high = layout.width - 2;
    rule.gap = wordGap;
    const AxisTicks ticks = fitTicks(rule);
    for (std::size_t i = 0; i < ticks.values.size(); ++i) {
        place(layout, formatCount(ticks.values[i]), labelSize, ticks.labels[i].start,
              rows.cellLabels);
        layout.marks.push_back({ticks.places[i], rows.cellMarks, 1, tickLength});
    }
    // A plot narrower than the word would centre it to the left of the plot, over the line axis'
    // margin, so it starts no further left than the plot does.
    const std::int64_t nameWidth = textWidth("cell", labelSize);
    place(layout, "cell", labelSize, std::max(plot.x, plot.x + (plot.width - nameWidth) / 2),
          rows.names);
}

void layOutLineAxis(MarginLayout& layout, const LabelSubject& subject, const Rows& rows) {
    const Box& plot = layout.plot;
    const std::int64_t k = layout.magnification;
    const std::int64_t right = plot.x - tickLength - labelGap;  // where the labels end
    AxisRule rule;
    rule.first = 1;
    rule.last = subject.lines;
    rule.place = [&](std::int64_t line) {
        const std::int64_t rowsLess = std::max<std::int64_t>(1, subject.lines - 1);
        return plot.y + (line - 1) * (layout.plotRows - 1) / rowsLess * k + k / 2;
    };
    // This axis runs downwards, so a label takes up its height, the same for every value.
    rule.labelSize = [](std::int64_t) { return lineHeight(labelSize); };
    // The first label can rise beside the cell axis' marks but not into the row of that axis'
    // labels, and the last can hang below the plot to two pixels above the legend's bar.
    rule.low = rows.cellMarks;
    rule.high = plot.y + plot.height + barSpace - 2;
    rule.gap = 2;
    const AxisTicks ticks = fitTicks(rule);
    for (std::size_t i = 0; i < ticks.values.size(); ++i) {
        const std::string text = formatCount(ticks.values[i]);
        place(layout, text, labelSize, right - textWidth(text, labelSize), ticks.labels[i].start);
        layout.marks.push_back({plot.x - tickLength, ticks.places[i], tickLength, 1});
    }
    place(layout, "trace line", labelSize, right - textWidth("trace line", labelSize), rows.names);
}

const std::string_view backgroundName = "past the last cell";

// The swatches' stretch beside the bar: the free cells' and, where the
// block map shows it, its background's.
std::int64_t swatchesWidth(bool background) {
    // The gap, square, 4 pixels and text follow the same steps as the positions in layOutLegend.
    // The two must agree, or the swatches miss the right edge that the bar's width is computed
    // from.
    const std::int64_t free = swatchGap + barHeight + 4 + textWidth("free", labelSize);
    return background ? free + swatchGap + barHeight + 4 + textWidth(backgroundName, labelSize)
                      : free;
}

// Runs after the picture's width is final, because the bar takes what the swatches and the pad
// leave. Without a file the bar, its ticks and the word "file" are left out, and the free swatch
// moves to the plot's left edge.
void layOutLegend(MarginLayout& layout, const LabelSubject& subject, bool background) {
    const std::int64_t swatchArea = swatchesWidth(background);
    const std::int64_t barY = layout.plot.y + layout.plot.height + barSpace;
    const std::int64_t labelHeight = lineHeight(labelSize);
    const std::int64_t textY = barY + barHeight / 2 - labelHeight / 2;
    std::int64_t swatchX = layout.plot.x;
    if (subject.highestID >= 0) {
        layout.bar = {layout.plot.x, barY, layout.width - pad - swatchArea - layout.plot.x,
                      barHeight};
        const Box& bar = layout.bar;
        AxisRule rule;
        rule.last = subject.highestID;
        // With n files, file id covers the bar from id/n to (id + 1)/n of its width, so its middle
        // is (2 id + 1) / 2n. For a highest number of 3 and a bar of 160 pixels, file 1 gets 3 *
        // 160 / 8 = 60, the middle of 40 to 80. The wide type also keeps the highest number plus
        // one from overflowing.
        rule.place = [&](std::int64_t id) {  // the middle of the file's stretch
            return bar.x + static_cast<std::int64_t>((2 * Wide{id} + 1) * bar.width /
                                                     (2 * (Wide{subject.highestID} + 1)));
        };
        rule.labelSize = labelWidth;
        rule.low = 2;
        rule.high = layout.width - 2;
        rule.gap = wordGap;
        const AxisTicks ticks = fitTicks(rule);
        const std::int64_t labelsY = barY + barHeight + tickLength + 1;
        for (std::size_t i = 0; i < ticks.values.size(); ++i) {
            const LabelSpan& span = ticks.labels[i];
            place(layout, formatCount(ticks.values[i]), labelSize, span.start, labelsY);
            layout.marks.push_back({ticks.places[i], barY + barHeight, 1, tickLength});
            layout.legendLabels.push_back({span.start, labelsY, span.size, labelHeight});
        }
        // Entry i here belongs to entry i of legendLabels; both stay empty without a file.
        layout.legendValues = ticks.values;
        place(layout, "file", labelSize,
              layout.plot.x - tickLength - labelGap - textWidth("file", labelSize), textY);
        swatchX = bar.x + bar.width + swatchGap;
    }
    layout.swatch = {swatchX, barY, barHeight, barHeight};
    place(layout, "free", labelSize, swatchX + barHeight + 4, textY);
    if (!background) {
        return;
    }
    // The background is the margin's white: outlined, so that it shows.
    const std::int64_t x = swatchX + barHeight + 4 + textWidth("free", labelSize) + swatchGap;
    // The four marks lie on the box's own edge pixels, so the outline adds nothing to the width
    // that swatchesWidth reserves.
    const Box& box = layout.backgroundSwatch = {x, barY, barHeight, barHeight};
    layout.marks.push_back({box.x, box.y, box.width, 1});
    layout.marks.push_back({box.x, box.y + box.height - 1, box.width, 1});
    layout.marks.push_back({box.x, box.y, 1, box.height});
    layout.marks.push_back({box.x + box.width - 1, box.y, 1, box.height});
    place(layout, backgroundName, labelSize, x + barHeight + 4, textY);
}

// The title's lines placed from the top; the widest line's width.
std::int64_t placeTitle(MarginLayout& layout, const std::vector<std::string>& title,
                        const Rows& rows) {
    std::int64_t titleWidth = 0;
    for (std::size_t line = 0; line < title.size(); ++line) {
        place(layout, title[line], titleSize, pad,
              rows.title + static_cast<std::int64_t>(line) * lineHeight(titleSize));
        titleWidth = std::max(titleWidth, layout.texts.back().mask.width);
    }
    return titleWidth;
}

// The picture's width: the plot's, the title's, or the least the legend
// needs, whichever is widest, within the bound.
std::int64_t pictureWidth(const MarginLayout& layout, std::int64_t boundWidth,
                          std::int64_t titleWidth, bool background) {
    // The plot and the cut title were already held within the bound, so it is the legend's least
    // width, or a long counter passed in as part of titleWidth, that the bound can cut.
    return std::min(boundWidth,
                    std::max({layout.plot.x + layout.plot.width + 2 * pad, 2 * pad + titleWidth,
                              layout.plot.x + leastBar + swatchesWidth(background) + pad}));
}

// Besides readability, this guards the arithmetic: later steps divide by the numbers of cells and
// lines.
bool readableWithin(const LabelSubject& subject, std::int64_t boundWidth,
                    std::int64_t boundHeight) {
    return boundWidth >= leastLabelledWidth && boundHeight >= leastLabelledHeight &&
           subject.cells >= 1 && subject.lines >= 1;
}

}  // namespace

// The order matters: the title's line count fixes the rows, the widest label on the left fixes the
// plot's corner, and what then remains of the bound sizes the plot. The picture's own size follows
// from the plot, and the axes and legend come last because they read it.
std::optional<MarginLayout> layOutMargins(const LabelSubject& subject, std::int64_t boundWidth,
                                          std::int64_t boundHeight) {
    if (!readableWithin(subject, boundWidth, boundHeight)) {
        return std::nullopt;
    }
    const std::vector<std::string> title = titleLines(subject.title, boundWidth - 2 * pad);
    const Rows rows = topRows(title.size());
    MarginLayout layout;
    // The last line number has the most digits, so it stands for all the line labels. The words
    // drawn in the same left margin must fit there too.
    const std::int64_t widest =
        std::max({labelWidth(subject.lines), textWidth("trace line", labelSize),
                  textWidth("file", labelSize)});
    layout.plot.x = pad + widest + labelGap + tickLength;
    layout.plot.y = rows.plot;
    const std::int64_t availableWidth = boundWidth - layout.plot.x - 2 * pad;
    const std::int64_t availableHeight = boundHeight - rows.plot - bottomHeight();
    if (availableWidth < 1 || availableHeight < 1) {
        return std::nullopt;
    }
    sizePlot(layout, subject, availableWidth, availableHeight);
    const std::int64_t titleWidth = placeTitle(layout, title, rows);
    layout.width = pictureWidth(layout, boundWidth, titleWidth, false);
    layout.height = layout.plot.y + layout.plot.height + bottomHeight();
    layOutCellAxis(layout, subject, rows);
    layOutLineAxis(layout, subject, rows);
    layOutLegend(layout, subject, false);
    return layout;
}

// Follows the same order as layOutMargins, but lets fit choose the plot's size and draws no axes.
// The magnification stays 1, so the plot's columns and rows are its pixels.
std::optional<MarginLayout> layOutFrameMargins(const LabelSubject& subject, std::int64_t boundWidth,
                                               std::int64_t boundHeight, const FitPlot& fit,
                                               const std::vector<std::string>& counters) {
    if (!readableWithin(subject, boundWidth, boundHeight)) {
        return std::nullopt;
    }
    const std::vector<std::string> title = titleLines(subject.title, boundWidth - 2 * pad);
    const Rows rows = topRows(title.size());
    // The counter takes the axes' names' row; the plot starts below it.
    MarginLayout layout;
    layout.plot.x = pad + textWidth("file", labelSize) + labelGap + tickLength;
    // The names row is reserved with labelSize while the counter's box uses counterTextSize; both
    // are 12, and a change to one has to consider the other.
    layout.plot.y = rows.names + lineHeight(labelSize) + tickLength;
    const std::int64_t availableWidth = boundWidth - layout.plot.x - 2 * pad;
    const std::int64_t availableHeight = boundHeight - layout.plot.y - bottomHeight();
    if (availableWidth < 1 || availableHeight < 1) {
        return std::nullopt;
    }
    const std::optional<PlotFit> plot = fit(availableWidth, availableHeight);
    if (!plot) {
        return std::nullopt;
    }
    layout.plot.width = layout.plotColumns = plot->width;
    layout.plot.height = layout.plotRows = plot->height;
    // Measuring all the counters up front gives one box for the whole animation, so the layout
    // need not change from frame to frame. The counters are not added to texts.
    std::int64_t counterWidth = 0;
    for (const std::string& counter : counters) {
        counterWidth = std::max(counterWidth, textWidth(counter, counterTextSize));
    }
    const std::int64_t titleWidth = std::max(placeTitle(layout, title, rows), counterWidth);
    layout.width = pictureWidth(layout, boundWidth, titleWidth, plot->showsBackground);
    layout.height = layout.plot.y + layout.plot.height + bottomHeight();
    // Counters wider than the picture allows get a box cut to the space between the pads.
    layout.counter = {pad, rows.names, std::min(counterWidth, layout.width - 2 * pad),
                      lineHeight(counterTextSize)};
    layOutLegend(layout, subject, plot->showsBackground);
    return layout;
}

// The inverse of the legend's tick placement: with a highest number of 3 and 160 columns, column
// 60 gives 60 * 4 / 160 = file 1. Columns run from 0 to the bar's width less one; the width itself
// would give a number past the highest. With more files than columns, some files are skipped. An
// empty bar divides by 1 instead of 0.
std::int64_t fileOfBarColumn(const MarginLayout& layout, std::int64_t highestID, std::int64_t x) {
    return static_cast<std::int64_t>(x * (Wide{highestID} + 1) /
                                     std::max<std::int64_t>(1, layout.bar.width));
}

}  // namespace diskcompact::picture
