// Writing an APNG: frames in place or over the image where the key leaves
// it as it was, each held as long as it should be, read back by the
// tests' own reader; a failed write; and files that pngcheck, a checker of
// its own, accepts: chunks, checksums and sequence numbers, at every grid.

#include "apng_file.hpp"
#include "apng_read.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// A frame's rows, each behind filter byte 0, in one zlib stream.
std::vector<std::uint8_t> frameData(const std::vector<std::uint8_t>& rgb, std::int64_t width) {
    std::vector<std::uint8_t> rows;
    const auto rowSize = static_cast<std::size_t>(width * 3);
    for (std::size_t at = 0; at < rgb.size(); at += rowSize) {
        rows.push_back(0);
        rows.insert(rows.end(), rgb.begin() + static_cast<std::ptrdiff_t>(at),
                    rgb.begin() + static_cast<std::ptrdiff_t>(at + rowSize));
    }
    std::vector<std::uint8_t> data(compressBound(static_cast<uLong>(rows.size())));
    auto size = static_cast<uLongf>(data.size());
    EXPECT_EQ(compress(data.data(), &size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    data.resize(size);
    return data;
}

// A 4 x 3 image, then a frame over its middle where the key keeps all but
// one pixel, then one in place of its top left pixel: the reader sees each
// where it was put, with the holds given for the first and the last.
TEST(ApngFile, PutsEachFrameWhereItGoesForAsLongAsItShows) {
    const KeyColour key{0, 0, 0};
    std::vector<std::uint8_t> image(4 * 3 * 3);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(10 + i);
    }
    const std::vector<std::uint8_t> middle = {0, 0, 0, 200, 201, 202, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> corner = {7, 8, 9};
    const std::vector<PngText> texts = {{"Frames", "3"}};
    const std::string file = written([&](std::FILE* out) {
        ApngStream stream;
        startApng(stream, out, 4, 3, 3, 10, {2, 5}, texts);
        stream.key = key;
        putFrame(stream, {0, 0, 4, 3, false}, frameData(image, 4));
        putFrame(stream, {1, 1, 2, 2, true}, frameData(middle, 2));
        putFrame(stream, {0, 0, 1, 1, false}, frameData(corner, 1));
        return finishApng(stream);
    });
    const DecodedApng apng = readApng(file);
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.width, 4);
    EXPECT_EQ(apng.height, 3);
    EXPECT_EQ(apng.plays, 0U);
    EXPECT_TRUE(apng.key == key);
    EXPECT_EQ(apng.texts.at("Frames"), "3");
    ASSERT_EQ(apng.frames.size(), 3U);
    std::vector<std::uint8_t> shown = image;
    EXPECT_TRUE(apng.frames[0].rgb == shown);
    shown[(1 * 4 + 2) * 3] = 200;  // the one pixel of the middle frame not the key
    shown[(1 * 4 + 2) * 3 + 1] = 201;
    shown[(1 * 4 + 2) * 3 + 2] = 202;
    EXPECT_TRUE(apng.frames[1].rgb == shown);
    shown[0] = 7;
    shown[1] = 8;
    shown[2] = 9;
    EXPECT_TRUE(apng.frames[2].rgb == shown);
    const struct {
        std::int64_t x, y, width, height;
        bool over;
        std::uint32_t numerator, denominator;
    } expected[] = {
        {0, 0, 4, 3, false, 2, 1}, {1, 1, 2, 2, true, 1, 10}, {0, 0, 1, 1, false, 5, 1}};
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameImage& frame = apng.frames[f];
        EXPECT_EQ(frame.x, expected[f].x);
        EXPECT_EQ(frame.y, expected[f].y);
        EXPECT_EQ(frame.width, expected[f].width);
        EXPECT_EQ(frame.height, expected[f].height);
        EXPECT_EQ(frame.over, expected[f].over);
        EXPECT_EQ(frame.delayNumerator, expected[f].numerator);
        EXPECT_EQ(frame.delayDenominator, expected[f].denominator);
        EXPECT_EQ(frame.transparent, 0);
    }
}

TEST(ApngFile, SaysWhyAWriteFailed) {
    std::FILE* const out = std::fopen("/dev/full", "wb");
    if (out == nullptr) {
        GTEST_SKIP() << "no /dev/full to fail a write";
    }
    ApngStream stream;
    startApng(stream, out, 1, 1, 2, 10, {}, {});
    const std::vector<std::uint8_t> pixel = {1, 2, 3};
    putFrame(stream, {0, 0, 1, 1, false}, frameData(pixel, 1));
    putFrame(stream, {0, 0, 1, 1, false}, frameData(pixel, 1));
    EXPECT_EQ(finishApng(stream), ENOSPC);
    std::fclose(out);
}

const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";

TEST(ApngFile, PngcheckAcceptsTheFiles) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pngcheck is not installed (tools/install-deps test)";
    }
    for (const auto& entry : fs::directory_iterator(examples)) {
        SCOPED_TRACE(entry.path().filename().string());
        const ScratchDir dir;
        const ProgramRun run = runScript(
            dir.path,
            "for a in '' '--block 1' '--block 7' '--width 7 --height 5' '--width 2000 --height 20' "
            "'--frames 2'; do "
            "\"$PICTURE\" --map --format apng $a -o a.apng '" +
                (entry.path() / "test").string() +
                "' && pngcheck -q a.apng || exit 1; done >\"$OUT\" 2>\"$ERR\"; "
                "echo $? >\"$STATUS\"");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
}

}  // namespace

}  // namespace diskcompact::picture
