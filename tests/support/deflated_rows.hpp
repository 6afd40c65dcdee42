#pragma once

// Rows compressed as the PNG's image data, for the tests of the stripes
// and of the PNG file.

#include "deflate_streams.hpp"  // Compression

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace diskcompact::picture {

// Compressed a row at a time on `threads` threads, the bytes held.
std::vector<std::uint8_t> deflateRows(std::span<const std::uint8_t> rgb, std::size_t rowSize,
                                      std::size_t threads, Compression compression);

}  // namespace diskcompact::picture
