// Tests of drawing a trace: which lines and cells a picture shows, and how it blends them.

#include "drawing.hpp"
#include "colour_map.hpp"
#include "png_read.hpp"
#include "record_lines.hpp"

#include <gtest/gtest.h>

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

}  // namespace

}  // namespace diskcompact::picture
