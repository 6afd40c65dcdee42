// Tests of the compaction pass: the two cell searches, the trace against
// the literal pass on maps of every kind, and the replay of the pass in
// half moves.

#include "compaction.hpp"
#include "disk_layout.hpp"
#include "literal_pass.hpp"
#include "random_map.hpp"
#include "trace_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace diskcompact {

namespace {

using Positions = std::vector<std::int64_t>;

TEST(Search, FindsEveryCellOfAFile) {
    const DiskLayout layout = layOutDisk(parseDiskMap("12345"));
    EXPECT_EQ(findIDpositions(layout.blocks, 1), (Positions{3, 4, 5}));
    EXPECT_EQ(findIDpositions(layout.blocks, 2), (Positions{10, 11, 12, 13, 14}));
    EXPECT_EQ(findIDpositions(layout.blocks, 3), Positions{});

    const std::vector<std::int64_t> blocks = {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, freeCell};
    EXPECT_EQ(findIDpositions(blocks, 1), Positions{2});
    EXPECT_EQ(findIDpositions(blocks, 10), Positions{1});
}

TEST(Search, CollectsTheFreeCellsBehindAnOwner) {
    const DiskLayout layout = layOutDisk(parseDiskMap("12345"));
    struct Case {
        std::int64_t gap;
        std::int64_t count;
        Positions spaces;
    };
    const std::vector<Case> cases = {
        {0, 2, {1, 2}},       {1, 4, {6, 7, 8, 9}},
        {1, 0, {}},           {0, 5, {1, 2, 6, 7, 8}},  // file 1's cells are passed over
        {1, 9, {6, 7, 8, 9}},                           // the list ends first
        {2, 1, {}},                                     // no free cell behind file 2
        {5, 3, {}},                                     // an owner with no cells
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " count " << c.count);
        EXPECT_EQ(findSpacesAfterID(layout.blocks, c.gap, c.count), c.spaces);
    }
}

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

// Every line of the literal pass, cell list by cell list.
std::vector<std::string> traceLines(const std::string& trace) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < trace.size();) {
        const std::size_t end = trace.find('\n', at);
        lines.push_back(trace.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The replay, applied to the layout's runs a cell at a time, prints the
// literal pass's lines; and a second replay on the same layout, whose
// gaps the first lowered, replays the same.
TEST(Compaction, TheReplayIsThePassInHalfMoves) {
    std::mt19937_64 random(41);
    for (int run = 0; run < 300; ++run) {
        const std::string map = randomMap(random, run % 50 == 0 ? 300 : 40);
        SCOPED_TRACE("map " + testing::PrintToString(map));
        DiskLayout layout = layOutMap(parseDiskMap(map));
        const std::vector<std::string> expected = traceLines(literalTrace(map));
        for (int replayed = 0; replayed < 2; ++replayed) {
            std::vector<std::int64_t> cells;
            LayoutRuns runs;
            CellRun layoutRun;
            while (nextLayoutRun(layout, runs, layoutRun)) {
                ASSERT_EQ(layoutRun.first, static_cast<std::int64_t>(cells.size()));
                cells.insert(cells.end(), static_cast<std::size_t>(layoutRun.count), layoutRun.to);
            }
            std::vector<std::string> lines{formatCellList(cells)};
            Replay replay = startReplay(layout);
            CellRun half;
            for (bool writing = true; nextHalfMove(replay, half); writing = !writing) {
                ASSERT_EQ(half.line, static_cast<std::int64_t>(lines.size()));
                ASSERT_EQ(half.from == freeCell, writing);
                for (std::int64_t i = 0; i < half.count; ++i) {
                    std::int64_t& cell = cells[static_cast<std::size_t>(half.first + i)];
                    ASSERT_EQ(cell, half.from);
                    cell = half.to;
                    lines.push_back(formatCellList(cells));
                }
            }
            lines.push_back(formatCellList(cells));
            for (std::string& line : lines) {
                line.pop_back();  // the newline
            }
            ASSERT_EQ(lines, expected);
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

}  // namespace diskcompact
