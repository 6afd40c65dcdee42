// The layout's line rendered in parts, in any order, and handed to a pipe
// by worker threads: the same bytes as the cell list printed plainly.

#include "layout_text.hpp"
#include "disk_layout.hpp"
#include "output_sink.hpp"
#include "page_block.hpp"
#include "pipe_capture.hpp"
#include "spliced_layout.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace diskcompact {

namespace {

// Random digits, then files of one cell and gaps of none up to ID 12,000,
// so that IDs take one to five digits, with runs of nines and zeros.
std::string mapOfEveryIDLength(std::mt19937_64& random) {
    std::string map;
    std::uniform_int_distribution<int> digit(0, 9);
    for (int entry = 0; entry < 3000; ++entry) {
        map += static_cast<char>('0' + digit(random));
    }
    while (map.size() < 24000) {
        map += map.size() % 2 == 0 ? "1" : (digit(random) == 0 ? "9" : "0");
    }
    map += "9";  // a last file with no gap behind it
    return map;
}

std::string plainLine(const std::string& map) {
    return formatCellList(layOutDisk(parseDiskMap(map)).blocks);
}

TEST(LayoutText, PartsRenderedInAnyOrderMakeTheLine) {
    std::mt19937_64 random(31);
    const std::vector<std::string> maps = {
        "", "0", "9", "90", "12345", mapOfEveryIDLength(random), mapOfEveryIDLength(random) + "0"};
    for (const std::string& map : maps) {
        const DiskMap diskMap = parseDiskMap(map);
        const LayoutSource layout{diskMap,
                                  static_cast<std::size_t>(layOutMap(parseDiskMap(map)).cellCount)};
        for (const std::size_t partBytes : {1, 7, 100, 4000, 1 << 21}) {
            SCOPED_TRACE(std::to_string(map.size()) + " entries, parts of " +
                         std::to_string(partBytes));
            const std::vector<LayoutPart> parts = layoutParts(layout, partBytes);
            ASSERT_FALSE(parts.empty());
            EXPECT_EQ(parts.front().begin, 0U);
            EXPECT_EQ(parts.back().end, diskMap.size());
            std::vector<std::string> texts(parts.size());
            for (std::size_t i = parts.size(); i-- > 0;) {
                const LayoutPart& part = parts[i];
                EXPECT_EQ(part.begin % 2, 0U);
                if (i > 0) {
                    EXPECT_EQ(part.begin, parts[i - 1].end);
                }
                // Over the limit only when one file and its gap are.
                EXPECT_TRUE(part.bytes <= partBytes || part.end - part.begin <= 2);
                std::string& text = texts[i];
                text.resize(part.bytes + layoutRenderSlack());
                text.resize(static_cast<std::size_t>(renderLayoutPart(text.data(), layout, part) -
                                                     text.data()));
                EXPECT_EQ(text.size(), std::max<std::size_t>(part.bytes, part.begin == 0));
            }
            std::string line;
            for (const std::string& text : texts) {
                line += text;
            }
            EXPECT_EQ(line + "]\n", plainLine(map));
        }
    }
}

// A line of about 6 MB, several huge pages, spliced twice by 0 to 3 workers
// into a pipe read as it goes, and into one passed on into a second pipe
// whose reader waits: its pages are still there when later parts, and the
// second line, are rendered into the same ring.
TEST(LayoutText, SplicedByWorkersIntoAPipeIsTheLine) {
    std::string map;
    for (int i = 0; i < 200000; ++i) {
        map += static_cast<char>('1' + i % 9);
        map += static_cast<char>('0' + i % 7);
    }
    const DiskLayout whole = layOutMap(parseDiskMap(map));
    const LayoutSource layout{whole.diskMap, static_cast<std::size_t>(whole.cellCount)};
    const std::string expected = plainLine(map);
    ASSERT_GT(expected.size(), 2 * hugePageSize);
    const SlowReading waiting{std::chrono::milliseconds(100), 1 << 20,
                              std::chrono::microseconds(500)};
    for (const bool throughRelay : {false, true}) {
        for (const unsigned workers : {0U, 1U, 3U}) {
            SCOPED_TRACE(std::to_string(workers) + " workers" + (throughRelay ? ", relayed" : ""));
            PipeCapture capture =
                throughRelay ? captureThroughRelay(1 << 20, waiting) : capturePipe(1 << 20);
            OutputSink sink = makeOutputSink(capture.writeEnd, {}, 1 << 20);
            const LayoutSplicerHandle splicer =
                startLayoutSplicer(layout, splicedLayoutParts(layout), workers);
            if (splicer == nullptr) {
                finishCapture(capture);
                GTEST_SKIP() << "no ring of huge pages here";
            }
            EXPECT_TRUE(spliceLayout(sink, *splicer) && spliceLayout(sink, *splicer) &&
                        flush(sink));
            EXPECT_TRUE(finishCapture(capture) == expected + expected);
        }
    }
}

TEST(LayoutText, SplicingStopsAtAFailedWrite) {
    std::string map;
    for (int i = 0; i < 400000; ++i) {
        map += "90";
    }
    const DiskLayout whole = layOutMap(parseDiskMap(map));
    const LayoutSource layout{whole.diskMap, static_cast<std::size_t>(whole.cellCount)};
    signal(SIGPIPE, SIG_IGN);
    for (const unsigned workers : {0U, 3U}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        OutputSink sink = makeOutputSink(ends[1], {}, 1 << 20);
        const LayoutSplicerHandle splicer =
            startLayoutSplicer(layout, splicedLayoutParts(layout), workers);
        if (splicer == nullptr) {
            close(ends[1]);
            GTEST_SKIP() << "no ring of huge pages here";
        }
        EXPECT_FALSE(spliceLayout(sink, *splicer));
        EXPECT_EQ(sinkFailure(sink).error, EPIPE);
        close(ends[1]);
    }
    signal(SIGPIPE, SIG_DFL);
}

}  // namespace

}  // namespace diskcompact
