#pragma once

// A picture's pixel data as a PNG stores it: every row filtered (each
// byte less the byte above it, or on the first row less the one to its
// left) behind its filter byte, compressed by zlib into one stream. Rows
// go in one at a time, each with the row above it, and the compressed bytes
// come out in order as they are made, so neither the pixels nor, where the
// caller takes the bytes as they come, the stream need be held whole.
//
// zlib compresses the rows in stripes of whole rows, each on its own (on
// up to a few threads, ordered_compression) yet primed with the end of the
// stripe before, and the stripes make one stream. Each stripe is made by
// zlib's runs or by its search, whichever gives it fewer bytes, the search
// tried only where the runs left enough to save. A stripe holds the same
// rows whatever the number of threads, and its choice looks at nothing
// else, so the bytes do not depend on it.

#include "deflate_streams.hpp"
#include "ordered_compression.hpp"
#include "png_file.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace diskcompact::picture {

// The stripes, their threads and what is decided in order; row_deflate.cpp.
struct StripeWork;
struct StripeWorkEnd {
    void operator()(StripeWork* work) const;  // stops and joins the threads
};

struct RowDeflate {
    std::unique_ptr<StripeWork, StripeWorkEnd> stripes;
    PngStream* stream = nullptr;     // where the compressed bytes go, if anywhere
    std::vector<std::uint8_t> held;  // or the compressed bytes, kept for the caller
};

// The filtered bytes a stripe takes at most, unless it is of the fewest rows.
inline constexpr std::size_t stripeBytes = std::size_t{1} << 18;
inline constexpr std::size_t fewestStripeRows = 16;

// The rows of a stripe, but for the last, for rows of rowBytes bytes.
[[nodiscard]] std::size_t rowsPerStripe(std::size_t rowBytes);

// For rows of rowBytes bytes, compressed on up to `threads` threads (with
// one, or while the picture has had only one stripe, on the caller's). The
// bytes go into the stream, whose header the caller has written, as IDAT
// chunks (a failed stream keeps its first failure and takes nothing
// more), or with no stream are held. Throws std::bad_alloc when zlib
// cannot have its memory.
RowDeflate startRows(std::size_t rowBytes, PngStream* stream,
                     Compression compression = Compression::zlib,
                     std::size_t threads = compressionThreads());

// `above` is the row before, of the same size, or empty for the first row.
// Throws std::bad_alloc.
void addRow(RowDeflate& rows, std::span<const std::uint8_t> row,
            std::span<const std::uint8_t> above);

// Ends the stream; with no PNG stream, returns the whole of it, held.
// Throws std::bad_alloc.
std::vector<std::uint8_t> finishRows(RowDeflate& rows);

}  // namespace diskcompact::picture
