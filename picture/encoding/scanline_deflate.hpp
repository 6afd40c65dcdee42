#pragma once

// The fast choice of row_deflate, for pictures so large that zlib's pass
// over every byte is what a user waits for: every row Up-filtered (each
// byte less the byte above it) behind its filter byte, compressed as one
// zlib stream. A picture's rows mostly repeat the row above, so filtered
// they are mostly zeros, and this encoder is made for that: runs of zeros
// become back-references of 258 bytes, other bytes literals, all in the
// fixed Huffman codes of deflate, and the checksum of a run of zeros takes
// one step. That costs a pass over the bytes and little more, where a
// general deflate searches every byte for matches.
//
// Rows are taken one at a time, each with the row above it, so a picture
// never needs to be held whole: only its compressed bytes are.

#include <cstdint>
#include <span>
#include <vector>

namespace diskcompact::picture {

// Bits go out least significant first.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint64_t pending = 0;
    unsigned count = 0;
};

// Adler-32 of the uncompressed stream.
struct Adler {
    std::uint64_t first = 1;
    std::uint64_t second = 0;
    unsigned sinceReduced = 0;
};

struct ScanlineEncoder {
    BitWriter bits;
    Adler adler;
};

ScanlineEncoder startScanlines();

// `above` is the row before, of the same size, or empty for the first row.
void addScanline(ScanlineEncoder& encoder, std::span<const std::uint8_t> row,
                 std::span<const std::uint8_t> above);

// The whole zlib stream; the encoder is left empty.
std::vector<std::uint8_t> finishScanlines(ScanlineEncoder& encoder);

}  // namespace diskcompact::picture
