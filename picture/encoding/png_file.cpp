// Writes a picture as a streamed 8-bit RGB PNG through libpng.

#include "png_file.hpp"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace diskcompact::picture {

namespace {

// libpng must not get control back from its error handler, so this saves the cause in the stream's
// PngFailure and jumps to the setjmp armed last, in writeHeader or writeChunks. That frame must
// still be running when libpng fails.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    // Read first, since formatting the message may change errno.
    failure->error = errno;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// IDAT chunks of at most this many bytes each.
constexpr std::size_t idatChunk = std::size_t{1} << 20;

png_structp pngOf(const PngStream& stream) { return static_cast<png_structp>(stream.png); }

png_infop infoOf(const PngStream& stream) { return static_cast<png_infop>(stream.info); }

// Everything the frames below hold is plain, so a longjmp back into them
// skips no destructor. libpng writes the signature, the header and the
// texts, and each chunk with its checksum; the image data comes compressed
// (row_deflate), and so the closing chunk is written here too rather than
// by png_write_end.
bool writeHeader(PngStream& stream, std::int64_t width, std::int64_t height, png_textp texts,
                 int textCount) {
    png_structp png = pngOf(stream);
    png_infop info = infoOf(stream);
    // setjmp may stand only in a statement of its own or a plain comparison.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, stream.out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    return true;
}

// Cuts the bytes into chunks of idatChunk, the last one shorter: 2.5 MiB gives chunks of 1, 1 and
// 0.5 MiB. A size of 0 still writes one empty chunk, which is how IEND is made.
bool writeChunks(PngStream& stream, const char* type, const std::uint8_t* bytes, std::size_t size) {
    png_structp png = pngOf(stream);
    // Armed anew on each call: the place an earlier call left in png has returned, and jumping
    // there would be undefined.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const auto* const name = reinterpret_cast<png_const_bytep>(type);
    if (size == 0) {
        png_write_chunk(png, name, nullptr, 0);
    }
    for (std::size_t at = 0; at < size; at += idatChunk) {
        png_write_chunk(png, name, bytes + at, std::min(idatChunk, size - at));
    }
    return true;
}

// Tells a failed file from a failure within libpng: only when the FILE has its error flag set does
// errno count, with EIO if none was recorded. Otherwise error stays 0 and the message is the
// reason. Returns false so that callers can return it directly.
bool noteFailure(PngStream& stream) {
    stream.result.error =
        std::ferror(stream.out) ? (stream.failure.error != 0 ? stream.failure.error : EIO) : 0;
    stream.result.reason = stream.failure.message;
    return false;
}

bool usable(const PngStream& stream) {
    return stream.png != nullptr && stream.started && !failed(stream.result);
}

}  // namespace

PngStream::~PngStream() {
    png_structp writer = pngOf(*this);
    png_infop header = infoOf(*this);
    if (writer != nullptr) {
        png_destroy_write_struct(&writer, &header);
    }
}

bool startPng(PngStream& stream, std::FILE* out, std::int64_t width, std::int64_t height,
              std::span<const PngText> texts) {
    stream.out = out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &stream.failure, onPngError, onPngWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // Stored before the check, so that the destructor frees png even when info could not be made.
    stream.png = png;
    stream.info = info;
    if (info == nullptr) {
        stream.result.reason = "out of memory";
        return false;
    }
    // Held in this frame, not in writeHeader's, so that a longjmp there leaves the vector to be
    // destroyed as usual.
    std::vector<png_text> pngTexts(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        pngTexts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        pngTexts[i].key = const_cast<char*>(texts[i].key.c_str());
        pngTexts[i].text = const_cast<char*>(texts[i].value.c_str());
        pngTexts[i].text_length = texts[i].value.size();
    }
    // Cleared so that onPngError does not pick up a value left by some earlier call.
    errno = 0;
    if (!writeHeader(stream, width, height, pngTexts.data(), static_cast<int>(pngTexts.size()))) {
        return noteFailure(stream);
    }
    stream.started = true;
    return true;
}

bool writeImageData(PngStream& stream, std::span<const std::uint8_t> bytes) {
    if (!usable(stream)) {
        return false;
    }
    std::vector<std::uint8_t>& pending = stream.pending;
    if (!pending.empty()) {
        // With 1,000,000 bytes pending and 100,000 coming, 48,576 fill the chunk of 1,048,576,
        // which is written, and the other 51,424 go on to the code below.
        const std::span<const std::uint8_t> topUp =
            bytes.first(std::min(idatChunk - pending.size(), bytes.size()));
        pending.insert(pending.end(), topUp.begin(), topUp.end());
        bytes = bytes.subspan(topUp.size());
        if (pending.size() < idatChunk) {
            return true;
        }
        errno = 0;
        if (!writeChunks(stream, "IDAT", pending.data(), pending.size())) {
            return noteFailure(stream);
        }
        pending.clear();
    }
    // Whole chunks are written straight from the caller's bytes; only the remainder is copied.
    // Pending is empty here, and afterwards holds less than one chunk.
    const std::size_t whole = bytes.size() - bytes.size() % idatChunk;
    errno = 0;
    if (whole != 0 && !writeChunks(stream, "IDAT", bytes.data(), whole)) {
        return noteFailure(stream);
    }
    pending.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
    return true;
}

bool finishPng(PngStream& stream) {
    if (!usable(stream)) {
        return false;
    }
    errno = 0;
    if (!stream.pending.empty() &&
        !writeChunks(stream, "IDAT", stream.pending.data(), stream.pending.size())) {
        return noteFailure(stream);
    }
    stream.pending.clear();
    if (!writeChunks(stream, "IEND", nullptr, 0)) {
        return noteFailure(stream);
    }
    // Bytes still in the FILE's buffer may fail only now, outside libpng, so errno is taken here
    // directly.
    if (std::fflush(stream.out) != 0) {
        stream.result.error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

Failure streamFailure(const PngStream& stream, const std::string& what) {
    const Failure& result = stream.result;
    return {result.error, what, result.error != 0 ? std::string() : result.reason};
}

// Each step runs only if the one before succeeded. The result of finishPng can be dropped because
// a failure is also kept in stream.result, which is what the caller gets.
Failure writePng(std::FILE* out, const Picture& picture, std::span<const PngText> texts) {
    PngStream stream;
    if (startPng(stream, out, picture.width, picture.height, texts) &&
        writeImageData(stream, picture.imageData)) {
        [[maybe_unused]] const bool finished = finishPng(stream);
    }
    return stream.result;
}

}  // namespace diskcompact::picture
