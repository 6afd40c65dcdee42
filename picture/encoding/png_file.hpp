#pragma once

// Writes a picture as an 8-bit RGB PNG with text chunks, through libpng,
// as a stream: the header and texts first, then the image data in pieces
// as they are compressed, then the end. libpng reports errors by longjmp;
// that is kept inside png_file.cpp, in frames that hold nothing to
// destroy, and comes out as a return value.

#include "failure.hpp"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace diskcompact::picture {

// A picture of width x height pixels.
struct Picture {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Rows top to bottom, three bytes a pixel, as a PNG's image data holds
    // them: each Up-filtered behind its filter byte, in one zlib stream.
    // Empty when the picture was drawn into a PNG stream.
    std::vector<std::uint8_t> imageData;
};

struct PngText {
    std::string key;
    std::string value;
};

struct PngFailure {
    char message[256] = {};
    int error = 0;
};

// Stays where it was made: libpng holds a pointer to its failure.
struct PngStream {
    std::FILE* out = nullptr;
    void* png = nullptr;   // png_structp
    void* info = nullptr;  // png_infop
    PngFailure failure;
    bool started = false;  // the header is written
    // The image data since the last whole chunk: chunks are cut at fixed
    // places in the stream, so that the file's bytes do not depend on the
    // pieces the stream came in, nor on when they were compressed.
    std::vector<std::uint8_t> pending;
    Failure result;  // the first failure, which ends the stream: errno, or libpng's words
    PngStream() = default;
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;
    ~PngStream();
};

// Writes the signature, the header of a picture of width x height and the
// texts; false when that failed, and then stream.result says why. Every
// later call on a failed stream does nothing and returns false.
[[nodiscard]] bool startPng(PngStream& stream, std::FILE* out, std::int64_t width,
                            std::int64_t height, std::span<const PngText> texts);

// The next bytes of the image data's zlib stream, as IDAT chunks. Throws
// std::bad_alloc.
[[nodiscard]] bool writeImageData(PngStream& stream, std::span<const std::uint8_t> bytes);

// Writes the image data's last chunk and the closing one, and flushes out,
// which stays open.
[[nodiscard]] bool finishPng(PngStream& stream);

// The stream's failure as a message names it: what failed is the file it
// wrote, `what`, and the reason libpng's words where there is no errno.
Failure streamFailure(const PngStream& stream, const std::string& what);

// The whole of a picture whose image data is held, written and flushed;
// out stays open.
Failure writePng(std::FILE* out, const Picture& picture, std::span<const PngText> texts);

}  // namespace diskcompact::picture
