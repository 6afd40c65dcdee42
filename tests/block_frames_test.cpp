// The block map's frames as they are drawn and compressed: no block can
// show the key, frames are written in full where there is none, and no
// more threads compress them than the processors allow.

#include "block_frames.hpp"
#include "apng_file.hpp"
#include "apng_read.hpp"
#include "block_grid.hpp"
#include "colour_map.hpp"
#include "diskcompact_config.hpp"
#include "processor_mask.hpp"
#include "scratch.hpp"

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

// The premises of the key's proof (block_frames.hpp), checked: every
// colour a cell can have has red, a block is never darker in a channel
// than the darkest of its cells, so no block is black, the key.
TEST(BlockFrames, NoBlockCanShowTheKey) {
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
TEST(BlockFrames, WithoutAKeyEveryFrameIsWrittenInFull) {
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

#if DISKCOMPACT_HAVE_AFFINITY
std::ptrdiff_t threadsOfThisProcess() {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}
#endif

// An animation started by a thread that may run on only some processors
// compresses its frames on no more threads than those, and on one alone
// compresses them on the drawing thread itself. Counted while the
// animation's threads are there; a thread joined before may still be
// listed for a moment, which can only lower the count.
TEST(BlockFrames, CompressesOnNoMoreThreadsThanTheProcessorsItMayRunOn) {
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

}  // namespace

}  // namespace diskcompact::picture
