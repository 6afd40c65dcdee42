// Tests of writing a PNG: pixels and texts that libpng reads back, either
// compression, and zlib's stream of stripes whatever the threads.

#include "png_file.hpp"
#include "drawing.hpp"
#include "png_read.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Pictures whose rows filter to long runs of zeros (of every length around
// deflate's longest match, 258), to rows alike but for a few bytes, to a
// pattern across the row, and to noise, each compressed a row at a time
// both ways, written and read back by libpng.
TEST(PngFile, WritesPixelsThatLibpngReadsBack) {
    struct Pixels {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> rgb;
    };
    std::mt19937 random(258);
    std::vector<Pixels> pictures;
    const auto blank = [](std::int64_t width, std::int64_t height) {
        return Pixels{width, height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
    };
    pictures.push_back(blank(1, 1));
    pictures.push_back(blank(700, 3));  // all zeros: the longest runs
    for (const std::int64_t width : {1, 2, 85, 86, 87, 88, 100, 173, 300}) {
        Pixels picture = blank(width, 6);
        for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
            // Rows alike but for a few bytes, at random places and values.
            const std::size_t column = i % static_cast<std::size_t>(width * 3);
            picture.rgb[i] = static_cast<std::uint8_t>(column * 7);
            if (random() % 97 == 0) {
                picture.rgb[i] = static_cast<std::uint8_t>(random());
            }
        }
        pictures.push_back(std::move(picture));
    }
    // Alternating rows of a pattern, past the stretch after which zlib's
    // runs give way to its search.
    Pixels pattern = blank(2000, 200);
    for (std::size_t i = 0; i < pattern.rgb.size(); ++i) {
        pattern.rgb[i] = static_cast<std::uint8_t>(((i / 3 + i / 6000) % 2) * 200 + i % 3);
    }
    pictures.push_back(std::move(pattern));
    Pixels noise = blank(64, 64);
    for (std::uint8_t& byte : noise.rgb) {
        byte = static_cast<std::uint8_t>(random());
    }
    pictures.push_back(std::move(noise));
    const ScratchDir dir;
    for (const auto& [pixels, compression] : [&] {
             std::vector<std::pair<Pixels, Compression>> runs;
             for (const Pixels& p : pictures) {
                 runs.emplace_back(p, Compression::zlib);
                 runs.emplace_back(p, Compression::fast);
             }
             return runs;
         }()) {
        SCOPED_TRACE(std::to_string(pixels.width) + "x" + std::to_string(pixels.height) +
                     (compression == Compression::fast ? ", fast" : ", zlib"));
        Picture picture{pixels.width, pixels.height, {}};
        const auto rowSize = static_cast<std::size_t>(pixels.width * 3);
        RowDeflate rows = startRows(rowSize, compression);
        for (std::size_t at = 0; at < pixels.rgb.size(); at += rowSize) {
            const std::span<const std::uint8_t> all(pixels.rgb);
            addRow(rows, all.subspan(at, rowSize),
                   at == 0 ? all.first(0) : all.subspan(at - rowSize, rowSize));
        }
        finishRows(rows);
        const std::span<const std::uint8_t> compressed = takeCompressed(rows);
        picture.imageData.assign(compressed.begin(), compressed.end());
        const std::filesystem::path path = dir.path / "p.png";
        std::FILE* const out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::vector<PngText> texts = {{"Lines", "6"}};
        const Failure result = writePng(out, picture, texts);
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_FALSE(failed(result)) << reasonFor(result);
        const DecodedPng png = readPng(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, pixels.width);
        EXPECT_EQ(png.height, pixels.height);
        EXPECT_TRUE(png.rgb == pixels.rgb);
        EXPECT_EQ(png.texts.at("Lines"), "6");
    }
}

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

// Compressed a row at a time, the bytes taken as they come.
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

// The image data arrives in pieces of whatever size the stripes were done
// in; the file must be the same bytes however it was cut, and read back.
TEST(PngFile, ChunksDoNotDependOnThePiecesTheDataCameIn) {
    const std::int64_t width = 1000;
    const std::int64_t height = 900;  // noise: the stream spans a few chunks
    std::mt19937 random(9);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    for (std::uint8_t& byte : rgb) {
        byte = static_cast<std::uint8_t>(random());
    }
    const auto rowSize = static_cast<std::size_t>(width * 3);
    const std::vector<std::uint8_t> stream = deflateRows(rgb, rowSize, 1, Compression::zlib);
    ASSERT_GT(stream.size(), std::size_t{2} << 20);
    const ScratchDir dir;
    const auto write = [&](const std::string& name, auto nextPiece) {
        const std::filesystem::path path = dir.path / name;
        std::FILE* const out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            ADD_FAILURE() << "cannot open " << path;
            return path;
        }
        PngStream png;
        bool written = startPng(png, out, width, height, {});
        for (std::size_t at = 0; written && at < stream.size();) {
            const std::size_t piece = std::min(nextPiece(), stream.size() - at);
            written = writeImageData(png, std::span(stream).subspan(at, piece));
            at += piece;
        }
        written = written && finishPng(png);
        EXPECT_EQ(std::fclose(out), 0);
        EXPECT_TRUE(written) << reasonFor(png.result);
        return path;
    };
    const std::filesystem::path whole = write("whole.png", [&] { return stream.size(); });
    const DecodedPng png = readPng(whole);
    ASSERT_TRUE(png.ok);
    EXPECT_TRUE(png.rgb == rgb);
    const std::string bytes = readFile(whole);
    EXPECT_TRUE(readFile(write("bytes.png", [] { return std::size_t{1}; })) == bytes);
    EXPECT_TRUE(readFile(write("chunk.png", [] { return std::size_t{1} << 20; })) == bytes);
    EXPECT_TRUE(readFile(write("random.png", [&] { return 1 + random() % 700000; })) == bytes);
}

}  // namespace

}  // namespace diskcompact::picture
