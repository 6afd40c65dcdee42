// FreeType's glyphs for a line of text, drawn one after the other.

#include "font_glyphs.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace diskcompact::picture {

namespace {

// The code points of UTF-8 text.
std::vector<FT_ULong> codePoints(const std::string& text) {
    std::vector<FT_ULong> points;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length, and the mask keeps its payload bits. For the bytes c3 a9
        // the length is 2, the lead gives 3, and 3 << 6 | 0x29 is 233.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        FT_ULong point = length == 1 ? lead : lead & (0x7fU >> length);
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
            point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3fU);
        }
        points.push_back(point);
        at += length;
    }
    return points;
}

// Undoes the sRGB curve, giving 0 for black and 1 for white.
double linear(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

int Glyphs::at(std::int64_t x, std::int64_t y) const {
    // A row outside the line throws, while a column past the width reads as blank.
    const std::vector<int>& row = coverage.at(static_cast<std::size_t>(y));
    return x < width ? row.at(static_cast<std::size_t>(x)) : 0;
}

// Moves a pen along the baseline by each glyph's rounded advance, glyphs.width being the pen's
// place until it ends as the line's width.
Glyphs freeTypeGlyphs(const std::string& text, int size) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, DISKCOMPACT_FONT, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    // FreeType measures in 64ths of a pixel; this rounds to the nearest, halves upwards, so 96
    // gives 2 and -96 gives -1.
    const auto round = [](FT_Pos value) {
        return static_cast<std::int64_t>(std::floor((value + 32) / 64.0));
    };
    Glyphs glyphs;
    glyphs.baseline = round(face->size->metrics.ascender);
    // The descender is negative below the baseline, so subtracting it adds those rows.
    const std::int64_t height = glyphs.baseline - round(face->size->metrics.descender);
    const std::vector<FT_ULong> points = codePoints(text);
    glyphs.coverage.assign(static_cast<std::size_t>(height),
                           std::vector<int>(points.size() * static_cast<std::size_t>(size) + 8));
    for (const FT_ULong point : points) {
        EXPECT_EQ(FT_Load_Char(face, point, FT_LOAD_RENDER), 0);
        const FT_GlyphSlot slot = face->glyph;
        for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
            for (unsigned column = 0; column < slot->bitmap.width; ++column) {
                // bitmap_top counts rows upwards from the baseline: with a baseline of 15 and a
                // top of 11, the bitmap starts in row 4.
                const std::int64_t y = glyphs.baseline - slot->bitmap_top + row;
                const std::int64_t x = glyphs.width + slot->bitmap_left + column;
                int& at =
                    glyphs.coverage.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x));
                // Neighbouring glyphs may share a pixel, and the stronger coverage stays.
                at = std::max<int>(at, slot->bitmap.buffer[row * slot->bitmap.pitch + column]);
            }
        }
        glyphs.width += round(slot->advance.x);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return glyphs;
}

// Reads red alone, which is enough for grey ink on white: 255 gives 0 and 34 gives 255.
double inkCoverage(Rgb pixel) { return (1 - linear(pixel.red)) / (1 - linear(34)) * 255; }

}  // namespace diskcompact::picture
