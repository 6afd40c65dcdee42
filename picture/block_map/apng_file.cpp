// Writes the chunks of an APNG file into memory.

#include "apng_file.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <zlib.h>

namespace {

// Image data goes in chunks of at most this many bytes each.
constexpr std::size_t dataChunk = std::size_t{1} << 20;

constexpr std::uint8_t signature[] = {137, 80, 78, 71, 13, 10, 26, 10};

// Big-endian, as PNG wants: the shifts 24, 16, 8, 0 turn 258 into 0, 0, 1, 2. Bits above the low
// 32 are dropped.
void putU32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void putU16(std::vector<std::uint8_t>& out, std::uint64_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data and the checksum of type and data.
void putChunk(std::vector<std::uint8_t>& out, std::string_view type,
              std::span<const std::uint8_t> head, std::span<const std::uint8_t> data = {}) {
    // The length counts head and data together, but neither the type nor the checksum.
    putU32(out, head.size() + data.size());
    // Kept as an index because the inserts below may reallocate the buffer and leave a pointer
    // dangling.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
    const std::uint8_t* const checked = out.data() + typeAt;
    putU32(out, crc32(0, checked, static_cast<uInt>(out.size() - typeAt)));
}

// One counter serves both fcTL and fdAT chunks, so it must be advanced in the order they are
// written to the file.
struct Sequence {
    std::uint64_t next = 0;
};

void putFrameControl(std::vector<std::uint8_t>& out, Sequence& sequence, const EncodedFrame& frame,
                     bool last, std::int64_t fps) {
    std::vector<std::uint8_t> control;
    putU32(control, sequence.next++);
    putU32(control, static_cast<std::uint64_t>(frame.width));
    putU32(control, static_cast<std::uint64_t>(frame.height));
    putU32(control, static_cast<std::uint64_t>(frame.x));
    putU32(control, static_cast<std::uint64_t>(frame.y));
    // The delay is a fraction of a second, numerator then denominator: at 25 fps a frame lasts
    // 1/25, and the last one holdSeconds/1. A lone frame counts as the last.
    putU16(control, last ? static_cast<std::uint64_t>(holdSeconds) : 1);
    putU16(control, last ? 1 : static_cast<std::uint64_t>(fps));
    control.push_back(0);  // APNG_DISPOSE_OP_NONE
    control.push_back(0);  // APNG_BLEND_OP_SOURCE
    putChunk(out, "fcTL", control);
}

// A null sequence selects IDAT, which carries no number. Data of 2.5 MiB becomes chunks of 1, 1
// and 0.5 MiB; empty data writes no chunk at all.
void putImageData(std::vector<std::uint8_t>& out, Sequence* sequence,
                  std::span<const std::uint8_t> data) {
    for (std::size_t at = 0; at < data.size(); at += dataChunk) {
        const auto part = data.subspan(at, std::min(dataChunk, data.size() - at));
        if (sequence == nullptr) {
            putChunk(out, "IDAT", {}, part);
            continue;
        }
        std::vector<std::uint8_t> number;
        putU32(number, sequence->next++);
        putChunk(out, "fdAT", number, part);
    }
}

}  // namespace

std::vector<std::uint8_t> apngBytes(const Animation& animation,
                                    std::span<const AnimationText> texts) {
    // Only a reservation, so a low guess costs a reallocation and nothing else. A frame's fcTL
    // takes 38 bytes and the wrapping of one fdAT 16, which fit in the 64.
    std::size_t size = 1024;
    for (const EncodedFrame& frame : animation.frames) {
        size += frame.data.size() + 64;
    }
    std::vector<std::uint8_t> out(std::begin(signature), std::end(signature));
    out.reserve(size);
    std::vector<std::uint8_t> header;
    putU32(header, static_cast<std::uint64_t>(animation.width));
    putU32(header, static_cast<std::uint64_t>(animation.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
    putChunk(out, "IHDR", header);
    for (const AnimationText& text : texts) {
        std::vector<std::uint8_t> body(text.key.begin(), text.key.end());
        // The zero byte ends the key; the value runs to the chunk's end without a terminator.
        body.push_back(0);
        body.insert(body.end(), text.value.begin(), text.value.end());
        putChunk(out, "tEXt", body);
    }
    std::vector<std::uint8_t> control;
    // acTL has to come before the first IDAT for the file to be read as animated.
    putU32(control, animation.frames.size());
    putU32(control, 0);  // plays forever
    putChunk(out, "acTL", control);
    Sequence sequence;
    for (std::size_t f = 0; f < animation.frames.size(); ++f) {
        const EncodedFrame& frame = animation.frames[f];
        putFrameControl(out, sequence, frame, f + 1 == animation.frames.size(), animation.fps);
        // The first frame's fcTL precedes the IDAT, which makes the still image part of the
        // animation. Numbers then run 0 for that fcTL, 1 for the second frame's fcTL, 2 for its
        // first fdAT.
        putImageData(out, f == 0 ? nullptr : &sequence, frame.data);
    }
    putChunk(out, "IEND", {});
    return out;
}
