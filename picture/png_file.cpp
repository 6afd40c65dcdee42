#include "png_file.hpp"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

struct PngFailure {
    char message[256] = {};
    int error = 0;
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->error = errno;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// IDAT chunks of at most this many bytes each.
constexpr std::size_t idatChunk = std::size_t{1} << 20;

// Everything this frame holds is plain, so a longjmp back into it skips no
// destructor; the image data and texts are owned by the caller. libpng
// writes the signature, the header and the texts, and each chunk with its
// checksum; the image data comes compressed (scanline_deflate), and so the
// closing chunk is written here too rather than by png_write_end.
bool writeChunks(std::FILE* out, const Picture& picture, png_textp texts, int textCount,
                 PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // setjmp may stand only in a statement of its own or a plain comparison.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    const std::vector<std::uint8_t>& imageData = picture.imageData;
    for (std::size_t at = 0; at < imageData.size(); at += idatChunk) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), imageData.data() + at,
                        std::min(idatChunk, imageData.size() - at));
    }
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_write_flush(png);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

PngResult writePng(std::FILE* out, const Picture& picture, std::span<const PngText> texts) {
    std::vector<png_text> pngTexts(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        pngTexts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        pngTexts[i].key = const_cast<char*>(texts[i].key.c_str());
        pngTexts[i].text = const_cast<char*>(texts[i].value.c_str());
        pngTexts[i].text_length = texts[i].value.size();
    }
    PngFailure failure;
    PngResult result;
    errno = 0;
    const bool written =
        writeChunks(out, picture, pngTexts.data(), static_cast<int>(pngTexts.size()), failure);
    if (!written) {
        result.error = std::ferror(out) ? (failure.error != 0 ? failure.error : EIO) : 0;
        result.message = failure.message;
        return result;
    }
    if (std::fflush(out) != 0) {
        result.error = errno;
        return result;
    }
    result.written = true;
    return result;
}
