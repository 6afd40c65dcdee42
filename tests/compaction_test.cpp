#include "compaction.hpp"
#include "literal_pass.hpp"
#include "trace_check.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

struct TraceCase {
    std::string map;
    std::vector<std::string> lines;
};

void expectTraces(const std::vector<TraceCase>& cases) {
    for (const TraceCase& c : cases) {
        SCOPED_TRACE("map " + testing::PrintToString(c.map));
        const std::string expected = joined(c.lines);
        EXPECT_EQ(literalTrace(c.map), expected);
        for (const WriterPath& path : everyWriterPath) {
            EXPECT_EQ(fastTrace(c.map, path), expected);
        }
    }
}

TEST(Compaction, PrintsEveryStepOfTheWorkedExamples) {
    expectTraces({
        {"111", {"[0 . 1]", "[0 1 1]", "[0 1 .]", "[0 1 .]"}},
        {"13102",
         {"[0 . . . 1 2 2]", "[0 2 . . 1 2 2]", "[0 2 2 . 1 2 2]", "[0 2 2 . 1 . 2]",
          "[0 2 2 . 1 . .]", "[0 2 2 1 1 . .]", "[0 2 2 1 . . .]", "[0 2 2 1 . . .]"}},
        // File 2 does not fit gap 0 and goes into gap 1; then file 1 takes gap 0.
        {"12233",
         {"[0 . . 1 1 . . . 2 2 2]", "[0 . . 1 1 2 . . 2 2 2]", "[0 . . 1 1 2 2 . 2 2 2]",
          "[0 . . 1 1 2 2 2 2 2 2]", "[0 . . 1 1 2 2 2 . 2 2]", "[0 . . 1 1 2 2 2 . . 2]",
          "[0 . . 1 1 2 2 2 . . .]", "[0 1 . 1 1 2 2 2 . . .]", "[0 1 1 1 1 2 2 2 . . .]",
          "[0 1 1 . 1 2 2 2 . . .]", "[0 1 1 . . 2 2 2 . . .]", "[0 1 1 . . 2 2 2 . . .]"}},
        {"14103",
         {"[0 . . . . 1 2 2 2]", "[0 2 . . . 1 2 2 2]", "[0 2 2 . . 1 2 2 2]",
          "[0 2 2 2 . 1 2 2 2]", "[0 2 2 2 . 1 . 2 2]", "[0 2 2 2 . 1 . . 2]",
          "[0 2 2 2 . 1 . . .]", "[0 2 2 2 1 1 . . .]", "[0 2 2 2 1 . . . .]",
          "[0 2 2 2 1 . . . .]"}},
        {"111010101010101010101",
         {"[0 . 1 2 3 4 5 6 7 8 9 10]", "[0 10 1 2 3 4 5 6 7 8 9 10]", "[0 10 1 2 3 4 5 6 7 8 9 .]",
          "[0 10 1 2 3 4 5 6 7 8 9 .]"}},
        // File 3 has no cells and is placed without a line.
        {"2022200",
         {"[0 0 1 1 . . 2 2]", "[0 0 1 1 2 . 2 2]", "[0 0 1 1 2 2 2 2]", "[0 0 1 1 2 2 . 2]",
          "[0 0 1 1 2 2 . .]", "[0 0 1 1 2 2 . .]"}},
        {"5", {"[0 0 0 0 0]", "[0 0 0 0 0]"}},
        {"1a1", {"[0 1]", "[0 1]"}},
        {"", {"[]", "[]"}},
        {"\n\n", {"[]", "[]"}},
    });
}

TEST(Compaction, GapOfAFileWithNoCellsOffersItsOwnFreeCells) {
    expectTraces({
        {"021", {"[. . 1]", "[1 . 1]", "[1 . .]", "[1 . .]"}},
        {"10021", {"[0 . . 2]", "[0 2 . 2]", "[0 2 . .]", "[0 2 . .]"}},
        // Gap 1 lies behind file 0 and gap 0, which is too small for file 2.
        {"11022",
         {"[0 . . . 2 2]", "[0 . 2 . 2 2]", "[0 . 2 2 2 2]", "[0 . 2 2 . 2]", "[0 . 2 2 . .]",
          "[0 . 2 2 . .]"}},
        // No file before gap 0 has cells: its cells are the first ones.
        {"0203021",
         {"[. . . . . . . 3]", "[3 . . . . . . 3]", "[3 . . . . . . .]", "[3 . . . . . . .]"}},
    });
}

TEST(Compaction, FilesNeverMoveBackward) {
    // Gap 1 lies behind file 1 and would carry it toward the end.
    expectTraces({{"1015", {"[0 1 . . . . .]", "[0 1 . . . . .]"}}});
}

// Random map texts of every kind of entry: mostly digits, with empty files,
// non-digits, multi-byte and broken characters, line breaks and CRLF.
std::string randomMap(std::mt19937_64& random, std::size_t maxEntries) {
    static const std::vector<std::string> oddEntries = {
        "a",  " ",  "\t",  "-", "\xC3\xA9", "\xFF", "\xE2\x82", std::string(1, '\0'),
        "\r", "\n", "\r\n"};
    std::uniform_int_distribution<std::size_t> length(0, maxEntries);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<std::size_t> odd(0, oddEntries.size() - 1);
    std::string map;
    const std::size_t entries = length(random);
    for (std::size_t i = 0; i < entries; ++i) {
        const int k = kind(random);
        if (k < 14) {
            map += static_cast<char>('0' + digit(random));
        } else if (k < 16) {
            map += '0';
        } else {
            map += oddEntries[odd(random)];
        }
    }
    return map;
}

TEST(Compaction, AgreesWithTheLiteralPassOnRandomMaps) {
    std::mt19937_64 random(20261220);
    for (int run = 0; run < 2400; ++run) {
        const std::string map = randomMap(random, run % 100 == 0 ? 400 : 60);
        const WriterPath& path =
            everyWriterPath[static_cast<std::size_t>(run) % everyWriterPath.size()];
        ASSERT_EQ(fastTrace(map, path), literalTrace(map)) << "map " << testing::PrintToString(map);
    }
}

// Maps of random digits: hundreds of moves each, lines of about 17 KB, and
// a trace of tens of megabytes, far more than a pipe holds.
TEST(Compaction, AgreesWithTheLiteralPassOnLargeMapsThroughAPipe) {
    std::mt19937_64 random(5001);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int run = 0; run < 2; ++run) {
        std::string map;
        for (int i = 0; i < 1200; ++i) {
            map += static_cast<char>('0' + digit(random));
        }
        const std::string expected = literalTrace(map);
        for (const WriterPath& path : everyWriterPath) {
            if (!path.throughPipe) {
                continue;
            }
            const std::string printed = fastTrace(map, path);
            ASSERT_TRUE(printed == expected)
                << "run " << run << ": " << printed.size() << " bytes, not " << expected.size();
        }
    }
}

TEST(Compaction, RandomTracesKeepEveryRuleOfATrace) {
    std::mt19937_64 random(1220);
    for (int run = 0; run < 400; ++run) {
        const std::string map = randomMap(random, 80);
        ASSERT_EQ(checkTrace(map), "") << "map " << testing::PrintToString(map);
    }
}

}  // namespace
