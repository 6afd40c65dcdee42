// The source of moves from a map gives what the trace printed from it
// gives: the same counts, the same picture at every scale, and the same
// runs.

#include "move_source.hpp"
#include "disk_layout.hpp"
#include "drawing.hpp"
#include "literal_pass.hpp"
#include "page_data.hpp"
#include "random_map.hpp"
#include "record_lines.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

const std::vector<PictureBounds> everyScale = {{65535, 65535}, {7, 5}, {1, 1}, {13, 1}, {1, 9}};

void expectSamePictureBothWays(const std::string& map) {
    DiskLayout layout = layOutMap(parseDiskMap(map));
    if (layout.cellCount == 0) {
        EXPECT_EQ(mapSource(layout).cells, 0);
        return;
    }
    const TraceRecord record = recordTrace(literalTrace(map));
    const MoveSource fromMap = mapSource(layout);
    ASSERT_EQ(fromMap.cells, record.cells);
    ASSERT_EQ(fromMap.lines, record.lines);
    EXPECT_EQ(fromMap.highestID, record.highestID);
    for (const PictureBounds& bounds : everyScale) {
        SCOPED_TRACE(std::to_string(bounds.width) + "x" + std::to_string(bounds.height));
        // Every replay of the map starts from the map, whatever the one before did.
        const Picture drawn = drawPicture(fromMap, bounds);
        const Picture fromTrace = drawPicture(traceSource(record), bounds);
        ASSERT_EQ(drawn.width, fromTrace.width);
        ASSERT_EQ(drawn.height, fromTrace.height);
        // One encoder, and lossless: the same bytes are the same pixels.
        EXPECT_TRUE(drawn.imageData == fromTrace.imageData);
    }
}

TEST(MoveSource, DrawsWhatTheTraceOfTheMapDraws) {
    for (const char* map : {"13102", "12233", "2022200", "021", "111010101010101010101", "9", "",
                            "000", "19191", "1\r\n2\n3\r\n4",
                            "\xC3\xA9"
                            "12\xFF"
                            "3"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(map)));
        expectSamePictureBothWays(map);
    }
}

TEST(MoveSource, DrawsWhatTheTraceDrawsOnRandomMaps) {
    std::mt19937_64 random(15);
    for (int run = 0; run < 600; ++run) {
        const std::string map = randomMap(random, run % 50 == 0 ? 400 : 60);
        SCOPED_TRACE("map " + testing::PrintToString(map));
        expectSamePictureBothWays(map);
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

// A compaction's trace is a compaction, and its runs are the half moves
// that the replay of its map gives.
TEST(MoveSource, TheRunsOfATraceAreTheReplaysHalfMoves) {
    std::mt19937_64 random(24);
    for (int run = 0; run < 300; ++run) {
        const std::string map = randomMap(random, run % 50 == 0 ? 300 : 40);
        DiskLayout layout = layOutMap(parseDiskMap(map));
        if (layout.cellCount == 0) {
            continue;
        }
        SCOPED_TRACE("map " + testing::PrintToString(map));
        const TraceRecord record = recordTrace(literalTrace(map));
        const TraceCheck check = checkTraceMoves(record);
        ASSERT_EQ(check.problem, "") << "line " << check.line;
        std::vector<CellRun> seen;
        forEachRun(traceSource(record), [&](const CellRun& run) {
            seen.push_back(run);
            return true;
        });
        std::size_t at = 0;
        forEachRun(mapSource(layout), [&](const CellRun& half) {
            EXPECT_LT(at, seen.size());
            if (at < seen.size()) {
                const CellRun& run = seen[at++];
                EXPECT_EQ(run.line, half.line);
                EXPECT_EQ(run.first, half.first);
                EXPECT_EQ(run.count, half.count);
                EXPECT_EQ(run.from, half.from);
                EXPECT_EQ(run.to, half.to);
            }
            return true;
        });
        EXPECT_EQ(at, seen.size());
    }
}

}  // namespace

}  // namespace diskcompact::picture
