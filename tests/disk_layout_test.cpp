// Tests of reading the disk map and laying out its cells.

#include "disk_layout.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact {

namespace {

std::vector<std::int64_t> asVector(std::span<const std::int64_t> values) {
    return {values.begin(), values.end()};
}

struct LayoutCase {
    std::string input;
    std::string layoutLine;
    std::vector<std::int64_t> freeSpaces;
    std::int64_t fileCount;
};

TEST(Layout, LaysOutMapsAsTheyAreRead) {
    const std::string twelveThreeFour = "[0 . . 1 1 1 . . . . 2 2 2 2 2]\n";
    const std::vector<LayoutCase> cases = {
        {"12345", twelveThreeFour, {2, 4}, 3},
        {"12\n345", twelveThreeFour, {2, 4}, 3},
        {"12345\r\n", twelveThreeFour, {2, 4}, 3},
        {"12\r\n345\r", twelveThreeFour, {2, 4}, 3},
        {"10", "[0]\n", {0}, 1},
        {"0", "[]\n", {}, 1},
        {"1a1", "[0 1]\n", {0}, 2},
        {"101010101010101010101", "[0 1 2 3 4 5 6 7 8 9 10]\n", std::vector<std::int64_t>(10, 0),
         11},
        {"", "[]\n", {}, 0},
        {"\n\n\n", "[]\n", {}, 0},
        // A carriage return inside a line is an entry: here gap 0, of size 0.
        {"1\r1", "[0 1]\n", {0}, 2},
        {"2\r\r\n1", "[0 0 1]\n", {0}, 2},
        // Non-digits keep their place: a blank file, a tab gap, a NUL file.
        {" 2\t" + std::string(1, '\0') + "31", "[. . 2 2 2 .]\n", {2, 0, 1}, 3},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const DiskLayout layout = layOutDisk(parseDiskMap(c.input));
        EXPECT_EQ(formatCellList(layout.blocks), c.layoutLine);
        EXPECT_EQ(asVector(layout.freeSpaces), c.freeSpaces);
        EXPECT_EQ(layout.fileCount, c.fileCount);
    }
}

TEST(Layout, RecordsWhereEveryFileAndGapStarts) {
    const DiskLayout layout = layOutDisk(parseDiskMap("2031a4"));
    EXPECT_EQ(asVector(layout.fileStarts), (std::vector<std::int64_t>{0, 2, 6}));
    EXPECT_EQ(gapStart(layout, 0), 2);
    EXPECT_EQ(gapStart(layout, 1), 5);
    EXPECT_EQ(fileSize(layout, 2), 0);
    EXPECT_EQ(gapSize(layout, 2), 4);
}

TEST(Layout, EveryCharacterIsOneEntry) {
    struct Case {
        std::string bytes;
        std::size_t entries;
    };
    const std::vector<Case> cases = {
        {"\xC3\xA9", 1},          // é
        {"\xE2\x82\xAC", 1},      // €
        {"\xF0\x9F\x98\x80", 1},  // an emoji
        {"\xF4\x8F\xBF\xBF", 1},  // U+10FFFF
        {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
        {"\xC0\xAF", 2},          // overlong
        {"\xE0\x80\xAF", 3},      // overlong
        {"\xF0\x80\x80\xAF", 4},  // overlong
        {"\xED\xA0\x80", 3},      // a surrogate
        {"\xE2\x82", 2},          // cut short
        {"\xE2\x82\x31", 3},      // cut short by the digit 1
        {"\x80\xBF", 2},          // stray continuation bytes
        {"\xFF\xFE", 2},          // bytes that start no character
        {"\xC3\xA9\r", 1},        // the line's carriage return is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const DiskMap diskMap = parseDiskMap(c.bytes);
        EXPECT_EQ(diskMap.size(), c.entries);
        for (const std::int8_t value : diskMap) {
            EXPECT_TRUE(value == 0 || value == 1);
        }
    }
    // Inside long ASCII runs, at every place around the blocks ASCII is
    // read in, each of them still counts as it does alone.
    const std::string ascii =
        "0123456789:/a \x7F"
        "9";
    for (const Case& c : cases) {
        if (c.bytes.back() == '\r') {
            continue;
        }
        for (std::size_t before = 0; before < 70; ++before) {
            std::string text;
            std::vector<std::int8_t> expected;
            const auto addAscii = [&](std::size_t count) {
                for (std::size_t i = 0; i < count; ++i) {
                    const char byte = ascii[(text.size() + i) % ascii.size()];
                    text += byte;
                    expected.push_back(
                        static_cast<std::int8_t>(byte >= '0' && byte <= '9' ? byte - '0' : 0));
                }
            };
            addAscii(before);
            text += c.bytes;
            const DiskMap alone = parseDiskMap(c.bytes);
            expected.insert(expected.end(), alone.begin(), alone.end());
            addAscii(40);
            SCOPED_TRACE(testing::PrintToString(c.bytes) + " after " + std::to_string(before));
            const DiskMap diskMap = parseDiskMap(text);
            EXPECT_TRUE(
                std::equal(diskMap.begin(), diskMap.end(), expected.begin(), expected.end()));
        }
    }
    // An é as gap 0 keeps file 1 in its place as the third entry.
    const DiskLayout layout = layOutDisk(parseDiskMap("1\xC3\xA9\x32"));  // 1, é, 2
    EXPECT_EQ(formatCellList(layout.blocks), "[0 1 1]\n");
}

// A map is read a part at a time: a character, or a carriage return and
// its line end, across the end of a part reads as it does whole. Read from
// a file, parts end every 64 KiB; from a pipe written in small pieces,
// wherever a piece does.
TEST(Layout, ReadsAMapInPartsAsItReadsItWhole) {
    const std::vector<std::string> straddling = {
        "\r\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\r\r\n\n"};
    std::string map;
    std::size_t part = 0;
    for (const std::string& bytes : straddling) {
        // Starting one, two and three bytes before a part's end.
        for (std::size_t before = 1; before <= 3; ++before) {
            ++part;
            while (map.size() + before < part * 65536) {
                map += static_cast<char>('0' + map.size() % 10);
            }
            map += bytes;
        }
    }
    map += "123\r";  // and at the end of the file
    const DiskMap whole = parseDiskMap(map);
    const ScratchDir dir;
    writeFile(dir.path / "test", map);
    const MapInput fromFile = readDiskMapFile((dir.path / "test").c_str());
    ASSERT_EQ(fromFile.failure.error, 0);
    EXPECT_TRUE(fromFile.diskMap == whole);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < map.size(); at += 4093) {
            const std::string_view piece = std::string_view(map).substr(at, 4093);
            EXPECT_EQ(write(ends[1], piece.data(), piece.size()),
                      static_cast<ssize_t>(piece.size()));
        }
        close(ends[1]);
    });
    const MapInput fromPipe = readDiskMap(ends[0]);
    writer.join();
    close(ends[0]);
    ASSERT_EQ(fromPipe.failure.error, 0);
    EXPECT_TRUE(fromPipe.diskMap == whole);
}

TEST(Layout, PrintsCellListsInTheirPrintedForm) {
    EXPECT_EQ(formatCellList(std::vector<std::int64_t>{0, 0, freeCell, 1}), "[0 0 . 1]\n");
    EXPECT_EQ(formatCellList(std::vector<std::int64_t>{0, 10, freeCell}), "[0 10 .]\n");
    EXPECT_EQ(formatCellList(std::vector<std::int64_t>{}), "[]\n");
    EXPECT_EQ(formatCellList(std::vector<std::int64_t>{INT64_MAX}), "[9223372036854775807]\n");
}

}  // namespace

}  // namespace diskcompact
