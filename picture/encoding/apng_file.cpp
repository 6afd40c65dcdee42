// Writes the chunks of an APNG file as its frames come.

#include "apng_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Image data goes in chunks of at most this many bytes each.
constexpr std::size_t dataChunk = std::size_t{1} << 20;

constexpr std::uint8_t signature[] = {137, 80, 78, 71, 13, 10, 26, 10};

// 8-bit RGB, deflate, the standard filters, no interlace.
constexpr std::uint8_t headerTail[] = {8, 2, 0, 0, 0};

void putU32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void putU16(std::vector<std::uint8_t>& out, std::uint64_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putBytes(ApngStream& stream, std::span<const std::uint8_t> bytes) {
    if (stream.error == 0 && !bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), stream.out) != bytes.size()) {
        stream.error = errno != 0 ? errno : EIO;
    }
}

// Length, type, head and data, and the checksum of all but the length.
void putChunk(ApngStream& stream, std::string_view type, std::span<const std::uint8_t> head,
              std::span<const std::uint8_t> data = {}) {
    std::vector<std::uint8_t> start;
    // Sized at once: grown byte by byte, GCC 12 for aarch64 warns of an
    // overflow that cannot happen (-Wstringop-overflow).
    start.reserve(8 + head.size());
    putU32(start, head.size() + data.size());
    start.insert(start.end(), type.begin(), type.end());
    start.insert(start.end(), head.begin(), head.end());
    uLong crc = crc32(0, start.data() + 4, static_cast<uInt>(start.size() - 4));
    if (!data.empty()) {  // crc32 of no buffer is the checksum's start, 0
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    }
    putBytes(stream, start);
    putBytes(stream, data);
    std::vector<std::uint8_t> end;
    putU32(end, crc);
    putBytes(stream, end);
}

// The delay as a fraction of a second.
std::array<std::uint64_t, 2> delayOf(const ApngStream& stream) {
    if (stream.written + 1 == stream.frames) {
        return {static_cast<std::uint64_t>(stream.holds.last), 1};
    }
    if (stream.written == 0) {
        return {static_cast<std::uint64_t>(stream.holds.first), 1};
    }
    return {1, static_cast<std::uint64_t>(stream.fps)};
}

void putFrameControl(ApngStream& stream, const FrameArea& frame) {
    const std::array<std::uint64_t, 2> delay = delayOf(stream);
    std::vector<std::uint8_t> control;
    putU32(control, stream.sequence++);
    putU32(control, static_cast<std::uint64_t>(frame.width));
    putU32(control, static_cast<std::uint64_t>(frame.height));
    putU32(control, static_cast<std::uint64_t>(frame.x));
    putU32(control, static_cast<std::uint64_t>(frame.y));
    putU16(control, delay[0]);
    putU16(control, delay[1]);
    control.push_back(0);                   // APNG_DISPOSE_OP_NONE
    control.push_back(frame.over ? 1 : 0);  // APNG_BLEND_OP_OVER, or _SOURCE
    putChunk(stream, "fcTL", control);
}

// The key as an RGB image's tRNS chunk: each channel in 16 bits.
void putKey(ApngStream& stream, const KeyColour& key) {
    std::vector<std::uint8_t> body;
    for (const std::uint8_t level : key) {
        putU16(body, level);
    }
    putChunk(stream, "tRNS", body);
}

}  // namespace

void startApng(ApngStream& stream, std::FILE* out, std::int64_t width, std::int64_t height,
               std::int64_t frames, std::int64_t fps, FrameHolds holds,
               std::span<const PngText> texts) {
    stream = {};
    stream.out = out;
    stream.frames = frames;
    stream.fps = fps;
    stream.holds = holds;
    errno = 0;
    putBytes(stream, signature);
    std::vector<std::uint8_t> header;
    putU32(header, static_cast<std::uint64_t>(width));
    putU32(header, static_cast<std::uint64_t>(height));
    header.insert(header.end(), std::begin(headerTail), std::end(headerTail));
    putChunk(stream, "IHDR", header);
    for (const PngText& text : texts) {
        std::vector<std::uint8_t> body(text.key.begin(), text.key.end());
        body.push_back(0);
        body.insert(body.end(), text.value.begin(), text.value.end());
        putChunk(stream, "tEXt", body);
    }
    std::vector<std::uint8_t> control;
    putU32(control, static_cast<std::uint64_t>(frames));
    putU32(control, 0);  // plays forever
    putChunk(stream, "acTL", control);
}

void putFrame(ApngStream& stream, const FrameArea& area, std::span<const std::uint8_t> data) {
    if (stream.written == 0 && stream.key) {
        putKey(stream, *stream.key);
    }
    putFrameControl(stream, area);
    for (std::size_t at = 0; at < data.size(); at += dataChunk) {
        const auto part = data.subspan(at, std::min(dataChunk, data.size() - at));
        if (stream.written == 0) {
            putChunk(stream, "IDAT", {}, part);
            continue;
        }
        std::vector<std::uint8_t> number;
        putU32(number, stream.sequence++);
        putChunk(stream, "fdAT", number, part);
    }
    ++stream.written;
}

int finishApng(ApngStream& stream) {
    putChunk(stream, "IEND", {});
    if (stream.error == 0 && std::fflush(stream.out) != 0) {
        stream.error = errno != 0 ? errno : EIO;
    }
    return stream.error;
}

}  // namespace diskcompact::picture
