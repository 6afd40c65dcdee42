// Decodes an 8-bit RGB PNG with libpng, for the tests' checks of pictures.

#include "png_read.hpp"

#include "png_file.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <png.h>

namespace diskcompact::picture {

namespace {

// Plain data only between setjmp and a longjmp back.
bool decode(std::FILE* file, png_structp png, png_infop info, DecodedPng& out) {
    // libpng reports errors by jumping back here, so a damaged file ends as false and readPngFile
    // still frees the structures.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    // The identity transform leaves pixels as stored, so other colour types and depths are refused
    // below rather than converted.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        return false;
    }
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    // Rows are packed without padding: a 2 by 2 picture takes 12 bytes, and the pixel at column 1,
    // row 1 starts at byte 9.
    out.rgb.resize(static_cast<std::size_t>(out.width * out.height * 3));
    png_bytepp rows = png_get_rows(png, info);
    for (std::int64_t row = 0; row < out.height; ++row) {
        std::copy(rows[row], rows[row] + out.width * 3,
                  out.rgb.begin() + static_cast<std::ptrdiff_t>(row * out.width * 3));
    }
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        // When a key occurs twice, the later text replaces the earlier one.
        out.texts[texts[i].key] = texts[i].text;
    }
    return true;
}

DecodedPng readPngFile(std::FILE* file) {
    DecodedPng out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // decode sets the jump target, so it runs only when both structures exist; otherwise ok stays
    // false.
    out.ok = info != nullptr && decode(file, png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

}  // namespace

DecodedPng readPng(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    DecodedPng out = readPngFile(file);
    std::fclose(file);
    return out;
}

DecodedPng readPicture(const Picture& picture) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return {};
    }
    DecodedPng out;
    if (!failed(writePng(file, picture, {}))) {
        // Writing leaves the position at the end of the file, so reading must start over from the
        // front. After a failed write the result keeps ok false.
        std::rewind(file);
        out = readPngFile(file);
    }
    std::fclose(file);
    return out;
}

int distance(Rgb a, Rgb b) {
    // For (10, 20, 30) and (13, 18, 30) this gives 3 + 2 + 0 = 5; absolute values keep opposite
    // differences from cancelling out.
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

}  // namespace diskcompact::picture
