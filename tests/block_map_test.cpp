// diskcompact-picture --format apng: every frame of the block map is the
// grid the rules draw from the literal pass's trace at that half move, the
// trace and the map give the same file, and bad options are refused.

#include "animation.hpp"
#include "apng_file.hpp"
#include "apng_read.hpp"
#include "block_frames.hpp"
#include "block_grid.hpp"
#include "colour_map.hpp"
#include "disk_layout.hpp"
#include "diskcompact_config.hpp"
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
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// What write(file) wrote, through a temporary file.
template <typename Write>
std::string written(Write write) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(write(file), 0);
    std::rewind(file);
    std::string bytes;
    char buffer[65536];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, got);
    }
    std::fclose(file);
    return bytes;
}

// Every frame, from the map and from its trace, against the reference.
void expectFramesOfTheRules(const std::string& map, const AnimationOptions& options) {
    DiskLayout layout = layOutMap(parseDiskMap(map));
    if (layout.cellCount == 0) {
        return;
    }
    const std::string trace = literalTrace(map);
    const std::vector<PlainCells> lines = plainTrace(trace).value();
    const std::vector<PlainCells> states = halfMoveStates(lines);
    const ReferenceGrid grid =
        referenceGrid(layout.cellCount, options.width, options.height, options.block);
    const TraceRecord record = recordTrace(trace);
    MoveSource mapMoves = mapSource(layout);
    MoveSource traceMoves = traceSource(record);
    const std::optional<CompactionSummary> fromMap = summarize(mapMoves, options);
    const std::optional<CompactionSummary> fromTrace = summarize(traceMoves, options);
    ASSERT_TRUE(fromMap && fromTrace);
    const std::string file =
        written([&](std::FILE* out) { return animate(mapMoves, *fromMap, options, {}, out); });
    EXPECT_TRUE(file == written([&](std::FILE* out) {
                    return animate(traceMoves, *fromTrace, options, {}, out);
                }))
        << "the trace and the map differ";
    EXPECT_EQ(fromMap->lines, static_cast<std::int64_t>(lines.size()));
    EXPECT_EQ(fromTrace->lines, fromMap->lines);
    EXPECT_EQ(fromMap->halfMoves, static_cast<std::int64_t>(states.size()) - 1);
    EXPECT_EQ(fromTrace->halfMoves, fromMap->halfMoves);

    const DecodedApng apng = readApng(file);
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.width, grid.perRow * grid.side);
    EXPECT_EQ(apng.height, grid.rows * grid.side);
    EXPECT_EQ(apng.plays, 0U);
    EXPECT_TRUE((apng.key == std::array<std::uint8_t, 3>{0, 0, 0}));
    const auto halfMoves = static_cast<std::int64_t>(states.size()) - 1;
    const std::int64_t frames = std::min(halfMoves + 1, options.frames);
    ASSERT_EQ(static_cast<std::int64_t>(apng.frames.size()), frames);
    const std::int64_t highest = highestID(lines);
    for (std::int64_t f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::int64_t shown = frames == 1 ? 0 : f * halfMoves / (frames - 1);
        const FrameImage& frame = apng.frames[static_cast<std::size_t>(f)];
        EXPECT_TRUE(frame.rgb == drawGrid(states[static_cast<std::size_t>(shown)], grid, highest));
        EXPECT_EQ(frame.transparent, 0);
        // Frames after the first carry only what changed, over the image.
        EXPECT_EQ(frame.over, f > 0);
        // The layout held a second, the final list three, the rest 1 / fps.
        const bool last = f + 1 == frames;
        EXPECT_EQ(frame.delayNumerator, last ? 3U : 1U);
        EXPECT_EQ(frame.delayDenominator,
                  last || f == 0 ? 1U : static_cast<std::uint32_t>(options.fps));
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

TEST(BlockMap, EveryFrameOfTheExamplesIsTheGridOfItsHalfMove) {
    for (const auto& entry :
         fs::directory_iterator(fs::path(DISKCOMPACT_SOURCE_DIR) / "examples")) {
        const std::string map = readFile(entry.path() / "test");
        for (const AnimationOptions& options : everyGrid) {
            SCOPED_TRACE(entry.path().filename().string() + " at " + std::to_string(options.width) +
                         "x" + std::to_string(options.height) + " block " +
                         std::to_string(options.block) + ", " + std::to_string(options.frames) +
                         " frames");
            expectFramesOfTheRules(map, options);
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(BlockMap, EveryFrameOfRandomMapsIsTheGridOfItsHalfMove) {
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
TEST(BlockMap, EveryChosenSideDrawsTheGridOfEachHalfMove) {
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
            const std::vector<AnimationOptions> frames = {
                {cells * side, side + side / 2, 0, 3000, 25},
                {7 * side + side / 2, (cells / 7 + 1) * side, 0, 3000, 25},
            };
            for (const AnimationOptions& options : frames) {
                SCOPED_TRACE("map '" + map + "', side " + std::to_string(side) + " in " +
                             std::to_string(options.width) + "x" + std::to_string(options.height));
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

// The premises of the key's proof (block_frames.hpp), checked: every
// colour a cell can have has red, a block is never darker in a channel
// than the darkest of its cells, so no block is black, the key.
TEST(BlockMap, NoBlockCanShowTheKey) {
    ASSERT_EQ(transparentKey, (Rgb{0, 0, 0}));
    // Viridis at t = i / 2^20, every i. Between two such t the fit's red
    // moves by less than a 50th of a level (its slope on [0, 1] is below
    // 100 x full scale), so where these keep 2 levels, every t keeps 1.
    constexpr std::int64_t steps = std::int64_t{1} << 20;
    std::uint8_t darkest = 255;
    for (std::int64_t i = 0; i <= steps; ++i) {
        darkest = std::min(darkest, fileColour(i, steps).red);
    }
    EXPECT_GE(darkest, 2);
    // The IDs of every highest ID up to 600, exactly as the program takes them.
    for (std::int64_t highest = -1; highest <= 600; ++highest) {
        for (std::int64_t id = 0; id <= std::max<std::int64_t>(highest, 0); ++id) {
            ASSERT_GE(fileColour(id, highest).red, 1) << id << " of " << highest;
        }
    }
    EXPECT_GE(freeColour.red, 1);
    EXPECT_GE(backgroundColour.red, 1);
    // The level nearest a mean never falls as the mean rises, and a level's
    // own value comes back to it: so a mean of values of at least level k
    // shows at least k.
    std::uint8_t level = 0;
    for (std::uint64_t value = 0; value <= linearOne; ++value) {
        const std::uint8_t next = toSrgb({value, value, value}, 1).red;
        ASSERT_GE(next, level) << value;
        level = next;
    }
    for (int k = 0; k < 256; ++k) {
        const auto byte = static_cast<std::uint8_t>(k);
        ASSERT_EQ(toSrgb({toLinear({byte, 0, 0})[0], 0, 0}, 1).red, byte);
    }
    // Blends of the darkest reds with a little of anything, as blocks mix them.
    std::mt19937_64 random(31);
    const std::vector<Rgb> darkCells = {fileColour(0, 1), fileColour(600, 1000), fileColour(1, 2),
                                        freeColour};
    for (int round = 0; round < 10000; ++round) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t count = 0;
        std::uint8_t least = 255;
        for (int part = 0; part < 3; ++part) {
            const Rgb colour = part < 2
                                   ? darkCells[random() % darkCells.size()]
                                   : fileColour(static_cast<std::int64_t>(random() % 1001), 1000);
            const std::uint64_t cells = 1 + random() % (part == 0 ? 1000000 : 3);
            const LinearRgb linear = toLinear(colour);
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += linear[c] * cells;
            }
            count += cells;
            least = std::min(least, colour.red);
        }
        const Rgb blend = toSrgb(sum, count);
        ASSERT_GE(blend.red, least);
        ASSERT_NE(blend, transparentKey);
    }
}

// Where the colours given could make a block the key, the file has none
// and every frame is written in full: the frames show the same as with it.
TEST(BlockMap, WithoutAKeyEveryFrameIsWrittenInFull) {
    const auto animate = [](bool keyless) {
        return written([keyless](std::FILE* out) {
            CompactionSummary summary;
            summary.grid = chooseGrid(10, {30, 20, 0, 3000, 25}).value();
            summary.cells = 10;
            summary.lines = 12;
            summary.highestID = 2;
            summary.halfMoves = 4;
            summary.frames = 5;
            ApngStream stream;
            startApng(stream, out, gridWidth(summary.grid), gridHeight(summary.grid),
                      summary.frames, 25, {layoutHoldSeconds, holdSeconds}, {});
            BlockAnimator animator = startAnimation(summary, stream);
            // 0 0 . . 1 1 1 . 2 2, then file 2 to cells 2 and 3, file 1 to 7.
            addLayoutRun(animator, {0, 0, 2, 0, 0});
            addLayoutRun(animator, {0, 2, 2, -1, -1});
            addLayoutRun(animator, {0, 4, 3, 1, 1});
            addLayoutRun(animator, {0, 7, 1, -1, -1});
            addLayoutRun(animator, {0, 8, 2, 2, 2});
            if (keyless) {
                animator.colours.darkest = transparentKey;
            }
            finishLayout(animator);
            changeRun(animator, {0, 2, 2, -1, 2});
            finishHalfMove(animator);
            changeRun(animator, {0, 8, 2, 2, -1});
            finishHalfMove(animator);
            changeRun(animator, {0, 7, 1, -1, 1});
            finishHalfMove(animator);
            changeRun(animator, {0, 4, 1, 1, -1});
            finishHalfMove(animator);
            finishAnimation(animator);
            return finishApng(stream);
        });
    };
    const DecodedApng keyed = readApng(animate(false));
    const DecodedApng full = readApng(animate(true));
    ASSERT_EQ(keyed.error, "");
    ASSERT_EQ(full.error, "");
    EXPECT_TRUE(keyed.key);
    EXPECT_FALSE(full.key);
    ASSERT_EQ(full.frames.size(), 5U);
    ASSERT_EQ(keyed.frames.size(), full.frames.size());
    for (std::size_t f = 0; f < full.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_FALSE(full.frames[f].over);
        EXPECT_EQ(keyed.frames[f].over, f > 0);
        EXPECT_TRUE(full.frames[f].rgb == keyed.frames[f].rgb);
        EXPECT_EQ(full.frames[f].transparent, 0);
        EXPECT_EQ(keyed.frames[f].transparent, 0);
    }
    EXPECT_FALSE(full.frames[1].rgb == full.frames[0].rgb);
}

TEST(BlockMap, GridsAndSamplingFollowTheRules) {
    struct Case {
        std::int64_t cells;
        AnimationOptions options;
        std::int64_t side, perRow, rows, blocks;
    };
    const std::vector<Case> cases = {
        {7, {}, 16, 7, 1, 7},                   // one row is as wide as its cells
        {1980, {}, 16, 60, 33, 1980},           // 60 x 33 blocks of 16 in 960 x 540
        {1981, {}, 15, 64, 31, 1981},           // one more cell takes blocks of 15
        {9382, {}, 7, 137, 69, 9382},           // 959 x 483 of 960 x 540
        {129600, {}, 2, 480, 270, 129600},      // the whole frame at 2
        {129601, {}, 1, 960, 136, 129601},      // and one more cell at 1
        {518401, {}, 1, 960, 540, 518400},      // none fits: blended at 1
        {10, {5, 5, 2, 3000, 25}, 2, 2, 2, 4},  // a given side blends when it must
        {3, {5, 5, 2, 3000, 25}, 2, 2, 2, 3},   // and the last row may be short
        {3, {50, 5, 2, 3000, 25}, 2, 3, 1, 3},  // a given side in one row
        {1, {1, 1, 0, 3000, 25}, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " cells");
        const std::optional<BlockGrid> grid = chooseGrid(c.cells, c.options);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->side, c.side);
        EXPECT_EQ(grid->perRow, c.perRow);
        EXPECT_EQ(grid->rows, c.rows);
        EXPECT_EQ(grid->blocks, c.blocks);
        for (std::int64_t cell = 0; cell < c.cells; cell += 1 + c.cells / 97) {
            const std::int64_t block = blockOfCell(*grid, cell);
            EXPECT_LE(firstCellOfBlock(*grid, block), cell);
            EXPECT_GT(firstCellOfBlock(*grid, block + 1), cell);
        }
    }
    EXPECT_FALSE(chooseGrid(5, {3, 3, 4, 3000, 25}));  // no block of 4 in 3 x 3
    // 2M half moves in F frames: frame f shows floor(f x 2M / (F - 1)).
    EXPECT_EQ(frameCount(2512, 3000), 2513);
    EXPECT_EQ(frameCount(2512, 600), 600);
    EXPECT_EQ(halfMovesShown(0, 600, 2512), 0);
    EXPECT_EQ(halfMovesShown(1, 600, 2512), 4);
    EXPECT_EQ(halfMovesShown(599, 600, 2512), 2512);
    EXPECT_EQ(halfMovesShown(0, 1, 0), 0);
}

const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";

#if DISKCOMPACT_HAVE_AFFINITY
// The first `count` processors of `allowed`.
cpu_set_t firstProcessors(const cpu_set_t& allowed, int count) {
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
        }
    }
    return chosen;
}

std::ptrdiff_t threadsOfThisProcess() {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}
#endif

// An animation started by a thread that may run on only some processors
// compresses its frames on no more threads than those, and on one alone
// compresses them on the drawing thread itself. Counted while the
// animation's threads are there; a thread joined before may still be
// listed for a moment, which can only lower the count.
TEST(BlockMap, CompressesOnNoMoreThreadsThanTheProcessorsItMayRunOn) {
#if DISKCOMPACT_HAVE_AFFINITY
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (!fs::is_directory("/proc/self/task")) {
        GTEST_SKIP() << "no /proc/self/task to count threads in";
    }
    AnimationOptions options;
    const std::optional<BlockGrid> grid = chooseGrid(1000, options);
    ASSERT_TRUE(grid);
    CompactionSummary summary;
    summary.grid = *grid;
    summary.cells = 1000;
    summary.frames = 2;
    std::FILE* const out = std::fopen("/dev/null", "wb");
    ASSERT_NE(out, nullptr);
    // A sanitizer's own thread starts with the process's second one.
    std::thread([] {}).join();
    for (const int processors : {1, 2, 3}) {
        if (CPU_COUNT(&allowed) < processors) {
            break;
        }
        SCOPED_TRACE(std::to_string(processors) + " processors");
        const cpu_set_t chosen = firstProcessors(allowed, processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof chosen, &chosen), 0);
        const std::ptrdiff_t before = threadsOfThisProcess();
        ApngStream stream;
        stream.out = out;
        const BlockAnimator animator = startAnimation(summary, stream);
        EXPECT_LE(threadsOfThisProcess() - before, processors == 1 ? 0 : processors);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    std::fclose(out);
#else
    GTEST_SKIP() << "no affinity masks here: the count is the processors'";
#endif
}

TEST(BlockMap, TheProgramMakesTheSameFileFromTheTraceAndTheMap) {
    for (const char* example : {"small-13102", "several-lines", "two-digit-ids"}) {
        SCOPED_TRACE(example);
        const ScratchDir dir;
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
        EXPECT_EQ(readApng(fromTrace).error, "");
        // --format wins over the name: a plain PNG, the time-space picture.
        EXPECT_EQ(readFile(dir.path / "plain.apng").find("acTL"), std::string::npos);
        EXPECT_TRUE(readPng(dir.path / "plain.apng").ok);
    }
}

TEST(BlockMap, TheTextSaysTheSizeMovesAndFrames) {
    const ScratchDir dir;
    const ProgramRun run = runScript(
        dir.path, "printf 13102 | \"$PICTURE\" --map -o a.apng 2>\"$ERR\"; echo $? >\"$STATUS\"");
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodedApng apng = readApng(readFile(dir.path / "a.apng"));
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.texts.at("Cells"), "7");
    EXPECT_EQ(apng.texts.at("Lines"), "8");
    EXPECT_EQ(apng.texts.at("Highest ID"), "2");
    EXPECT_EQ(apng.texts.at("Moves"), "2");
    EXPECT_EQ(apng.texts.at("Frames"), "5");
}

TEST(BlockMap, PngcheckAcceptsTheFiles) {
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

TEST(BlockMap, RefusesBadOptionsAndInput) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string input;
        std::string diagnostic;
        int status;
    };
    const std::string tryHelp = "\nTry 'diskcompact-picture --help' for more information.";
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
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" " + c.arguments +
                          " -o out.apng <input >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; "
                          "ls >listing");
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.starts_with("diskcompact-picture: " + c.diagnostic)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1);
        EXPECT_EQ(readFile(dir.path / "listing"), "input\nlisting\n");
    }
}

TEST(BlockMap, ReportsAFailedWrite) {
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
        EXPECT_EQ(run.err, "diskcompact-picture: " +
                               std::string(output[0] == '-' ? "/dev/full" : "write error") +
                               ": No space left on device\n");
    }
}

}  // namespace

}  // namespace diskcompact::picture
