#pragma once

// The colours of a picture: files on the viridis colour map by ID, free
// cells in a neutral grey that the map never reaches, and blending in
// linear light so that a column of mixed cells looks as bright as its cells
// do together.

#include <array>
#include <cstddef>
#include <cstdint>

namespace diskcompact::picture {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A colour in linear light, 0 to linearOne per channel.
using LinearRgb = std::array<std::uint32_t, 3>;
inline constexpr std::uint32_t linearOne = 65535;

inline constexpr Rgb freeColour{214, 214, 214};
// The block map's blocks past the last cell, in its last row.
inline constexpr Rgb backgroundColour{255, 255, 255};

// A sum of colours in linear light, one channel each, modulo 2^64.
using LinearSum = std::array<std::uint64_t, 3>;

// File 0 is the dark end of the map, highestID the bright end.
Rgb fileColour(std::int64_t id, std::int64_t highestID);

// How many files after id surely have its colour (found from bounds of
// the colour map's slope, so it may say fewer than there are), for the
// colours of many files without computing each.
std::int64_t filesOfTheSameColour(std::int64_t id, std::int64_t highestID);

LinearRgb toLinear(Rgb colour);

// The colour whose linear value is nearest each channel's mean over count
// cells; toSrgb(toLinear(c), 1) is c.
Rgb toSrgb(const LinearSum& linearSum, std::uint64_t count);

// A change swaps a cell's colour for another, and the next change mostly
// swaps the same two: the last two colours asked for are kept. Each
// channel's darkest level among every colour it made is kept too.
struct RecentColours {
    std::int64_t highestID = -1;
    std::array<std::int64_t, 2> ids{-2, -2};  // no cell's
    std::array<LinearRgb, 2> colours{};
    Rgb darkest{255, 255, 255};
};

// A cell's colour (the file's, or freeColour for freeCell), kept as the
// newest of the recent two. Out of line, as it is asked only when the
// recent two have not the colour.
LinearRgb keepRecent(RecentColours& recent, std::int64_t cell);

inline LinearRgb recentColour(RecentColours& recent, std::int64_t cell) {
    for (std::size_t i = 0; i < recent.ids.size(); ++i) {
        if (recent.ids[i] == cell) {
            return recent.colours[i];
        }
    }
    return keepRecent(recent, cell);
}

// Adds the colour `times` times to the sum.
inline void addColour(LinearSum& sum, const LinearRgb& colour, std::uint64_t times) {
    for (std::size_t channel = 0; channel < sum.size(); ++channel) {
        sum[channel] += colour[channel] * times;
    }
}

// Swaps `times` of one colour in the sum for another.
inline void swapColour(LinearSum& sum, const LinearRgb& was, const LinearRgb& now,
                       std::uint64_t times) {
    for (std::size_t channel = 0; channel < sum.size(); ++channel) {
        sum[channel] = sum[channel] - was[channel] * times + now[channel] * times;
    }
}

}  // namespace diskcompact::picture
