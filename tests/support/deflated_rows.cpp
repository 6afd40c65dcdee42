// Rows compressed as the PNG's image data, the bytes taken as they come.

#include "deflated_rows.hpp"

#include "row_deflate.hpp"

namespace diskcompact::picture {

std::vector<std::uint8_t> deflateRows(std::span<const std::uint8_t> rgb, std::size_t rowSize,
                                      std::size_t threads, Compression compression) {
    std::vector<std::uint8_t> stream;
    RowDeflate rows = startRows(rowSize, compression, threads);
    const auto take = [&rows, &stream] {
        const std::span<const std::uint8_t> bytes = takeCompressed(rows);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    for (std::size_t at = 0; at < rgb.size(); at += rowSize) {
        addRow(rows, rgb.subspan(at, rowSize),
               at == 0 ? rgb.first(0) : rgb.subspan(at - rowSize, rowSize));
        take();
    }
    finishRows(rows);
    take();
    return stream;
}

}  // namespace diskcompact::picture
