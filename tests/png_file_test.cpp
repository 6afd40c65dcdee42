// Tests of writing a PNG: pixels and texts that libpng reads back, either
// compression, and chunks that do not depend on the pieces the data came in.

#include "png_file.hpp"
#include "deflated_rows.hpp"
#include "drawing.hpp"
#include "png_read.hpp"
#include "row_deflate.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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
    // Alternating rows of a pattern, over several stripes, which the
    // search compresses rather than the runs.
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
        RowDeflate rows = startRows(rowSize, nullptr, compression);
        for (std::size_t at = 0; at < pixels.rgb.size(); at += rowSize) {
            const std::span<const std::uint8_t> all(pixels.rgb);
            addRow(rows, all.subspan(at, rowSize),
                   at == 0 ? all.first(0) : all.subspan(at - rowSize, rowSize));
        }
        picture.imageData = finishRows(rows);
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
