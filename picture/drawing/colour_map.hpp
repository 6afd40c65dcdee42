#pragma once

// The colours of a picture: files on the viridis colour map by ID, free
// cells in a neutral grey that the map never reaches, and blending in
// linear light so that a column of mixed cells looks as bright as its cells
// do together.

#include <array>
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

// The block map's blocks past the last cell, in the last row.
inline constexpr Rgb backgroundColour{255, 255, 255};

// File 0 is the dark end of the map, highestID the bright end.
Rgb fileColour(std::int64_t id, std::int64_t highestID);

// How many files after id surely have its colour (found from bounds of
// the colour map's slope, so it may say fewer than there are), for the
// colours of many files without computing each.
std::int64_t filesOfTheSameColour(std::int64_t id, std::int64_t highestID);

LinearRgb toLinear(Rgb colour);

// The colour whose linear value is nearest each channel's mean over count
// cells; toSrgb(toLinear(c), 1) is c.
Rgb toSrgb(const std::array<std::uint64_t, 3>& linearSum, std::uint64_t count);

}  // namespace diskcompact::picture
