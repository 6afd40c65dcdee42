// diskcompact-picture --format apng: every frame of the block map is the
// grid the rules draw from the literal pass's trace at that half move, the
// trace and the map give the same file, and bad options are refused.

#include "animation.hpp"
#include "apng_read.hpp"
#include "block_grid.hpp"
#include "disk_layout.hpp"
#include "literal_pass.hpp"
#include "plain_trace.hpp"
#include "png_read.hpp"
#include "random_map.hpp"
#include "record_lines.hpp"
#include "reference_grid.hpp"
#include "scratch.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// Every frame, from the map and from its trace, against the reference.
void expectFramesOfTheRules(const std::string& map, const AnimationOptions& options) {
    DiskLayout layout = layOutMap(parseDiskMap(map));
    // A map with no cells has nothing to draw, so the helper leaves before it needs a summary or a
    // frame. The program's refusal of such a map is checked with 0a0 in RefusesBadOptionsAndInput.
    if (layout.cellCount == 0) {
        return;
    }
    // The expected side is built without the animation code: the literal pass gives the trace, the
    // trace gives a list of cells for each half move, and drawGrid later paints those lists on the
    // reference grid.
    const std::string trace = literalTrace(map);
    const std::vector<PlainCells> lines = plainTrace(trace).value();
    const std::vector<PlainCells> states = halfMoveStates(lines);
    const ReferenceGrid grid =
        referenceGrid(layout.cellCount, options.width, options.height, options.block);
    const TraceRecord record = recordTrace(trace);
    // Each source goes to summarize first and then, with its own summary, to animate, so the same
    // object has to serve both calls in that order.
    MoveSource mapMoves = mapSource(layout);
    MoveSource traceMoves = traceSource(record);
    const std::optional<CompactionSummary> fromMap = summarize(mapMoves, options);
    const std::optional<CompactionSummary> fromTrace = summarize(traceMoves, options);
    // The summaries are dereferenced below, so an empty one has to end the helper here. ASSERT
    // returns from this function only, which is why the callers look at HasFailure themselves.
    ASSERT_TRUE(fromMap && fromTrace);
    const std::string file =
        written([&](std::FILE* out) { return animate(mapMoves, *fromMap, options, {}, out); });
    // Comparing inside EXPECT_TRUE keeps the bytes of two binary files out of the failure message.
    EXPECT_TRUE(file == written([&](std::FILE* out) {
                    return animate(traceMoves, *fromTrace, options, {}, out);
                }))
        << "the trace and the map differ";
    EXPECT_EQ(fromMap->lines, static_cast<std::int64_t>(lines.size()));
    EXPECT_EQ(fromTrace->lines, fromMap->lines);
    // The states include the layout before anything moves, so there is one more of them than there
    // are half moves.
    EXPECT_EQ(fromMap->halfMoves, static_cast<std::int64_t>(states.size()) - 1);
    EXPECT_EQ(fromTrace->halfMoves, fromMap->halfMoves);

    const DecodedApng apng = readApng(file);
    ASSERT_EQ(apng.error, "");
    // The picture is as large as its whole blocks, which need not be the width and height asked
    // for.
    EXPECT_EQ(apng.width, grid.perRow * grid.side);
    EXPECT_EQ(apng.height, grid.rows * grid.side);
    // In an APNG a play count of 0 means that the animation repeats without end.
    EXPECT_EQ(apng.plays, 0U);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas into several macro arguments.
    EXPECT_TRUE((apng.key == std::array<std::uint8_t, 3>{0, 0, 0}));
    const auto halfMoves = static_cast<std::int64_t>(states.size()) - 1;
    // There is a frame for each state until the limit in the options is reached. Above that limit
    // the frames sample the states.
    const std::int64_t frames = std::min(halfMoves + 1, options.frames);
    ASSERT_EQ(static_cast<std::int64_t>(apng.frames.size()), frames);
    // The highest ID is taken once from the whole trace and given to each drawGrid call, so no
    // frame is drawn by a highest ID of its own.
    const std::int64_t highest = highestID(lines);
    for (std::int64_t f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // The samples are spread evenly and rounded down, and both ends are hit exactly. With 4
        // half moves, 3 frames show states 0, 2 and 4, and 4 frames show 0, 1, 2 and 4. When all
        // states fit, frame f is state f. A single frame is handled apart because frames - 1 would
        // be a division by zero.
        const std::int64_t shown = frames == 1 ? 0 : f * halfMoves / (frames - 1);
        const FrameImage& frame = apng.frames[static_cast<std::size_t>(f)];
        EXPECT_TRUE(frame.rgb == drawGrid(states[static_cast<std::size_t>(shown)], grid, highest));
        EXPECT_EQ(frame.transparent, 0);
        // Frames after the first carry only what changed, over the image.
        EXPECT_EQ(frame.over, f > 0);
        // The layout held a second, the final list three, the rest 1 / fps.
        const bool last = f + 1 == frames;
        // The last frame is tested before the first, so a lone frame, which is both, is held three
        // seconds. At 25 fps a frame in between gets 1/25 of a second.
        EXPECT_EQ(frame.delayNumerator, last ? 3U : 1U);
        EXPECT_EQ(frame.delayDenominator,
                  last || f == 0 ? 1U : static_cast<std::uint32_t>(options.fps));
        // One wrong frame usually means many more, so the first failure ends the loop.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

// Frames of every size: blocks of 1 to 16, picked and given, one cell to
// a block and blended, in one row and in many; and few frames, so that
// they sample the half moves.
const std::vector<AnimationOptions> everyGrid = {
    {},
    {7, 5, 0, 3000, 25},
    {40, 30, 0, 4, 25},
    {50, 40, 1, 3000, 25},
    {50, 40, 2, 3, 25},
    {50, 40, 3, 3000, 10},
    {50, 40, 5, 3000, 25},
    {50, 40, 8, 2, 25},
    {50, 40, 16, 3000, 25},
    {100, 3, 0, 7, 25},
    {1, 1, 0, 3000, 25},
    {100, 100, 0, 3000, 25},
    {2000, 16, 0, 5, 25},
    {60, 60, 4, 5, 25},
    {60, 60, 6, 3000, 25},
    {60, 60, 7, 3000, 25},
    {200, 40, 11, 3000, 25},
};

TEST(Animation, EveryFrameOfTheExamplesIsTheGridOfItsHalfMove) {
    for (const auto& entry :
         fs::directory_iterator(fs::path(DISKCOMPACT_SOURCE_DIR) / "examples")) {
        const std::string map = readFile(entry.path() / "test");
        for (const AnimationOptions& options : everyGrid) {
            SCOPED_TRACE(entry.path().filename().string() + " at " + std::to_string(options.width) +
                         "x" + std::to_string(options.height) + " block " +
                         std::to_string(options.block) + ", " + std::to_string(options.frames) +
                         " frames");
            expectFramesOfTheRules(map, options);
            // A failed ASSERT in the helper returns only from the helper, so the test has to stop
            // itself before the next grid.
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(Animation, EveryFrameOfRandomMapsIsTheGridOfItsHalfMove) {
    // The fixed seed gives the same random sequence in each run, so a failure can be repeated. The
    // trace message below also carries the map itself, as there is no file to name.
    std::mt19937_64 random(23);
    for (int round = 0; round < 40; ++round) {
        const std::string map = randomMap(random, 40);
        for (const AnimationOptions& options : everyGrid) {
            SCOPED_TRACE("map '" + map + "' at " + std::to_string(options.width) + "x" +
                         std::to_string(options.height) + " block " +
                         std::to_string(options.block) + ", " + std::to_string(options.frames) +
                         " frames");
            expectFramesOfTheRules(map, options);
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// Every side from 1 to 16 chosen for the cells: in a frame one row high,
// which then is just as wide as the cells, and in one about seven blocks
// wide, many rows high.
TEST(Animation, EveryChosenSideDrawsTheGridOfEachHalfMove) {
    std::vector<std::string> maps;
    for (const auto& entry :
         fs::directory_iterator(fs::path(DISKCOMPACT_SOURCE_DIR) / "examples")) {
        maps.push_back(readFile(entry.path() / "test"));
    }
    std::mt19937_64 random(31);
    for (int round = 0; round < 4; ++round) {
        maps.push_back(randomMap(random, 12));
    }
    for (const std::string& map : maps) {
        const std::int64_t cells = layOutMap(parseDiskMap(map)).cellCount;
        for (std::int64_t side = 1; side <= 16; ++side) {
            // Block 0 leaves the side to be chosen. The first frame's extra side / 2 of height is
            // too little for a second row: 7 cells at side 4 give 28x6, where side 5 would need 35
            // pixels across. The second frame fits 7 blocks in a row, and cells / 7 + 1 rows hold
            // all the cells even when the division leaves a rest.
            const std::vector<AnimationOptions> frames = {
                {cells * side, side + side / 2, 0, 3000, 25},
                {7 * side + side / 2, (cells / 7 + 1) * side, 0, 3000, 25},
            };
            for (const AnimationOptions& options : frames) {
                SCOPED_TRACE("map '" + map + "', side " + std::to_string(side) + " in " +
                             std::to_string(options.width) + "x" + std::to_string(options.height));
                // The width picks out the one-row frame, whose side is known beforehand. The other
                // frame has the same width only for 7 cells at side 1, and there 7x2 pixels still
                // call for side 1. Without cells there is no grid to take a value from.
                if (cells > 0 && options.width == cells * side) {
                    EXPECT_EQ(chooseGrid(cells, options).value().side, side);
                }
                expectFramesOfTheRules(map, options);
                if (testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";

TEST(Animation, TheProgramMakesTheSameFileFromTheTraceAndTheMap) {
    for (const char* example : {"small-13102", "several-lines", "two-digit-ids"}) {
        SCOPED_TRACE(example);
        const ScratchDir dir;
        // The runs vary how the format is given: by the name trace.apng, by --format against the
        // name map.png, and by --format=apng with standard input and output. The && chain stops at
        // the first failure, and STATUS gets the status of that command; for a pipe it is that of
        // the picture program, its last command.
        const ProgramRun run = runScript(
            examples / example,
            "cd '" + dir.path.string() + "' && cp '" + (examples / example / "test").string() +
                "' test && \"$BIN\" | \"$PICTURE\" -o trace.apng && "
                "\"$PICTURE\" --map --format apng -o map.png test && "
                "\"$PICTURE\" --map --format=apng --block 3 --frames 3 <test >small-map.apng && "
                "\"$BIN\" | \"$PICTURE\" --format apng --block 3 --frames 3 >small-trace.apng "
                "&& \"$PICTURE\" --map -o plain.apng --format png test 2>\"$ERR\"; "
                "echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string fromTrace = readFile(dir.path / "trace.apng");
        EXPECT_TRUE(fromTrace == readFile(dir.path / "map.png"));
        EXPECT_TRUE(readFile(dir.path / "small-map.apng") ==
                    readFile(dir.path / "small-trace.apng"));
        // Two equal files could be equally broken, so one of them is also decoded.
        EXPECT_EQ(readApng(fromTrace).error, "");
        // --format wins over the name: a plain PNG, the time-space picture.
        EXPECT_EQ(readFile(dir.path / "plain.apng").find("acTL"), std::string::npos);
        // The file has to decode as well, since an empty or damaged one would lack the acTL chunk
        // too.
        EXPECT_TRUE(readPng(dir.path / "plain.apng").ok);
    }
}

TEST(Animation, TheTextSaysTheSizeMovesAndFrames) {
    const ScratchDir dir;
    const ProgramRun run = runScript(
        dir.path, "printf 13102 | \"$PICTURE\" --map -o a.apng 2>\"$ERR\"; echo $? >\"$STATUS\"");
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodedApng apng = readApng(readFile(dir.path / "a.apng"));
    ASSERT_EQ(apng.error, "");
    // The digits 13102 are 1 + 3 + 1 + 0 + 2 = 7 cells, with files 0, 1 and 2. Two moves of two
    // halves each, plus the starting layout, make the five frames.
    EXPECT_EQ(apng.texts.at("Cells"), "7");
    EXPECT_EQ(apng.texts.at("Lines"), "8");
    EXPECT_EQ(apng.texts.at("Highest ID"), "2");
    EXPECT_EQ(apng.texts.at("Moves"), "2");
    EXPECT_EQ(apng.texts.at("Frames"), "5");
}

TEST(Animation, RefusesBadOptionsAndInput) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string input;
        std::string diagnostic;
        int status;
    };
    const std::string tryHelp = "\nTry 'diskcompact-picture --help' for more information.";
    // The numbers sit just outside each range, such as 0 and 65 for 1 to 64. Block 11 is within
    // the range but wider than the 10 pixel frame, so it needs a check against the frame size.
    // Status 2 goes with bad options, status 1 with input that can't be drawn.
    const std::vector<Case> cases = {
        {"block 0", "--map --format apng --block 0", "13102",
         "invalid --block '0': give a whole number from 1 to 64" + tryHelp, 2},
        {"block 65", "--map --block 65", "13102",
         "invalid --block '65': give a whole number from 1 to 64" + tryHelp, 2},
        {"block too large", "--map --format apng --width 10 --block 11", "13102",
         "invalid --block '11': no block of 11 pixels fits a frame of 10x540" + tryHelp, 2},
        {"frames 1", "--map --format apng --frames 1", "13102",
         "invalid --frames '1': give a whole number from 2 to 100000" + tryHelp, 2},
        {"frames too many", "--format apng --frames 100001", "13102",
         "invalid --frames '100001': give a whole number from 2 to 100000" + tryHelp, 2},
        {"fps 0", "--format apng --fps 0", "13102",
         "invalid --fps '0': give a whole number from 1 to 100" + tryHelp, 2},
        {"fps 101", "--format apng --fps=101", "13102",
         "invalid --fps '101': give a whole number from 1 to 100" + tryHelp, 2},
        {"fps no number", "--format apng --fps 2x", "13102",
         "invalid --fps '2x': give a whole number from 1 to 100" + tryHelp, 2},
        {"format", "--format gif", "13102",
         "invalid --format 'gif': give png, apng or html" + tryHelp, 2},
        {"block with png", "--map --format png --block 2", "13102",
         "--block, --frames and --fps draw an animation: give --format apng" + tryHelp, 2},
        {"no trace", "--format apng", "13102\n", "standard input: line 1: ", 1},
        {"no cells", "--map --format apng", "0a0\n", "standard input: no cells to draw", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        writeFile(dir.path / "input", c.input);
        // STATUS is written before ls runs, so it holds the program's own status and not that of
        // ls.
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" " + c.arguments +
                          " -o out.apng <input >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; "
                          "ls >listing");
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.starts_with("diskcompact-picture: " + c.diagnostic)) << run.err;
        // A bad option gives two lines, the diagnostic and the hint about --help; bad input gives
        // the diagnostic alone.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1);
        // A refused run must leave no out.apng behind. The shell creates listing before ls starts,
        // so the list contains itself.
        EXPECT_EQ(readFile(dir.path / "listing"), "input\nlisting\n");
    }
}

TEST(Animation, ReportsAFailedWrite) {
    // On Linux, writes to /dev/full fail with ENOSPC; where the device is absent the test is
    // skipped.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to fail a write";
    }
    const ScratchDir dir;
    for (const std::string& output : {std::string("-o /dev/full"), std::string(">/dev/full")}) {
        SCOPED_TRACE(output);
        const ProgramRun run =
            runScript(dir.path, "printf 13102 | \"$PICTURE\" --map --format apng " + output +
                                    " 2>\"$ERR\"; echo $? >\"$STATUS\"");
        EXPECT_EQ(run.status, 1);
        // With -o the program knows the path and names it, while for redirected output it can only
        // say "write error". The first character of the option tells the two apart.
        EXPECT_EQ(run.err, "diskcompact-picture: " +
                               std::string(output[0] == '-' ? "/dev/full" : "write error") +
                               ": No space left on device\n");
    }
}

}  // namespace

}  // namespace diskcompact::picture
