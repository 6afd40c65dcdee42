// Tests of the colour map: viridis from dark violet to yellow, brightening, and linear light.

#include "colour_map.hpp"
#include "png_read.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace

}  // namespace diskcompact::picture
