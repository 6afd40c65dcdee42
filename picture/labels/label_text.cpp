// Text drawn by FreeType in the built-in font.

#include "label_text.hpp"

#include "font_data.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <new>
#include <unordered_map>

namespace diskcompact::picture {

namespace {

// The one face, opened from the built-in bytes on first use; it lives as
// long as the process.
FT_Face face(int pixelSize) {
    static const FT_Face opened = [] {
        FT_Library library = nullptr;
        FT_Face made = nullptr;
        if (FT_Init_FreeType(&library) != 0 ||
            FT_New_Memory_Face(library, fontData.data(), static_cast<FT_Long>(fontData.size()), 0,
                               &made) != 0) {
            throw std::bad_alloc();  // the built-in font is whole: only memory can fail
        }
        return made;
    }();
    // A change of size runs the font's hinting program again.
    static int sized = 0;
    if (pixelSize != sized) {
        FT_Set_Pixel_Sizes(opened, 0, static_cast<FT_UInt>(pixelSize));
        sized = pixelSize;
    }
    return opened;
}

// The next code point of UTF-8 text; a byte that starts no well-formed
// sequence stands for U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    const int more = lead >= 0xf0 && lead < 0xf5 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc2 ? 1 : -1;
    if (more < 0 || at + static_cast<std::size_t>(more) > text.size()) {
        return 0xfffd;
    }
    char32_t point = lead & (0x3fu >> more);
    for (int i = 0; i < more; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xc0) != 0x80) {
            return 0xfffd;
        }
        point = (point << 6) | (next & 0x3fu);
    }
    at += static_cast<std::size_t>(more);
    return point;
}

std::int64_t pixels(FT_Pos position) { return (position + 32) >> 6; }

// A character's glyph as FreeType renders it, and how far it moves the pen.
struct Glyph {
    std::int64_t advance = 0;
    std::int64_t left = 0;  // from the pen to the bitmap's left edge
    std::int64_t top = 0;   // from the baseline up to the bitmap's top row
    std::int64_t width = 0;
    std::int64_t rows = 0;
    std::vector<std::uint8_t> coverage;  // width x rows
};

// Labels draw the same few characters over and over, and ticks are fitted
// by measuring many labels: each glyph is loaded and rendered once.
const Glyph& glyphOf(char32_t point, int pixelSize) {
    static std::unordered_map<std::uint64_t, Glyph> glyphs;
    const std::uint64_t key = (std::uint64_t{static_cast<unsigned>(pixelSize)} << 32) | point;
    if (const auto found = glyphs.find(key); found != glyphs.end()) {
        return found->second;
    }
    const FT_Face font = face(pixelSize);
    Glyph glyph;
    if (FT_Load_Glyph(font, FT_Get_Char_Index(font, point), FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = font->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.advance = pixels(slot->advance.x);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = bitmap.width;
        glyph.rows = bitmap.rows;
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width * glyph.rows));
        for (std::int64_t row = 0; row < glyph.rows; ++row) {
            std::copy_n(bitmap.buffer + row * bitmap.pitch, glyph.width,
                        glyph.coverage.begin() + row * glyph.width);
        }
    }
    return glyphs.emplace(key, std::move(glyph)).first->second;
}

}  // namespace

std::int64_t textWidth(std::string_view text, int pixelSize) {
    std::int64_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        width += glyphOf(nextCodePoint(text, at), pixelSize).advance;
    }
    return width;
}

std::int64_t lineHeight(int pixelSize) {
    const FT_Face font = face(pixelSize);
    return pixels(font->size->metrics.ascender) - pixels(font->size->metrics.descender);
}

TextMask drawText(std::string_view text, int pixelSize) {
    TextMask mask;
    mask.width = textWidth(text, pixelSize);
    mask.height = lineHeight(pixelSize);
    mask.baseline = pixels(face(pixelSize)->size->metrics.ascender);
    mask.coverage.assign(static_cast<std::size_t>(mask.width * mask.height), 0);
    std::int64_t pen = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Glyph& glyph = glyphOf(nextCodePoint(text, at), pixelSize);
        for (std::int64_t row = 0; row < glyph.rows; ++row) {
            const std::int64_t y = mask.baseline - glyph.top + row;
            for (std::int64_t column = 0; column < glyph.width; ++column) {
                const std::int64_t x = pen + glyph.left + column;
                if (y < 0 || y >= mask.height || x < 0 || x >= mask.width) {
                    continue;
                }
                const std::uint8_t value =
                    glyph.coverage[static_cast<std::size_t>(row * glyph.width + column)];
                std::uint8_t& pixel = mask.coverage[static_cast<std::size_t>(y * mask.width + x)];
                pixel = std::max(pixel, value);
            }
        }
        pen += glyph.advance;
    }
    return mask;
}

}  // namespace diskcompact::picture
