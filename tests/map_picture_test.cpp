// diskcompact-picture --map: the picture drawn straight from a map is the
// picture of the map's trace, pixel for pixel and in its text.

#include "disk_layout.hpp"
#include "drawing.hpp"
#include "literal_pass.hpp"
#include "move_source.hpp"
#include "png_read.hpp"
#include "random_map.hpp"
#include "record_lines.hpp"
#include "scratch.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// Holds two ways of drawing a map against each other: replaying its moves from the layout, and
// recording the text of its literal trace. Fixed and random maps go through one helper, which
// compares the counts first and then the images at each of these bounds. The last two tests run
// the built programs by shell script, on example maps and on input that must be refused with an
// exact diagnostic.
const std::vector<PictureBounds> everyScale = {{65535, 65535}, {7, 5}, {1, 1}, {13, 1}, {1, 9}};

void expectSamePictureBothWays(const std::string& map) {
    DiskLayout layout = layOutMap(parseDiskMap(map));
    // A map without cells, such as "" or "000", has no picture to compare, so its zero count is
    // checked and nothing is recorded or drawn.
    if (layout.cellCount == 0) {
        EXPECT_EQ(mapSource(layout).cells, 0);
        return;
    }
    const TraceRecord record = recordTrace(literalTrace(map));
    const MoveSource fromMap = mapSource(layout);
    // A failed ASSERT returns from this helper alone; the test that called it carries on with its
    // next map unless it looks for the failure itself.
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

TEST(MapPicture, DrawsWhatTheTraceOfTheMapDraws) {
    // The last literal is cut into pieces because a hex escape takes in all hex digits after it:
    // "\xA9" followed directly by 12 would be read as one escape.
    for (const char* map : {"13102", "12233", "2022200", "021", "111010101010101010101", "9", "",
                            "000", "19191", "1\r\n2\n3\r\n4",
                            "\xC3\xA9"
                            "12\xFF"
                            "3"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(map)));
        expectSamePictureBothWays(map);
    }
}

TEST(MapPicture, DrawsWhatTheTraceDrawsOnRandomMaps) {
    std::mt19937_64 random(15);
    for (int run = 0; run < 600; ++run) {
        // Runs 0, 50 and so on up to 550, twelve of the 600, pass 400 in place of 60.
        const std::string map = randomMap(random, run % 50 == 0 ? 400 : 60);
        SCOPED_TRACE("map " + testing::PrintToString(map));
        expectSamePictureBothWays(map);
        // Stops at the first map that fails, so its trace message is not buried under those of
        // later maps.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(MapPicture, TheProgramDrawsTheSamePngBothWays) {
    const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";
    for (const char* example : {"small-13102", "several-lines", "two-digit-ids"}) {
        SCOPED_TRACE(example);
        const ScratchDir dir;
        // The script changes into the scratch directory first, so its files land there and not
        // among the examples. The steps are joined by &&, so a failed one skips the rest. The map
        // is given once as an operand and once on standard input.
        const ProgramRun run = runScript(
            examples / example,
            "cd '" + dir.path.string() + "' && cp '" + (examples / example / "test").string() +
                "' test && \"$BIN\" | \"$PICTURE\" -o trace.png && "
                "\"$PICTURE\" --map -o map.png test && "
                "\"$PICTURE\" --map --width 3 --height 4 <test >small-map.png && "
                "\"$BIN\" | \"$PICTURE\" --width 3 --height 4 >small-trace.png "
                "2>\"$ERR\"; echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodedPng fromTrace = readPng(dir.path / "trace.png");
        const DecodedPng fromMap = readPng(dir.path / "map.png");
        // Both must have decoded, or two failed readings could compare as equal below.
        ASSERT_TRUE(fromTrace.ok && fromMap.ok);
        EXPECT_EQ(fromMap.width, fromTrace.width);
        EXPECT_EQ(fromMap.height, fromTrace.height);
        EXPECT_TRUE(fromMap.rgb == fromTrace.rgb);
        EXPECT_EQ(fromMap.texts, fromTrace.texts);
        // The scaled pictures are compared as whole files, where the full ones above are compared
        // by decoded pixels and texts.
        EXPECT_EQ(readFile(dir.path / "small-map.png"), readFile(dir.path / "small-trace.png"));
    }
}

TEST(MapPicture, RefusesAMapWithNoCellsOrThatCannotBeRead) {
    struct Case {
        const char* name;
        std::string map;
        std::string operand;
        std::string diagnostic;
        // A map that cannot be drawn ends with 1; a wrong command line, as with two operands, ends
        // with 2.
        int status = 1;
    };
    const std::vector<Case> cases = {
        {"empty", "", "", "diskcompact-picture: standard input: no cells to draw"},
        {"no cells", "0a0\n", "", "diskcompact-picture: standard input: no cells to draw"},
        {"missing", "1", "nowhere", "diskcompact-picture: nowhere: No such file or directory"},
        {"a directory", "1", ".", "diskcompact-picture: .: Is a directory"},
        {"two maps", "1", "a b",
         "diskcompact-picture: more than one map: 'b'\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        writeFile(dir.path / "map", c.map);
        // The map is on standard input in each case, even when an operand names something else.
        // The shell creates listing before ls runs, so it lists itself, and a p.png made by a
        // refused run would show beside it.
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" --map -o p.png " + c.operand +
                          " <map >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; ls >listing");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.diagnostic + "\n");
        EXPECT_EQ(readFile(dir.path / "listing"), "listing\nmap\n");
    }
}

}  // namespace

}  // namespace diskcompact::picture
