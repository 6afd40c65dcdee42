// Tests of drawing a trace: which lines and cells a picture shows, and how it blends them.

#include "drawing.hpp"
#include "colour_map.hpp"
#include "png_read.hpp"
#include "processors.hpp"
#include "record_lines.hpp"
#include "scratch.hpp"
#include "trace_input.hpp"
#include "trace_turns.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

TEST(Drawing, PicksEvenlySpreadLinesAndCoversEveryCellOnce) {
    // 11 lines on 4 rows: the first row is the layout, the last the final list.
    EXPECT_EQ(lineOfRow(0, 4, 11), 0);
    EXPECT_EQ(lineOfRow(1, 4, 11), 3);
    EXPECT_EQ(lineOfRow(2, 4, 11), 6);
    EXPECT_EQ(lineOfRow(3, 4, 11), 10);
    EXPECT_EQ(lineOfRow(0, 1, 7), 0);
    for (const std::int64_t cells : {7, 100, 1921, 999983}) {
        for (const std::int64_t columns : {1, 3, 7}) {
            EXPECT_EQ(firstCellOfColumn(0, columns, cells), 0);
            EXPECT_EQ(firstCellOfColumn(columns, columns, cells), cells);
            for (std::int64_t column = 0; column < columns; ++column) {
                EXPECT_LT(firstCellOfColumn(column, columns, cells),
                          firstCellOfColumn(column + 1, columns, cells));
            }
        }
    }
}

TEST(Drawing, ScalesToTheBoundsOnlyWhereTheTraceIsLarger) {
    const Picture wide = sizePicture(5000, 30, {1920, 1080});
    EXPECT_EQ(wide.width, 1920);
    EXPECT_EQ(wide.height, 30);
    const Picture small = sizePicture(11, 12, {1920, 1080});
    EXPECT_EQ(small.width, 11);
    EXPECT_EQ(small.height, 12);
}

TEST(Drawing, AScaledRowShowsItsLineAndAColumnBlendsItsCells) {
    // Line k holds file k in its first two cells; 5 lines on 3 rows show
    // lines 0, 2 and 4, and 6 cells in 3 columns pair them up.
    std::vector<std::string> lines;
    for (int k = 0; k < 5; ++k) {
        lines.push_back("[" + std::to_string(k) + " " + std::to_string(k) + " . . 4 4]");
    }
    const DecodedPng picture = readPicture(drawPicture(traceSource(record(lines)), {3, 3}));
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 3);
    for (std::int64_t row = 0; row < 3; ++row) {
        EXPECT_EQ(picture.pixel(0, row), fileColour(2 * row, 4));
        EXPECT_EQ(picture.pixel(1, row), freeColour);
        EXPECT_EQ(picture.pixel(2, row), fileColour(4, 4));
    }
}

TEST(Drawing, BlendsInProportionToTheCells) {
    const auto blend = [](const std::string& line) {
        return readPicture(drawPicture(traceSource(record({line})), {1, 1})).pixel(0, 0);
    };
    const Rgb file = fileColour(0, 0);
    const Rgb oneQuarter = blend("[0 . . .]");
    const Rgb half = blend("[0 0 . .]");
    const Rgb threeQuarters = blend("[0 0 0 .]");
    EXPECT_LT(distance(file, threeQuarters), distance(file, half));
    EXPECT_LT(distance(file, half), distance(file, oneQuarter));
    EXPECT_LT(distance(freeColour, oneQuarter), distance(freeColour, half));
    // In linear light a half-and-half mix is brighter than the mean of the
    // two sRGB values.
    EXPECT_GT(half.green, (file.green + freeColour.green) / 2);
}

// Lines of `cells` cells of which each changes up to three (a third of
// them none), IDs up to 60 and free cells.
std::vector<std::string> randomLines(std::size_t count, std::size_t cells) {
    std::mt19937_64 random(35);
    std::vector<std::int64_t> line(cells, freeCell);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t at = 0; at < count; ++at) {
        const std::uint64_t changes = at == 0 ? cells : random() % 4;
        for (std::uint64_t change = 0; change < changes; ++change) {
            const std::uint64_t id = random() % 62;
            line[random() % cells] = id == 61 ? freeCell : static_cast<std::int64_t>(id);
        }
        lines.push_back(cellListText(line));
    }
    return lines;
}

// One-cell lines, read from a file in turns by four threads, so that the
// record is made of appended parts: mostly a change a line, some lines
// alike.
TraceRecord oneCellRecord(std::size_t count) {
    const ScratchDir dir;
    const std::string name = (dir.path / "trace").string();
    {
        std::mt19937_64 random(21);
        std::ofstream out(name);
        for (std::size_t at = 0; at < count; ++at) {
            out << (random() % 7 == 0 ? "[5]\n" : at % 2 == 0 ? "[0]\n" : "[1]\n");
        }
    }
    TraceRecord record;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    TurnPlan plan;
    plan.threads = 4;
    Progress quiet;
    EXPECT_FALSE(failed(readTrace(fd, record, quiet, plan).failure));
    close(fd);
    return record;
}

// Drawn on several threads, the picture of a trace of more than a
// mebibyte's record is the one drawn on one thread (the same record without
// the marks that cut its changes into parts), at sizes whose rows fall
// anywhere among the parts: rows with no change between them, parts with
// no row of their own, every line a row.
TEST(Drawing, ATraceDrawnInPartsIsTheTraceDrawnOnOneThread) {
    if (usableProcessors() < 2) {
        GTEST_SKIP() << "one processor: every picture is drawn on one thread";
    }
    std::vector<TraceRecord> records;
    records.push_back(record(randomLines(200000, 40)));
    records.push_back(oneCellRecord(500000));
    const std::vector<PictureBounds> sizes = {{1920, 1080}, {7, 3},     {40, 2},
                                              {13, 65535},  {40, 1001}, {1, 9}};
    for (const TraceRecord& drawn : records) {
        SCOPED_TRACE(drawn.cells);
        ASSERT_GE(drawn.marks.size(), 2U);
        TraceRecord whole = drawn;
        whole.marks.clear();
        for (const PictureBounds& size : sizes) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            const Picture inParts = drawPicture(traceSource(drawn), size);
            const Picture onOne = drawPicture(traceSource(whole), size);
            EXPECT_EQ(inParts.height, std::min<std::int64_t>(size.height, drawn.lines));
            EXPECT_TRUE(inParts.imageData == onOne.imageData);
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
