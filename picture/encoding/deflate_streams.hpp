#pragma once

// zlib's deflate as the compressing threads use it: each thread's streams,
// made when first needed and reset for each piece after (making one anew
// costs its memory, which a new thread has not touched yet, every piece),
// their memory taken through operator new, so that it is counted and fails
// as the program's own does; and deflate run over a whole piece into a
// buffer that grows as it needs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace diskcompact::picture {

// zlib as it suits each picture best, or zlib's quickest way for it.
enum class Compression { zlib, fast };

struct DeflateSettings {
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    int memory = 8;  // zlib's memLevel
    // Negative for raw deflate, without zlib's header and checksum.
    int windowBits = MAX_WBITS;
    friend bool operator==(const DeflateSettings&, const DeflateSettings&) = default;
};

// A thread's streams, of up to two settings at a time.
struct DeflateStreams {
    std::array<z_stream, 2> streams{};
    std::array<DeflateSettings, 2> settings{};
    std::array<bool, 2> made{};
    DeflateStreams() = default;
    DeflateStreams(const DeflateStreams&) = delete;
    DeflateStreams& operator=(const DeflateStreams&) = delete;
    ~DeflateStreams();
};

// A stream of these settings, reset; null when zlib found no memory.
z_stream* resetStream(DeflateStreams& streams, const DeflateSettings& settings);

// Deflates all of `in`, then flushes as `flush` says, into out from
// `filled` on, growing out as it needs; false when zlib found no memory.
bool deflateInto(z_stream& z, std::span<const std::uint8_t> in, int flush,
                 std::vector<std::uint8_t>& out, std::size_t& filled);

}  // namespace diskcompact::picture
