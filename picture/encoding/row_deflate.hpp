#pragma once

// A picture's pixel data as a PNG stores it: every row filtered (each
// byte less the byte above it, or on the first row less the one to its
// left) behind its filter byte, compressed by zlib into one stream, or,
// when asked for speed above size, by the program's own run encoder
// (scanline_deflate). Rows go in one at a time, each with the row above it,
// and the compressed bytes come out as zlib makes them, so neither the
// pixels nor, where the caller takes the bytes as they come, the stream
// need be held whole.

#include "scanline_deflate.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// zlib's stream, declared where zlib declares it.
struct z_stream_s;

namespace diskcompact::picture {

struct ZStreamEnd {
    void operator()(z_stream_s* stream) const;
};

enum class Compression { zlib, fast };

struct RowDeflate {
    Compression compression = Compression::zlib;
    ScanlineEncoder own;                             // when fast
    std::unique_ptr<z_stream_s, ZStreamEnd> stream;  // zlib's state points back at it
    std::vector<std::uint8_t> filtered;              // the filter byte and one filtered row
    std::vector<std::uint8_t> out;  // compressed bytes not yet taken, and room for more
    std::size_t filled = 0;         // of out
    bool searching = false;         // given up runs for the general search
    std::size_t stretchIn = 0;      // zlib's counts where the stretch began
    std::size_t stretchOut = 0;
};

// For rows of rowBytes bytes. Throws std::bad_alloc when zlib cannot have
// its memory.
RowDeflate startRows(std::size_t rowBytes, Compression compression = Compression::zlib);

// `above` is the row before, of the same size, or empty for the first row.
// Throws std::bad_alloc.
void addRow(RowDeflate& rows, std::span<const std::uint8_t> row,
            std::span<const std::uint8_t> above);

// What was compressed and not yet taken; the caller takes it by setting
// filled to 0.
std::span<const std::uint8_t> compressedBytes(const RowDeflate& rows);

// Ends the stream: its last bytes are added to out. Throws std::bad_alloc.
void finishRows(RowDeflate& rows);

}  // namespace diskcompact::picture
