// Tests of the colour map: viridis from dark violet to yellow, brightening, and linear light.

#include "colour_map.hpp"
#include "png_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace diskcompact::picture {

namespace {

double lightness(Rgb colour) {
    const auto linear = toLinear(colour);
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

TEST(ColourMap, RunsFromDarkVioletToYellowAndBrightensThroughout) {
    const Rgb low = fileColour(0, 255);
    const Rgb high = fileColour(255, 255);
    EXPECT_LE(distance(low, Rgb{0x44, 0x01, 0x54}), 12);
    EXPECT_LE(distance(high, Rgb{0xfd, 0xe7, 0x25}), 12);
    for (std::int64_t id = 0; id <= 255; ++id) {
        EXPECT_NE(fileColour(id, 255), freeColour);
    }
    // Within a step of 1/255 the 8-bit colours may not brighten.
    for (std::int64_t id = 8; id <= 255; id += 8) {
        EXPECT_GT(lightness(fileColour(id, 255)), lightness(fileColour(id - 8, 255))) << id;
    }
    EXPECT_EQ(fileColour(7, 7), high);
}

TEST(ColourMap, TurnsLinearLightBackIntoTheSameColour) {
    for (int level = 0; level < 256; ++level) {
        const auto byte = static_cast<std::uint8_t>(level);
        const LinearRgb linear = toLinear({byte, byte, byte});
        EXPECT_EQ(toSrgb({linear[0], linear[1], linear[2]}, 1), (Rgb{byte, byte, byte}));
        EXPECT_EQ(toSrgb({5 * linear[0], 5 * linear[1], 5 * linear[2]}, 5),
                  (Rgb{byte, byte, byte}));
    }
}

// The files it says share a colour do, and it lets a dense run of files
// be coloured from a small part of their colours.
TEST(ColourMap, FilesOfTheSameColourShareIt) {
    for (const std::int64_t highestID :
         std::vector<std::int64_t>{0, 1, 7, 255, 1000, 99991, 5000000, 2147483646}) {
        SCOPED_TRACE(highestID);
        std::int64_t computed = 0;
        const std::int64_t stride = std::max<std::int64_t>(1, highestID / 20000);
        for (std::int64_t id = 0; id <= highestID; id += stride) {
            const std::int64_t same = filesOfTheSameColour(id, highestID);
            ASSERT_GE(same, 0);
            ASSERT_LE(id + same, highestID);
            const Rgb colour = fileColour(id, highestID);
            // Every file of a short span, and of a long one its ends and a
            // spread between.
            const std::int64_t step = std::max<std::int64_t>(1, same / 4096);
            for (std::int64_t next = id + 1; next <= id + same;
                 next += next - id < 64 || id + same - next < 64 ? 1 : step) {
                ASSERT_EQ(fileColour(next, highestID), colour) << id << " + " << next - id;
            }
        }
        for (std::int64_t id = 0; id <= std::min<std::int64_t>(highestID, 5000000);
             id += 1 + filesOfTheSameColour(id, highestID)) {
            ++computed;
        }
        if (highestID == 5000000) {
            EXPECT_LT(computed, highestID / 4);
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
