// Tests of compressing rows in stripes: zlib's stream of the filtered rows,
// either way, and the same stream whatever the threads.

#include "row_deflate.hpp"
#include "deflated_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// The rows as a PNG filters them: Sub on the first, Up after it.
std::vector<std::uint8_t> filterRows(std::span<const std::uint8_t> rgb, std::size_t rowSize) {
    std::vector<std::uint8_t> filtered;
    for (std::size_t at = 0; at < rgb.size(); at += rowSize) {
        filtered.push_back(at == 0 ? 1 : 2);
        for (std::size_t i = 0; i < rowSize; ++i) {
            const std::uint8_t before = at == 0 ? (i < 3 ? 0 : rgb[i - 3]) : rgb[at - rowSize + i];
            filtered.push_back(static_cast<std::uint8_t>(rgb[at + i] - before));
        }
    }
    return filtered;
}

// Each shape's stream, either way, inflates to its filtered rows, header
// and checksum checked by zlib, and is the same on one, two, four and
// eight threads. The pattern across the rows is past the stretch after
// which runs give way to the search, which must then find what runs cannot.
TEST(RowDeflate, StripesMakeOneStreamWhateverTheThreads) {
    struct Shape {
        const char* name;
        std::size_t width;
        std::size_t stripes;  // whole stripes of rows
        std::size_t rows;     // and rows more
        bool pattern;
    };
    const std::vector<Shape> shapes = {
        {"one row", 300, 0, 1, false},
        {"fewer rows than a stripe", 300, 0, 5, false},
        {"exactly a stripe", 300, 1, 0, false},
        {"many stripes and a part", 1000, 6, 3, false},
        {"more stripes than eight threads hold queued", 1000, 20, 7, false},
        {"wide rows, the fewest to a stripe", 40000, 2, 1, false},
        {"a pattern across the rows", 2000, 7, 0, true},
    };
    std::mt19937 random(6);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::size_t rowSize = 3 * shape.width;
        const std::size_t height = shape.stripes * rowsPerStripe(rowSize) + shape.rows;
        std::vector<std::uint8_t> rgb(rowSize * height);
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            const std::size_t row = i / rowSize;
            rgb[i] = shape.pattern ? static_cast<std::uint8_t>(((i / 3 + row) % 2) * 200 + i % 3)
                                   : static_cast<std::uint8_t>((i % rowSize) / 60 * 7 + row / 50);
            if (!shape.pattern && random() % 5000 == 0) {
                rgb[i] = static_cast<std::uint8_t>(random());
            }
        }
        const std::vector<std::uint8_t> filtered = filterRows(rgb, rowSize);
        for (const Compression compression : {Compression::zlib, Compression::fast}) {
            SCOPED_TRACE(compression == Compression::fast ? "fast" : "zlib");
            const std::vector<std::uint8_t> one = deflateRows(rgb, rowSize, 1, compression);
            std::vector<std::uint8_t> inflated(filtered.size() + 1);
            auto size = static_cast<uLongf>(inflated.size());
            ASSERT_EQ(
                uncompress(inflated.data(), &size, one.data(), static_cast<uLong>(one.size())),
                Z_OK);
            inflated.resize(size);
            EXPECT_TRUE(inflated == filtered);
            for (const std::size_t threads : {2, 4, 8}) {
                EXPECT_TRUE(deflateRows(rgb, rowSize, threads, compression) == one)
                    << threads << " threads";
            }
            if (shape.pattern) {
                // Runs alone leave about a third of these bytes, and so the
                // first stripe most of the stream; the search after it next
                // to nothing. A switch a stretch later would double the stream.
                EXPECT_LT(one.size() * 8, filtered.size());
            }
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
