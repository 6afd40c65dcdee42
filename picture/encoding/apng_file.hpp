#pragma once

// Writes an animation as an APNG file, frame by frame as they are made: an
// 8-bit RGB PNG whose image is the first frame, so that a viewer without
// animation shows that, with the animation's chunks (acTL, fcTL, fdAT)
// written as plain chunks, each with its sequence number and checksum.

#include "png_file.hpp"  // PngText

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace diskcompact::picture {

// The rectangle of the image a frame covers.
struct FrameArea {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Drawn over the image (APNG_BLEND_OP_OVER), where a pixel of the
    // stream's key leaves the image as it was, rather than in its place.
    bool over = false;
};

using KeyColour = std::array<std::uint8_t, 3>;

// How long the first and the last frame are shown, in seconds.
struct FrameHolds {
    std::int64_t first = 1;
    std::int64_t last = 1;
};

struct ApngStream {
    std::FILE* out = nullptr;
    std::int64_t fps = 1;
    FrameHolds holds;
    std::int64_t frames = 0;  // in the whole animation
    std::int64_t written = 0;
    std::uint32_t sequence = 0;
    // The one colour that is transparent, in every frame, the first
    // included (a tRNS chunk); set before the first frame, if at all.
    std::optional<KeyColour> key;
    int error = 0;  // errno of the first failed write, 0 while none failed
};

// Writes the signature, the header, the texts and how many frames follow.
// The first and the last frame are held as `holds` says, every frame
// between lasts 1 / fps seconds; the animation plays forever.
void startApng(ApngStream& stream, std::FILE* out, std::int64_t width, std::int64_t height,
               std::int64_t frames, std::int64_t fps, FrameHolds holds,
               std::span<const PngText> texts);

// The next frame, its data as a PNG's image data holds it (filtered rows in
// one zlib stream); the first is the whole image.
void putFrame(ApngStream& stream, const FrameArea& area, std::span<const std::uint8_t> data);

// Ends the file and flushes it; errno of the first failed write, or 0.
[[nodiscard]] int finishApng(ApngStream& stream);

}  // namespace diskcompact::picture
