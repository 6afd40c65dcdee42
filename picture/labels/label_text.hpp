#pragma once

// Text as the labels draw it: a line of UTF-8 in the built-in font at a
// size in pixels, measured, or drawn by FreeType into a mask of how much of
// each pixel the glyphs cover (anti-aliased, 0 to 255).

#include <cstdint>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

struct TextMask {
    std::int64_t width = 0;              // the pen's advance over the whole line
    std::int64_t height = 0;             // the font's line: its ascent and descent
    std::int64_t baseline = 0;           // rows from the top to the baseline
    std::vector<std::uint8_t> coverage;  // width x height, rows top to bottom

    std::uint8_t at(std::int64_t x, std::int64_t y) const {
        return coverage[static_cast<std::size_t>(y * width + x)];
    }
};

// The width the line takes and the height of the font's line, in pixels.
std::int64_t textWidth(std::string_view text, int pixelSize);
std::int64_t lineHeight(int pixelSize);

TextMask drawText(std::string_view text, int pixelSize);

}  // namespace diskcompact::picture
