// Labelled animations: every frame's plot area is the bare animation's
// frame at the plot area's size, only the counter's line changes around
// it, the counter says the move the literal pass made at that frame, and
// the legend's labels never touch.

#include "animation.hpp"
#include "apng_read.hpp"
#include "block_frames.hpp"
#include "disk_layout.hpp"
#include "font_glyphs.hpp"
#include "label_text.hpp"
#include "literal_pass.hpp"
#include "margin_layout.hpp"
#include "move_source.hpp"
#include "plain_trace.hpp"
#include "random_map.hpp"
#include "record_lines.hpp"
#include "scratch.hpp"
#include "ticks.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// What the literal pass's lines say after each half move: the moves
// begun, and the file and the cells of the last.
struct MoveSoFar {
    std::int64_t moves = 0;
    std::int64_t file = -1;
    // Both ends are cells the file was written to, so a move into one cell has first equal to
    // last.
    std::int64_t first = 0;
    std::int64_t last = 0;
};

std::vector<MoveSoFar> literalMoves(const std::vector<PlainCells>& lines) {
    std::vector<MoveSoFar> halves;
    MoveSoFar now;
    // -2 is neither a file nor the -1 of a free cell, so the first change always opens a half
    // move.
    std::int64_t from = -2;
    std::int64_t to = -2;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        for (std::size_t cell = 0; cell < lines[line].size(); ++cell) {
            const std::int64_t was = lines[line - 1][cell];
            const std::int64_t is = lines[line][cell];
            if (was == is) {
                continue;
            }
            const auto at = static_cast<std::int64_t>(cell);
            if (was != from || is != to) {  // a new half move
                if (from != -2) {
                    // A half move is stored when the next one opens, once its range of cells is
                    // complete.
                    halves.push_back(now);
                }
                from = was;
                to = is;
                // Freeing cells leaves now as it was, so the second half of a move still tells of
                // the same file and target cells.
                if (is != -1) {
                    ++now.moves;
                    now.file = is;
                    now.first = now.last = at;
                }
            }
            if (is != -1) {
                now.first = std::min(now.first, at);
                now.last = std::max(now.last, at);
            }
        }
    }
    // The last half move has no successor to store it. Without a change in the lines there is
    // none, and the result stays empty.
    if (from != -2) {
        halves.push_back(now);
    }
    return halves;
}

// The counter each frame should show, from the literal pass alone.
std::vector<std::string> expectedCounters(const std::vector<PlainCells>& lines,
                                          std::int64_t frames) {
    const std::vector<MoveSoFar> halves = literalMoves(lines);
    const auto halfMoves = static_cast<std::int64_t>(halves.size());
    const std::int64_t moves = halves.empty() ? 0 : halves.back().moves;
    // The files are the distinct values of the first line. A file without cells does not appear
    // there and so is not counted.
    std::set<std::int64_t> files(lines.at(0).begin(), lines.at(0).end());
    files.erase(-1);
    std::vector<std::string> counters;
    for (std::int64_t f = 0; f < frames; ++f) {
        // Spreads the half moves evenly over the frames, from 0 at the first to all of them at the
        // last. With 4 half moves and 3 frames, the middle one shows 1 * 4 / 2 = 2, the end of
        // move 1. A single frame would divide by zero and is taken apart.
        const std::int64_t shown = frames == 1 ? 0 : f * halfMoves / (frames - 1);
        // Tested before the first frame, so that a lone frame is labelled as the final one. Ten
        // files with four moves read "final: 4 files moved, 6 found no gap".
        if (f + 1 == frames) {
            counters.push_back(
                "final: " + formatCount(moves) + (moves == 1 ? " file" : " files") + " moved, " +
                formatCount(static_cast<std::int64_t>(files.size()) - moves) + " found no gap");
        } else if (f == 0) {
            counters.push_back("layout");
        } else {
            // shown counts half moves done, so the latest is one below it. With fewer half moves
            // than frames - 1 it could be 0 here, and at() would throw.
            const MoveSoFar& move = halves.at(static_cast<std::size_t>(shown - 1));
            const std::string cells =
                move.first == move.last
                    ? "cell " + formatCount(move.first)
                    : "cells " + formatCount(move.first) + "\u2013" + formatCount(move.last);
            counters.push_back("move " + formatCount(move.moves) + " of " + formatCount(moves) +
                               " \u00b7 file " + formatCount(move.file) + " into " + cells);
        }
    }
    return counters;
}

// The right and bottom edges lie outside, so boxes side by side share no pixel and a box of no
// width holds none.
bool inside(std::int64_t x, std::int64_t y, const Box& box) {
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

// Rows follow one another without padding, three bytes a pixel: in a frame 10 wide, pixel 2,1
// starts at byte 3 * (10 + 2) = 36.
Rgb pixelOf(const FrameImage& frame, std::int64_t width, std::int64_t x, std::int64_t y) {
    const auto at = static_cast<std::size_t>(3 * (y * width + x));
    return {frame.rgb[at], frame.rgb[at + 1], frame.rgb[at + 2]};
}

// The counter's box in the frame holds the glyphs FreeType draws for the
// text, on white, and nothing after them.
void expectCounterReads(const DecodedApng& apng, const FrameImage& frame, const Box& counter,
                        const std::string& text) {
    // The expected glyphs are drawn independently of the frame, so a wrong digit in the picture
    // cannot also slip into the expectation.
    const Glyphs glyphs = freeTypeGlyphs(text, counterTextSize);
    ASSERT_EQ(static_cast<std::int64_t>(glyphs.coverage.size()), counter.height);
    ASSERT_LE(glyphs.width, counter.width) << text;
    int inked = 0;
    // Walks the whole box, not just the width of the glyphs, so ink left over from a longer
    // counter in an earlier frame fails too.
    for (std::int64_t y = 0; y < counter.height; ++y) {
        for (std::int64_t x = 0; x < counter.width; ++x) {
            const double ink =
                inkCoverage(pixelOf(frame, apng.width, counter.x + x, counter.y + y));
            // Coverage may differ by up to 4, which allows for rounding on the way from ink to
            // color and back.
            if (std::abs(ink - glyphs.at(x, y)) > 4) {
                FAIL() << "\"" << text << "\" at " << x << "," << y << ": ink " << ink
                       << " where FreeType draws " << glyphs.at(x, y);
            }
            inked += glyphs.at(x, y) > 128 ? 1 : 0;
        }
    }
    // Guards against agreement on nothing: an empty drawing on both sides would pass the
    // comparison above.
    EXPECT_GT(inked, 10) << text;
}

// The labelled animation of the map, from its trace and from the map, at
// the options' bounds, against the bare animation made at the plot area's
// size and the literal pass's moves.
void expectLabelledFrames(const std::string& map, const AnimationOptions& options,
                          bool readCounters) {
    DiskLayout diskLayout = layOutMap(parseDiskMap(map));
    // A map without cells has no frames to compare.
    if (diskLayout.cellCount == 0) {
        return;
    }
    // The literal pass gives the expected moves as well as the trace that one of the two sources
    // reads.
    const std::string trace = literalTrace(map);
    const std::vector<PlainCells> lines = plainTrace(trace).value();
    const TraceRecord record = recordTrace(trace);
    MoveSource fromMap = mapSource(diskLayout);
    MoveSource fromTrace = traceSource(record);
    const std::optional<AnimationLabels> labels =
        labelAnimation(fromMap, "Compaction of m", options);
    ASSERT_TRUE(labels);
    const std::optional<AnimationLabels> traceLabels =
        labelAnimation(fromTrace, "Compaction of m", options);
    ASSERT_TRUE(traceLabels);
    const MarginLayout& layout = labels->layout;
    EXPECT_LE(layout.width, options.width);
    EXPECT_LE(layout.height, options.height);
    // From here on the bounds are those of the plot area alone, so that the bare animation comes
    // out at exactly the size the labelled one leaves for it.
    const AnimationOptions plot = plotOptions(*labels, options);
    const std::optional<CompactionSummary> summary = summarize(fromMap, plot);
    ASSERT_TRUE(summary);
    // The summary is made at the plot area's size, while animate gets the full bounds along with
    // the labels.
    const std::string labelled = written([&](std::FILE* out) {
        return animate(fromMap, *summary, options, {}, out, Compression::zlib, &*labels);
    });
    const std::optional<CompactionSummary> traceSummary = summarize(fromTrace, plot);
    // Compares the encoded files byte for byte. EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch
    // from printing both of them.
    EXPECT_TRUE(labelled == written([&](std::FILE* out) {
                    return animate(fromTrace, *traceSummary, options, {}, out, Compression::zlib,
                                   &*traceLabels);
                }))
        << "the trace and the map differ";
    const std::string bare =
        written([&](std::FILE* out) { return animate(fromTrace, *traceSummary, plot, {}, out); });

    const DecodedApng whole = readApng(labelled);
    const DecodedApng plain = readApng(bare);
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(plain.error, "");
    // These sizes must hold before the pixel loops, which take their indexes from both the layout
    // and the decoded images.
    ASSERT_EQ(whole.width, layout.width);
    ASSERT_EQ(whole.height, layout.height);
    ASSERT_EQ(plain.width, layout.plot.width);
    ASSERT_EQ(plain.height, layout.plot.height);
    EXPECT_TRUE(whole.key.has_value());
    // An equal number of frames lets the loop below pair them by index.
    ASSERT_EQ(whole.frames.size(), plain.frames.size());
    const std::vector<std::string> counters =
        expectedCounters(lines, static_cast<std::int64_t>(whole.frames.size()));
    // The margin of the first frame is the reference for all later ones.
    const FrameImage& first = whole.frames.at(0);
    for (std::size_t f = 0; f < whole.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameImage& frame = whole.frames[f];
        EXPECT_EQ(frame.transparent, 0);
        EXPECT_EQ(frame.delayNumerator, plain.frames[f].delayNumerator);
        EXPECT_EQ(frame.delayDenominator, plain.frames[f].delayDenominator);
        // Splits the frame in three: plot pixels must match the bare frame once shifted by the
        // plot's corner, margin pixels must match the first frame, and the counter's box is left
        // to expectCounterReads.
        for (std::int64_t y = 0; y < whole.height; ++y) {
            for (std::int64_t x = 0; x < whole.width; ++x) {
                const Rgb pixel = pixelOf(frame, whole.width, x, y);
                if (inside(x, y, layout.plot)) {
                    const Rgb expected =
                        pixelOf(plain.frames[f], plain.width, x - layout.plot.x, y - layout.plot.y);
                    ASSERT_EQ(pixel, expected) << "plot pixel " << x << "," << y;
                } else if (!inside(x, y, layout.counter)) {
                    ASSERT_EQ(pixel, pixelOf(first, whole.width, x, y))
                        << "margin pixel " << x << "," << y;
                }
            }
        }
        if (readCounters) {
            expectCounterReads(whole, frame, layout.counter, counters[f]);
        }
        // A fatal assertion inside expectCounterReads leaves only that function, so the failure is
        // looked for here to stop at the first bad frame.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

// The order matters: the examples have their counters read at the first two entries, the default
// options and 320 by 200.
const std::vector<AnimationOptions> bounds = {
    {}, {320, 200}, {400, 300}, {1500, 260}, {700, 400, 3}, {960, 540, 0, 7}, {640, 480, 0, 3, 20},
};

TEST(AnimationLabels, EveryFramesPlotAreaIsTheBareAnimationAtItsSize) {
    const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";
    for (const char* example : {"small-13102", "first-fit-12233", "two-digit-ids",
                                "empty-file-2022200", "empty-owner-021", "several-lines"}) {
        for (std::size_t b = 0; b < bounds.size(); ++b) {
            const AnimationOptions& options = bounds[b];
            SCOPED_TRACE(std::string(example) + " in " + std::to_string(options.width) + "x" +
                         std::to_string(options.height));
            // Reading the counters draws glyphs for each frame, so it is done for two of the
            // bounds; the pixel comparison runs for all of them.
            expectLabelledFrames(readFile(examples / example / "test"), options, b < 2);
        }
    }
    // The fixed seed repeats the same sequence of draws on each run of the test.
    std::mt19937_64 random(3232);
    for (int run = 0; run < 30; ++run) {
        const std::string map = randomMap(random, run % 5 == 0 ? 400 : 40);
        SCOPED_TRACE("map " + testing::PrintToString(map));
        // Counters are read on runs 0, 3, 6 and so on up to 27. As 3 and 7 share no factor, these
        // ten runs reach all seven bounds at least once.
        expectLabelledFrames(map, bounds[static_cast<std::size_t>(run) % bounds.size()],
                             run % 3 == 0);
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

// Where no key can be had, every labelled frame is written whole, and the
// frames are the same as with the key.
TEST(AnimationLabels, WithoutTheKeyTheFramesAreTheSame) {
    const std::string map = "2333133121414131402";
    // Builds layout, source, labels and summary anew for each call, so the two animations differ
    // in nothing but the key option.
    const auto animation = [&](bool keyless) {
        DiskLayout diskLayout = layOutMap(parseDiskMap(map));
        MoveSource source = mapSource(diskLayout);
        const std::optional<AnimationLabels> labels = labelAnimation(source, "m", {});
        AnimationOptions plot = plotOptions(*labels, {});
        plot.key = !keyless;
        const CompactionSummary summary = *summarize(source, plot);
        return written([&](std::FILE* out) {
            return animate(source, summary, plot, {}, out, Compression::zlib, &*labels);
        });
    };
    const DecodedApng keyed = readApng(animation(false));
    const DecodedApng full = readApng(animation(true));
    ASSERT_EQ(keyed.error, "");
    ASSERT_EQ(full.error, "");
    // Confirms that the two animations really took different ways; otherwise the comparison below
    // would prove nothing.
    EXPECT_TRUE(keyed.key);
    EXPECT_FALSE(full.key);
    // Files 9, 7, 4 and 2 find a gap in this map. Four moves make eight half moves, and with the
    // layout in front that is nine frames.
    ASSERT_EQ(keyed.frames.size(), 9U);
    ASSERT_EQ(full.frames.size(), keyed.frames.size());
    for (std::size_t f = 0; f < full.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // A frame not drawn over the one before has to carry the complete picture itself.
        EXPECT_FALSE(full.frames[f].over);
        EXPECT_TRUE(full.frames[f].rgb == keyed.frames[f].rgb);
        EXPECT_EQ(full.frames[f].transparent, 0);
    }
    // The first half move must be visible, so equal frames above cannot come from one still
    // picture repeated.
    EXPECT_FALSE(full.frames[1].rgb == full.frames[0].rgb);
}

// The legend of an animation on every size of map and frame: labels apart
// at a round step, inside the picture, and no text, mark or the counter on
// the block map.
TEST(AnimationLabels, LegendLabelsNeverTouchAndNothingCoversTheBlockMap) {
    // The last value is one below the largest, so that a count of the files 0 to id still fits in
    // the type.
    const std::vector<std::int64_t> highest = {
        0,    1,     9,       99,      999,
        2500, 65535, 1234567, 9999999, std::numeric_limits<std::int64_t>::max() - 1};
    const std::vector<std::int64_t> widths = {320, 400, 640, 960, 1280, 1920, 4000};
    for (const bool background : {false, true}) {
        for (const std::int64_t id : highest) {
            for (const std::int64_t width : widths) {
                SCOPED_TRACE("files 0 to " + std::to_string(id) + ", width " +
                             std::to_string(width) + (background ? ", past the last cell" : ""));
                // Stands in for the real fitting: it takes half of the room offered each way and
                // says whether there is background past the last cell.
                const FitPlot fit = [&](std::int64_t w, std::int64_t h) {
                    return std::optional<PlotFit>({w / 2, h / 2, background});
                };
                const std::optional<MarginLayout> layout =
                    layOutFrameMargins({"Compaction of m: many cells", 5000, 3000, id}, width, 540,
                                       fit, {"move " + formatCount(id) + " of " + formatCount(id)});
                ASSERT_TRUE(layout);
                EXPECT_LE(layout->width, width);
                // The legend explains the background color exactly when the plot shows some.
                EXPECT_EQ(layout->backgroundSwatch.width > 0, background);
                const std::vector<Box>& boxes = layout->legendLabels;
                const std::vector<std::int64_t>& values = layout->legendValues;
                ASSERT_EQ(boxes.size(), values.size());
                // A second tick wherever two of the widest labels fit on the bar.
                const bool room = layout->bar.width >= 2 * textWidth(formatCount(id), 12) + 8;
                // One file needs a single tick, and with room for two labels any higher ID needs
                // at least two. Where the bar is too narrow, the number of ticks is left open.
                if (id == 0 || room) {
                    ASSERT_EQ(values.size() >= 2, id >= 1);
                }
                // The ticks are multiples of the step, so the second one is the step itself. A
                // lone tick has none, and 1 is used.
                const std::int64_t step = values.size() >= 2 ? values[1] : 1;
                // Rounding a round step up must give it back unchanged.
                EXPECT_EQ(roundStepAtLeast(step), step);
                if (values.size() >= 2) {  // none dropped before the last file
                    // One more tick would pass the last file: for files 0 to 99 at a step of 20,
                    // the last tick has to be above 79, so 80.
                    EXPECT_GT(values.back(), id - step);
                }
                for (std::size_t i = 1; i < boxes.size(); ++i) {
                    EXPECT_EQ(values[i], static_cast<std::int64_t>(i) * step);
                    // Strictly less, so at least one column of pixels stays free between
                    // neighboring labels.
                    EXPECT_LT(boxes[i - 1].x + boxes[i - 1].width, boxes[i].x);
                }
                const Box& plot = layout->plot;
                // Boxes that merely share an edge do not overlap, as the comparisons are strict.
                const auto overlaps = [](const Box& a, const Box& b) {
                    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
                           b.y < a.y + a.height;
                };
                EXPECT_FALSE(overlaps(layout->counter, plot));
                for (const PlacedText& text : layout->texts) {
                    const Box box{text.x, text.y, text.mask.width, text.mask.height};
                    EXPECT_FALSE(overlaps(box, plot));
                    EXPECT_FALSE(overlaps(box, layout->counter));
                    EXPECT_GE(text.x, 0);
                    EXPECT_LE(text.x + text.mask.width, layout->width);
                }
                for (const Box& mark : layout->marks) {
                    EXPECT_FALSE(overlaps(mark, plot));
                }
            }
        }
    }
}

std::int64_t number(std::istream& in) {
    std::int64_t value = 0;
    in >> value;
    // Skips the one character between two numbers, whatever it is: "10,20" gives 10 and then 20.
    // After the last number there is nothing to skip, and the value has already been read.
    in.ignore(1);
    return value;
}

// Through the program: labelled by default, from a trace and from a map,
// the Plot area chunk saying where the bare animation of that size lies;
// too small a bound draws the bare one and says so once.
TEST(AnimationLabels, TheProgramSaysWhereThePlotAreaIs) {
    const fs::path example = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples" / "two-digit-ids";
    const ScratchDir dir;
    // The commands are chained, so the status is that of the first to fail, or of the last. Just
    // the run with the small bound sends its errors to the file, which keeps the messages of the
    // other runs out of the comparison.
    ProgramRun run = runScript(
        dir.path, "cp '" + (example / "test").string() +
                      "' test && \"$BIN\" >trace && \"$LABELLED\" -o trace.apng trace && "
                      "\"$LABELLED\" --map --width 500 --height 300 -o map.apng test && "
                      "\"$LABELLED\" --map --width 300 --height 250 -o small.apng test 2>\"$ERR\""
                      " && \"$PICTURE\" --map --width 300 --height 250 -o bare.apng test;"
                      " echo $? >\"$STATUS\"");
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole text is compared, so a message printed twice would fail as well.
    EXPECT_EQ(run.err,
              "diskcompact-picture: an animation of 300x250: too small for labels; drawn bare\n");
    // Too small for labels must mean the same bytes as the bare program's file, not merely a
    // similar picture.
    EXPECT_EQ(readFile(dir.path / "small.apng"), readFile(dir.path / "bare.apng"));
    for (const char* name : {"trace.apng", "map.apng"}) {
        SCOPED_TRACE(name);
        const DecodedApng apng = readApng(readFile(dir.path / name));
        ASSERT_EQ(apng.error, "");
        ASSERT_EQ(apng.texts.count("Plot area"), 1U);
        std::istringstream area(apng.texts.at("Plot area"));
        // The order of the calls is the order in the text: the corner first, then the size.
        const std::int64_t x = number(area);
        const std::int64_t y = number(area);
        const std::int64_t width = number(area);
        const std::int64_t height = number(area);
        // Keeps the shifted pixels below inside the labelled frame, as pixelOf does not check its
        // indexes.
        ASSERT_LE(x + width, apng.width);
        ASSERT_LE(y + height, apng.height);
        // Draws the bare animation at the size just read, from the trace in both rounds, so the
        // picture made from the map is held against the trace as well.
        const ProgramRun plot = runScript(
            dir.path, "\"$PICTURE\" --format apng --width " + std::to_string(width) + " --height " +
                          std::to_string(height) + " -o plot.apng trace; echo $? >\"$STATUS\"");
        ASSERT_EQ(plot.status, 0) << plot.err;
        const DecodedApng bare = readApng(readFile(dir.path / "plot.apng"));
        ASSERT_EQ(bare.width, width);
        ASSERT_EQ(bare.height, height);
        ASSERT_EQ(bare.frames.size(), apng.frames.size());
        for (std::size_t f = 0; f < bare.frames.size(); ++f) {
            for (std::int64_t row = 0; row < height; ++row) {
                for (std::int64_t column = 0; column < width; ++column) {
                    // The labelled frame is read at the plot's corner plus the offset, the bare
                    // one at the offset alone, each with its own row width.
                    ASSERT_EQ(pixelOf(apng.frames[f], apng.width, x + column, y + row),
                              pixelOf(bare.frames[f], width, column, row))
                        << "frame " << f << ", " << column << "," << row;
                }
            }
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
