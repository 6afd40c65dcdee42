// Rows compressed as the PNG's image data, held.

#include "deflated_rows.hpp"

#include "row_deflate.hpp"

namespace diskcompact::picture {

// Feeds the rows in order, each with the unfiltered row above it, and an empty span for the first.
// rgb must hold whole rows and rowSize must not be 0, or the loop would never advance.
std::vector<std::uint8_t> deflateRows(std::span<const std::uint8_t> rgb, std::size_t rowSize,
                                      std::size_t threads, Compression compression) {
    RowDeflate rows = startRows(rowSize, nullptr, compression, threads);
    for (std::size_t at = 0; at < rgb.size(); at += rowSize) {
        addRow(rows, rgb.subspan(at, rowSize),
               at == 0 ? rgb.first(0) : rgb.subspan(at - rowSize, rowSize));
    }
    return finishRows(rows);
}

}  // namespace diskcompact::picture
