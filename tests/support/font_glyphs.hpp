#pragma once

// A line of text as FreeType draws it from the installed font file, glyph
// by glyph on one baseline, apart from the labels' own drawing, and the
// ink a labelled picture's pixel holds, for the tests to read text back.

#include "colour_map.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

struct Glyphs {
    std::int64_t width = 0;
    std::int64_t baseline = 0;
    std::vector<std::vector<int>> coverage;  // [row][column], 0 to 255

    int at(std::int64_t x, std::int64_t y) const;  // 0 beyond the line's width
};

// The UTF-8 text in DejaVu Sans at size pixels a line.
Glyphs freeTypeGlyphs(const std::string& text, int size);

// How much of the ink (34 grey) a pixel drawn over white holds, 0 to 255,
// found in linear light as the labels blend it.
double inkCoverage(Rgb pixel);

}  // namespace diskcompact::picture
