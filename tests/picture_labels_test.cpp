// Labelled pictures: the plot area is the bare picture at its size, the
// ticks are round and their labels apart, and the text is the glyphs
// FreeType draws for it.

#include "disk_layout.hpp"
#include "drawing.hpp"
#include "font_glyphs.hpp"
#include "label_text.hpp"
#include "labelled_picture.hpp"
#include "literal_pass.hpp"
#include "margin_layout.hpp"
#include "move_source.hpp"
#include "png_read.hpp"
#include "random_map.hpp"
#include "record_lines.hpp"
#include "scratch.hpp"
#include "ticks.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// Strips trailing zeros, then asks for a leading 1, 2 or 5: 500 becomes 50, then 5, and is round;
// 2500 stops at 25 and is not. Zero and negative steps skip the loop and are refused.
bool isRound(std::int64_t step) {
    while (step >= 10 && step % 10 == 0) {
        step /= 10;
    }
    return step == 1 || step == 2 || step == 5;
}

// The values sit on either side of a new group: 999 takes no comma and 1000 takes one, while
// 100000 and -4594 must not gain one before their first digit or after the minus sign. The last
// value needs more than 32 bits.
TEST(Labels, WriteNumbersWithTheirThousandsApart) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {{0, "0"},
                                                                     {7, "7"},
                                                                     {999, "999"},
                                                                     {1000, "1,000"},
                                                                     {23398, "23,398"},
                                                                     {100000, "100,000"},
                                                                     {1234567, "1,234,567"},
                                                                     {-4594, "-4,594"},
                                                                     {9999999999, "9,999,999,999"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatCount(value), text);
    }
}

// A value already round stays as it is, as 2 and 5 do; one just above a round step goes up to the
// next, so 2000001 skips from 2000000 to 5000000.
TEST(Labels, RoundStepsAreOneTwoOrFiveTimesAPowerOfTen) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {1, 1}, {2, 2}, {3, 5}, {5, 5}, {6, 10}, {11, 20}, {21, 50}, {51, 100}, {2000001, 5000000}};
    for (const auto& [least, step] : cases) {
        EXPECT_EQ(roundStepAtLeast(least), step) << least;
    }
}

// The legend's labels on every size of map and picture: inside the picture
// (as every text is), never touching, at a round step, and none dropped
// before the last file.
TEST(Labels, LegendTicksAreRoundAndTheirLabelsNeverTouch) {
    // The last is the highest file a trace's line can name.
    const std::vector<std::int64_t> highest = {
        0,     1,       2,       9,       10,
        99,    150,     999,     2500,    65535,
        99999, 1234567, 4999999, 9999999, std::numeric_limits<std::int64_t>::max() - 1};
    // 320 is the least width that gets a layout; the magnification test below has 319 refused.
    const std::vector<std::int64_t> widths = {320,  333,  400,  512,  640,  777,
                                              1000, 1280, 1920, 2500, 3333, 4000};
    // At the narrowest widths these more than 300 letters would have about a pixel apiece, so the
    // check on the texts' right edges holds there only if the title was shortened.
    const std::string title = "Compaction of " + std::string(300, 'n') +
                              ": 5,000 cells, files 0 to 9,999,999, 12 moves, 3,000 trace lines";
    for (const std::int64_t id : highest) {
        for (const std::int64_t width : widths) {
            SCOPED_TRACE("files 0 to " + std::to_string(id) + ", width " + std::to_string(width));
            const std::optional<MarginLayout> layout =
                layOutMargins({title, 5000, 3000, id}, width, 600);
            // A failed ASSERT returns from the test, so an empty optional is not dereferenced
            // below.
            ASSERT_TRUE(layout);
            for (const PlacedText& text : layout->texts) {  // the title too, cut short
                EXPECT_GE(text.x, 0);
                EXPECT_LE(text.x + text.mask.width, layout->width);
            }
            const std::vector<Box>& boxes = layout->legendLabels;
            const std::vector<std::int64_t>& values = layout->legendValues;
            // The loop below reads boxes and values by the same index, so their counts have to
            // agree first.
            ASSERT_EQ(boxes.size(), values.size());
            ASSERT_EQ(values.at(0), 0);
            // File 0 alone gives a single label; any higher file gives at least two. As the first
            // value is 0, the second is then the step itself.
            ASSERT_EQ(values.size() >= 2, id >= 1);
            const std::int64_t step = values.size() >= 2 ? values[1] : 1;
            EXPECT_TRUE(isRound(step)) << step;
            // Together with the next check this makes the last label the largest multiple of the
            // step up to the highest file: with files to 99 and a step of 20, 80 passes and 60
            // does not. The step is taken from the id rather than added to the label, because near
            // the largest 64-bit number the sum would overflow.
            EXPECT_GT(values.back(), id - step);
            EXPECT_LE(values.back(), id);
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_EQ(values[i], static_cast<std::int64_t>(i) * step);
                EXPECT_GE(boxes[i].x, 0);
                EXPECT_LE(boxes[i].x + boxes[i].width, layout->width);
                // Ties the box to the drawn width of its text; a box narrower than its label would
                // let the check for touching pass wrongly.
                EXPECT_EQ(boxes[i].width, textWidth(formatCount(values[i]), 12));
                if (i > 0) {
                    // Strictly less leaves a free column between labels: a box at 10 of width 20
                    // covers columns 10 to 29, so the next may start at 31 but not at 30.
                    EXPECT_LT(boxes[i - 1].x + boxes[i - 1].width, boxes[i].x) << values[i];
                }
            }
        }
    }
}

// The title of a picture, read back from its pixels as how much ink covers
// each, is the string's glyphs: the colour is the ink's and the margin's
// mixed in linear light by the glyphs' coverage.
TEST(Labels, TheTitleInThePictureIsTheGlyphsFreeTypeDraws) {
    // The digits add up to 42 cells, and the even places hold ten files. Files 9, 7, 4 and 2 move,
    // 2 + 3 + 2 + 1 = 8 cells; with a line for each write and each free, plus the first and final
    // lists, that makes 18 trace lines.
    const std::string map = "2333133121414131402";
    DiskLayout diskLayout = layOutMap(parseDiskMap(map));
    MoveSource source = mapSource(diskLayout);
    const std::string title = titleOf("Compaction of test", source);
    EXPECT_EQ(title, "Compaction of test: 42 cells, files 0 to 9, 4 moves, 18 trace lines");
    const std::optional<MarginLayout> layout = layOutLabels(title, source, {1920, 1080});
    ASSERT_TRUE(layout);
    // The callback draws the bare plot into the bounds it is handed and passes its rows to the
    // given output. The same source has already served the title and the layout, so it must bear
    // being read again.
    const Picture picture =
        drawLabelled(*layout, source.highestID, nullptr, Compression::zlib,
                     [&](PictureBounds bounds, RowOut out) {
                         drawPicture(source, bounds, nullptr, Compression::zlib, out);
                     });
    const DecodedPng png = readPicture(picture);
    ASSERT_TRUE(png.ok);
    // The title is the first text of the layout; this test relies on that order.
    const PlacedText& placed = layout->texts.at(0);
    const Glyphs glyphs = freeTypeGlyphs(title, 14);
    EXPECT_EQ(placed.mask.width, glyphs.width);
    // Counts pixels more than half covered. Blank glyphs on both sides would agree in the
    // comparison below, and this count is what catches them.
    int inked = 0;
    for (std::size_t row = 0; row < glyphs.coverage.size(); ++row) {
        for (std::int64_t column = 0; column < glyphs.width; ++column) {
            const Rgb pixel =
                png.pixel(placed.x + column, placed.y + static_cast<std::int64_t>(row));
            const int expected = glyphs.coverage[row][static_cast<std::size_t>(column)];
            // Coverage is worked back from a rounded colour, so a small difference is allowed.
            EXPECT_NEAR(inkCoverage(pixel), expected, 4) << "row " << row << ", column " << column;
            inked += expected > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 200);  // the title is drawn at all
    // These masks are compared before any colour is mixed, so they must match exactly, unlike the
    // title's pixels above.
    for (const std::string text : {"0123456789,", "trace line", "free", "cell"}) {
        const TextMask mask = drawText(text, 12);
        const Glyphs expected = freeTypeGlyphs(text, 12);
        ASSERT_EQ(mask.width, expected.width);
        for (std::int64_t y = 0; y < mask.height; ++y) {
            for (std::int64_t x = 0; x < mask.width; ++x) {
                EXPECT_EQ(mask.at(x, y), expected.coverage.at(static_cast<std::size_t>(y))
                                             .at(static_cast<std::size_t>(x)));
            }
        }
    }
}

// The plot area of the labelled picture, each k x k block one pixel of the
// bare picture drawn at the plot area's size.
void expectPlotIsBare(const MarginLayout& layout, const Picture& labelled, const Picture& bare) {
    const DecodedPng whole = readPicture(labelled);
    const DecodedPng plot = readPicture(bare);
    ASSERT_TRUE(whole.ok && plot.ok);
    ASSERT_EQ(whole.width, layout.width);
    ASSERT_EQ(whole.height, layout.height);
    // Each bare pixel fills k columns and k rows: with k = 16, plot column 35 shows bare column 35
    // / 16 = 2.
    const std::int64_t k = layout.magnification;
    // With the sizes exact multiples, x / k and y / k below stay inside the bare picture.
    ASSERT_EQ(plot.width * k, layout.plot.width);
    ASSERT_EQ(plot.height * k, layout.plot.height);
    for (std::int64_t y = 0; y < layout.plot.height; ++y) {
        for (std::int64_t x = 0; x < layout.plot.width; ++x) {
            if (whole.pixel(layout.plot.x + x, layout.plot.y + y) != plot.pixel(x / k, y / k)) {
                // Leaves at the first wrong pixel, which keeps the report to one line. It returns
                // from this helper alone, so the callers go on.
                FAIL() << "plot pixel " << x << "," << y;
            }
        }
    }
}

// Draws the same map from its literal trace and straight from the layout, and holds both against
// one bare picture. That also shows that the two sources give the same pixels.
void expectPlotIsBareBothWays(const std::string& map, PictureBounds bounds) {
    DiskLayout diskLayout = layOutMap(parseDiskMap(map));
    // A map such as "0" has no cells, hence no trace to draw or compare, and random maps may be
    // like that.
    if (diskLayout.cellCount == 0) {
        return;
    }
    const TraceRecord record = recordTrace(literalTrace(map));
    MoveSource fromTraceSource = traceSource(record);
    MoveSource source = mapSource(diskLayout);
    ASSERT_EQ(countMoves(fromTraceSource), countMoves(source));
    const std::optional<MarginLayout> layout = layOutLabels("Compaction of m", source, bounds);
    ASSERT_TRUE(layout);
    EXPECT_LE(layout->width, bounds.width);
    EXPECT_LE(layout->height, bounds.height);
    // The bare picture is drawn to the bounds the layout gives its plot; drawn to the full bounds
    // it could come out at another scale.
    const Picture bare = drawPicture(fromTraceSource, plotBounds(*layout));
    const Picture fromTrace = drawLabelled(
        *layout, source.highestID, nullptr, Compression::zlib, [&](PictureBounds plot, RowOut out) {
            drawPicture(fromTraceSource, plot, nullptr, Compression::zlib, out);
        });
    expectPlotIsBare(*layout, fromTrace, bare);
    // Fast compression may change the file's bytes but not the decoded pixels, which are what is
    // compared.
    const Picture fromMap = drawLabelled(
        *layout, source.highestID, nullptr, Compression::fast, [&](PictureBounds plot, RowOut out) {
            drawPicture(source, plot, nullptr, Compression::fast, out);
        });
    expectPlotIsBare(*layout, fromMap, bare);
}

TEST(Labels, ThePlotAreaIsTheBarePictureAtItsSize) {
    const std::vector<PictureBounds> bounds = {{1920, 1080}, {320, 200}, {400, 260}, {2000, 300}};
    const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";
    for (const char* example : {"small-13102", "first-fit-12233", "two-digit-ids",
                                "empty-file-2022200", "empty-owner-021", "several-lines"}) {
        for (const PictureBounds& bound : bounds) {
            SCOPED_TRACE(std::string(example) + " in " + std::to_string(bound.width) + "x" +
                         std::to_string(bound.height));
            expectPlotIsBareBothWays(readFile(examples / example / "test"), bound);
        }
    }
    // The fixed seed repeats the same sequence of random numbers on each run, so a failing map can
    // be met again.
    std::mt19937_64 random(32);
    for (int run = 0; run < 40; ++run) {
        const std::string map = randomMap(random, run % 4 == 0 ? 1500 : 60);
        SCOPED_TRACE("map " + testing::PrintToString(map));
        // There are four bounds and the larger argument comes every fourth run, so 1500 goes with
        // 1920x1080 and 60 with the other three.
        expectPlotIsBareBothWays(map, bounds[static_cast<std::size_t>(run) % bounds.size()]);
        // Failures inside the helper do not end this test, so the loop stops here and the last
        // trace names the map at fault.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(Labels, SmallTracesAreMagnifiedAndLargeOnesScaled) {
    struct Case {
        std::int64_t cells;
        std::int64_t lines;
        PictureBounds bounds;
        std::int64_t magnification;
    };
    // The 13102 example: 7 cells and 8 lines, 16 times; 40 x 400 and
    // 100 x 12 cells by lines fit about twice and four times; a trace
    // larger than the room is scaled down.
    const std::vector<Case> cases = {{7, 8, {1920, 1080}, 16},
                                     {40, 400, {1920, 1000}, 2},
                                     {100, 12, {520, 600}, 4},
                                     {5000, 30, {1920, 1080}, 1},
                                     {30, 5000, {1920, 1080}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " x " + std::to_string(c.lines));
        const std::optional<MarginLayout> layout =
            layOutMargins({"t", c.cells, c.lines, 3}, c.bounds.width, c.bounds.height);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->magnification, c.magnification);
        // Magnified, the plot has a column for each cell, 7 in the first case; scaled down, 5000
        // cells share as many columns as the plot is wide.
        EXPECT_EQ(layout->plotColumns, std::min(c.cells, layout->plot.width));
        EXPECT_EQ(layout->plotRows, std::min(c.lines, layout->plot.height));
        EXPECT_LE(layout->width, c.bounds.width);
        EXPECT_LE(layout->height, c.bounds.height);
    }
    // One pixel short in either direction is refused, however much room the other has; 320x200 is
    // accepted in the plot area test above.
    EXPECT_FALSE(layOutMargins({"t", 7, 8, 3}, 319, 1000));
    EXPECT_FALSE(layOutMargins({"t", 7, 8, 3}, 1000, 199));
}

// Through the program: the Plot area chunk says where the bare picture is,
// from a trace and from a map; too small a bound draws the bare picture
// and says so once.
TEST(Labels, TheProgramSaysWhereThePlotAreaIs) {
    const fs::path example = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples" / "first-fit-12233";
    const ScratchDir dir;
    // The commands are joined by &&, so the first failure skips the rest and its status is what
    // gets written. Error output is kept from the 300 pixel wide labelled run alone, which is why
    // the message can be compared whole.
    const ProgramRun run = runScript(
        dir.path, "cp '" + (example / "test").string() +
                      "' test && \"$BIN\" >trace && \"$LABELLED\" -o trace.png trace && "
                      "\"$LABELLED\" --map --width 600 --height 250 -o map.png test && "
                      "\"$LABELLED\" --map --width 300 --height 250 -o small.png test 2>\"$ERR\" &&"
                      " \"$PICTURE\" --map --width 300 --height 250 -o bare.png test && "
                      "\"$PICTURE\" -o one.png trace; echo $? >\"$STATUS\"");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "diskcompact-picture: a picture of 300x250: too small for labels; drawn bare\n");
    // The files must agree byte for byte, not just in their pixels, so the fallback adds nothing
    // of its own to the picture.
    EXPECT_EQ(readFile(dir.path / "small.png"), readFile(dir.path / "bare.png"));
    const DecodedPng bare = readPng(dir.path / "one.png");
    ASSERT_TRUE(bare.ok);
    for (const char* name : {"trace.png", "map.png"}) {
        SCOPED_TRACE(name);
        const DecodedPng png = readPng(dir.path / name);
        ASSERT_TRUE(png.ok);
        // A missing chunk becomes an empty text, which fails the parse below with a message
        // instead of throwing.
        const std::string plotArea = png.texts.count("Plot area") ? png.texts.at("Plot area") : "";
        std::istringstream area(plotArea);
        std::int64_t x = 0, y = 0, width = 0, height = 0;
        char comma = 0;
        // Reads four numbers with one character between them, such as 10,20,300,200: left, top,
        // width, height.
        ASSERT_TRUE(area >> x >> comma >> y >> comma >> width >> comma >> height) << plotArea;
        ASSERT_EQ(width % bare.width, 0);
        // Worked out for each picture, since the trace is drawn at the default size and the map
        // within 600x250, and both are held against the same bare picture.
        const std::int64_t k = width / bare.width;
        EXPECT_GT(k, 1);
        ASSERT_EQ(height, bare.height * k);
        // The area must lie inside the picture before its pixels are read.
        ASSERT_LE(x + width, png.width);
        ASSERT_LE(y + height, png.height);
        for (std::int64_t row = 0; row < height; ++row) {
            for (std::int64_t column = 0; column < width; ++column) {
                ASSERT_EQ(png.pixel(x + column, y + row), bare.pixel(column / k, row / k))
                    << column << "," << row;
            }
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
