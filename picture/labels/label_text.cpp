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
    FT_Set_Pixel_Sizes(opened, 0, static_cast<FT_UInt>(pixelSize));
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

// Calls use(glyph slot, pen) for each glyph of the line, rendered when
// render is set; returns the pen's end.
template <typename Use>
std::int64_t eachGlyph(std::string_view text, int pixelSize, bool render, Use use) {
    const FT_Face font = face(pixelSize);
    std::int64_t pen = 0;
    for (std::size_t at = 0; at < text.size();) {
        const FT_UInt glyph = FT_Get_Char_Index(font, nextCodePoint(text, at));
        if (FT_Load_Glyph(font, glyph, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) {
            continue;
        }
        use(font->glyph, pen);
        pen += pixels(font->glyph->advance.x);
    }
    return pen;
}

}  // namespace

std::int64_t textWidth(std::string_view text, int pixelSize) {
    // Ticks are fitted by measuring many labels of the same few digits:
    // each character's advance is loaded once.
    static std::unordered_map<std::uint64_t, std::int64_t> advances;
    std::int64_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t point = nextCodePoint(text, at);
        const std::uint64_t key = (std::uint64_t{static_cast<unsigned>(pixelSize)} << 32) | point;
        auto found = advances.find(key);
        if (found == advances.end()) {
            found = advances
                        .emplace(key, eachGlyph(text.substr(start, at - start), pixelSize, false,
                                                [](FT_GlyphSlot, std::int64_t) {}))
                        .first;
        }
        width += found->second;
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
    eachGlyph(text, pixelSize, true, [&](FT_GlyphSlot slot, std::int64_t pen) {
        const FT_Bitmap& bitmap = slot->bitmap;
        for (std::int64_t row = 0; row < bitmap.rows; ++row) {
            const std::int64_t y = mask.baseline - slot->bitmap_top + row;
            for (std::int64_t column = 0; column < bitmap.width; ++column) {
                const std::int64_t x = pen + slot->bitmap_left + column;
                if (y < 0 || y >= mask.height || x < 0 || x >= mask.width) {
                    continue;
                }
                const std::uint8_t value = bitmap.buffer[row * bitmap.pitch + column];
                std::uint8_t& pixel = mask.coverage[static_cast<std::size_t>(y * mask.width + x)];
                pixel = std::max(pixel, value);
            }
        }
    });
    return mask;
}

}  // namespace diskcompact::picture
