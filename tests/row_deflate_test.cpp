// Tests of compressing rows in stripes: zlib's stream of the filtered rows,
// either way, the same stream whatever the threads, and how small it is
// beside zlib's own default on the shapes pictures take.

#include "row_deflate.hpp"
#include "deflated_rows.hpp"
#include "disk_layout.hpp"
#include "drawing.hpp"
#include "labelled_picture.hpp"
#include "move_source.hpp"
#include "png_read.hpp"
#include "record_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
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
// eight threads. On the pattern across the rows the search must find what
// runs cannot, on every stripe.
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
                // Runs alone leave about a third of these bytes, the search
                // next to nothing.
                EXPECT_LT(one.size() * 8, filtered.size());
            }
        }
    }
}

// A map of files of 1 to 9 cells with gaps between them as `gap` draws.
std::string generatedMap(std::size_t digits, std::mt19937& random,
                         const std::function<char(std::mt19937&)>& gap) {
    std::string map;
    for (std::size_t i = 0; i < digits; ++i) {
        map += i % 2 == 0 ? static_cast<char>('1' + random() % 9) : gap(random);
    }
    return map;
}

struct DrawnPixels {
    std::size_t width = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> imageData;  // as the drawing compressed them
};

// The picture of the source, labelled at the defaults as the program draws
// it, its pixels as libpng reads them back.
DrawnPixels labelledPixels(MoveSource source) {
    const std::string title = titleOf("Compaction of test", source);
    const std::optional<MarginLayout> layout = layOutLabels(title, source, {});
    if (!layout) {
        ADD_FAILURE() << "no room for labels";
        return {};
    }
    const Picture picture =
        drawLabelled(*layout, source.highestID, nullptr, Compression::zlib,
                     [&](PictureBounds bounds, RowOut out) {
                         drawPicture(source, bounds, nullptr, Compression::zlib, out);
                     });
    DecodedPng png = readPicture(picture);
    EXPECT_TRUE(png.ok);
    return {static_cast<std::size_t>(png.width), std::move(png.rgb), picture.imageData};
}

// The bare picture of the source within the bounds, its rows as drawn.
DrawnPixels barePixels(const MoveSource& source, PictureBounds bounds) {
    DrawnPixels pixels;
    const Picture picture = drawPicture(
        source, bounds, nullptr, Compression::zlib, [&pixels](std::span<const std::uint8_t> row) {
            pixels.rgb.insert(pixels.rgb.end(), row.begin(), row.end());
        });
    pixels.width = static_cast<std::size_t>(picture.width);
    return pixels;
}

// The stream inflated, header and checksum checked by zlib; empty when
// zlib finds it wrong.
std::vector<std::uint8_t> inflated(std::span<const std::uint8_t> stream, std::size_t size) {
    std::vector<std::uint8_t> bytes(size + 1);
    auto length = static_cast<uLongf>(bytes.size());
    if (uncompress(bytes.data(), &length, stream.data(), static_cast<uLong>(stream.size())) !=
        Z_OK) {
        return {};
    }
    bytes.resize(length);
    return bytes;
}

// On every shape a picture takes, the image data is at most 1.1 times
// what zlib's default level makes of the same filtered rows in one go,
// and inflates to those rows; with fast, too; on one thread and on eight
// the same bytes. The alternating rows stay under the share of their bytes
// that once kept them to runs alone, at five times zlib's default; the
// labelled pictures' margins compress poorly by runs, and so do the rows
// of a compaction of many moves at 1920 wide, where the search finds a
// change drawn again on the rows below.
TEST(RowDeflate, ComesWithinATenthOfZlibsDefaultOnEveryShape) {
    std::mt19937 random(35);
    const auto digit = [](std::mt19937& r) { return static_cast<char>('0' + r() % 10); };
    const auto rarely = [](std::mt19937& r) {
        return r() % 1000 == 0 ? static_cast<char>('1' + r() % 9) : '0';
    };
    const auto never = [](std::mt19937&) { return '0'; };
    struct Shape {
        const char* name;
        std::function<DrawnPixels()> draw;
    };
    const std::vector<Shape> shapes = {
        {"a usual compaction",
         [&] {
             DiskLayout layout = layOutMap(parseDiskMap(generatedMap(3001, random, digit)));
             return labelledPixels(mapSource(layout));
         }},
        {"a dense map, few moves",
         [&] {
             DiskLayout layout = layOutMap(parseDiskMap(generatedMap(40001, random, rarely)));
             return labelledPixels(mapSource(layout));
         }},
        {"no moves",
         [&] {
             DiskLayout layout = layOutMap(parseDiskMap(generatedMap(100001, random, never)));
             return labelledPixels(mapSource(layout));
         }},
        {"one-cell lines",
         [] {
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < 200000; ++i) {
                 lines.emplace_back(i % 2 == 0 ? "[0]" : "[1]");
             }
             const TraceRecord trace = record(lines);
             return labelledPixels(traceSource(trace));
         }},
        {"alternating rows, 2000 x 2000",
         [] {
             std::vector<std::int64_t> even(2000);
             std::vector<std::int64_t> odd(2000);
             for (std::size_t i = 0; i < even.size(); ++i) {
                 even[i] = static_cast<std::int64_t>(i % 2);
                 odd[i] = 1 - even[i];
             }
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < 2000; ++i) {
                 lines.push_back(cellListText(i % 2 == 0 ? even : odd));
             }
             const TraceRecord trace = record(lines);
             return barePixels(traceSource(trace), {2000, 2000});
         }},
        {"65535 wide",
         [&] {
             DiskLayout layout = layOutMap(parseDiskMap(generatedMap(15001, random, digit)));
             return barePixels(mapSource(layout), {maxPictureSide, 40});
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const DrawnPixels pixels = shape.draw();
        ASSERT_FALSE(pixels.rgb.empty());
        const std::size_t rowSize = 3 * pixels.width;
        const std::vector<std::uint8_t> filtered = filterRows(pixels.rgb, rowSize);
        std::vector<std::uint8_t> level6(compressBound(static_cast<uLong>(filtered.size())));
        auto level6Size = static_cast<uLongf>(level6.size());
        ASSERT_EQ(compress2(level6.data(), &level6Size, filtered.data(),
                            static_cast<uLong>(filtered.size()), 6),
                  Z_OK);
        for (const Compression compression : {Compression::zlib, Compression::fast}) {
            SCOPED_TRACE(compression == Compression::fast ? "fast" : "zlib");
            const std::vector<std::uint8_t> stream =
                deflateRows(pixels.rgb, rowSize, 8, compression);
            EXPECT_TRUE(inflated(stream, filtered.size()) == filtered);
            EXPECT_TRUE(deflateRows(pixels.rgb, rowSize, 1, compression) == stream);
            if (compression == Compression::zlib) {
                EXPECT_LE(stream.size() * 10, level6Size * 11)
                    << stream.size() << " bytes against zlib's " << level6Size;
                if (!pixels.imageData.empty()) {  // the labelled picture's own
                    EXPECT_TRUE(pixels.imageData == stream);
                }
            }
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
