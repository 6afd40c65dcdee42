// The picture tool's memory, counted by this test program's own operator
// new: what reading and drawing a trace hold at their peak, and what is left
// when an allocation fails at any point of writing the picture.

#include "allocation_probe.hpp"
#include "animation.hpp"
#include "disk_layout.hpp"
#include "drawing.hpp"
#include "held_picture.hpp"
#include "labelled_picture.hpp"
#include "move_source.hpp"
#include "png_read.hpp"
#include "sanitized.hpp"
#include "scratch.hpp"
#include "trace_input.hpp"
#include "viewer_page.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// "[i i ... i]" and a newline.
std::string cellList(std::size_t cells, char id) {
    std::string line(2 * cells + 2, ' ');
    line.front() = '[';
    for (std::size_t i = 0; i < cells; ++i) {
        line[1 + 2 * i] = id;
    }
    line[2 * cells] = ']';
    line.back() = '\n';
    return line;
}

// Lines that differ in every cell from the one before.
std::string alternatingTrace(std::size_t lines, std::size_t cells) {
    const std::string even = cellList(cells, '1');
    const std::string odd = cellList(cells, '2');
    std::string trace;
    trace.reserve(lines * even.size());
    for (std::size_t line = 0; line < lines; ++line) {
        trace += line % 2 == 0 ? even : odd;
    }
    return trace;
}

// Writes the lines of `cycle` over and over until `bytes` are written,
// without holding the trace: the inputs are larger than the slack of the
// bound. Returns the bytes written, whole lines.
std::size_t writeCycle(const fs::path& path, const std::vector<std::string>& cycle,
                       std::size_t bytes) {
    // Short lines are gathered into pieces of about a mebibyte first.
    std::vector<std::string> pieces;
    for (const std::string& line : cycle) {
        if (pieces.empty() || pieces.back().size() >= mebibyte) {
            pieces.emplace_back();
        }
        pieces.back() += line + "\n";
    }
    if (pieces.size() == 1) {
        const std::string round = pieces[0];
        while (pieces[0].size() < mebibyte && pieces[0].size() + round.size() <= bytes) {
            pieces[0] += round;
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::size_t written = 0;
    for (std::size_t i = 0; written + pieces[i % pieces.size()].size() <= bytes; ++i) {
        const std::string& piece = pieces[i % pieces.size()];
        EXPECT_EQ(std::fwrite(piece.data(), 1, piece.size(), file), piece.size());
        written += piece.size();
    }
    EXPECT_EQ(std::fclose(file), 0);
    return written;
}

// The bytes the record's contents take, without the room reserved.
std::size_t recordContents(const TraceRecord& record) {
    std::size_t used = record.firstLine.size();
    for (const RecordChunk& chunk : record.changes) {
        used += chunk.used;
    }
    return used;
}

struct Read {
    TraceRecord record;
    TraceFailure failure;
};

Read readTraceFile(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    Read read;
    Progress quiet;
    read.failure = readTrace(fd, read.record, quiet);
    close(fd);
    return read;
}

TEST(PictureMemory, PeakStaysWithinThePictureAndTwiceTheInput) {
    struct Shape {
        const char* name;
        std::size_t lines;
        std::size_t cells;
    };
    const std::vector<Shape> shapes = {
        {"two long lines", 2, 12 * mebibyte},
        {"many lines", 800, 24 * 1024},
        {"one long line", 1, 24 * mebibyte},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const ScratchDir dir;
        std::size_t inputBytes = 0;
        {
            const std::string trace = alternatingTrace(shape.lines, shape.cells);
            inputBytes = trace.size();
            writeFile(dir.path / "trace", trace);
        }
        resetPeakHeldBytes();
        const std::size_t before = heldBytes();
        const Read read = readTraceFile(dir.path / "trace");
        ASSERT_FALSE(failed(read.failure.failure)) << read.failure.failure.reason;
        const Picture picture = drawPicture(traceSource(read.record), {});
        const std::size_t peak = peakHeldBytes() - before;
        const std::size_t bound = picture.imageData.size() + 2 * inputBytes + 64 * mebibyte;
        EXPECT_LE(peak, bound) << "input " << inputBytes << " bytes";
        EXPECT_EQ(picture.height,
                  static_cast<std::int64_t>(std::min<std::size_t>(shape.lines, 1080)));
        // Labelled at the largest size, within the same bound: the margins'
        // rows come and go with the plot's, and the picture is never held
        // as pixels (on many lines, four times the bound).
        const MoveSource source = traceSource(read.record);
        const std::optional<MarginLayout> layout =
            layOutLabels("t", source, {maxPictureSide, maxPictureSide});
        ASSERT_TRUE(layout);
        resetPeakHeldBytes();
        const std::size_t mark = heldBytes();
        const Picture labelled =
            drawLabelled(*layout, source.highestID, nullptr, Compression::zlib,
                         [&](PictureBounds bounds, RowOut rowOut) {
                             drawPicture(source, bounds, nullptr, Compression::zlib, rowOut);
                         });
        const std::size_t pixels = 3 * static_cast<std::size_t>(labelled.width * labelled.height);
        EXPECT_LE(peakHeldBytes() - mark, labelled.imageData.size() + 64 * mebibyte)
            << pixels << " bytes of pixels";
    }
}

TEST(PictureMemory, TheRecordStaysWithinTheTraceOnEveryShape) {
    if (sanitized) {
        GTEST_SKIP() << "inputs of hundreds of megabytes take too long under sanitizers";
    }
    struct Shape {
        const char* name;
        std::vector<std::string> cycle;
        std::size_t bytes;
    };
    // Long lines are made only when their shape's turn comes.
    const auto cells = [](std::size_t count, char id) {
        return std::string(1, id) + std::to_string(count);
    };
    const std::vector<Shape> shapes = {
        {"a million one-cell lines", {"[0]", "[1]"}, 4 * mebibyte},
        {"256 MiB of one-cell lines", {"[0]", "[1]"}, 256 * mebibyte},
        {"64 MiB of free and file cells", {"[.]", "[7]"}, 64 * mebibyte},
        {"256 MiB of lines with every cell changed", {"[0 1 2 3]", "[1 2 3 0]"}, 256 * mebibyte},
        {"64 MiB of two-cell lines with IDs of 1 to 5 digits",
         {"[1 .]", "[1 22]", "[1 333]", "[1 4444]", "[1 55555]"},
         64 * mebibyte},
        {"two lines of 128 MiB",
         {cells(64 * mebibyte - 1, '1'), cells(64 * mebibyte - 1, '2')},
         256 * mebibyte},
        {"one line of 256 MiB", {cells(128 * mebibyte - 1, '3')}, 256 * mebibyte},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const ScratchDir dir;
        std::vector<std::string> cycle = shape.cycle;
        for (std::string& line : cycle) {
            if (line.front() != '[') {  // cells(count, id)
                line = cellList(std::stoull(line.substr(1)), line.front());
                line.pop_back();
            }
        }
        const std::size_t inputBytes = writeCycle(dir.path / "trace", cycle, shape.bytes);
        cycle.clear();
        cycle.shrink_to_fit();
        resetPeakHeldBytes();
        const std::size_t before = heldBytes();
        const Read read = readTraceFile(dir.path / "trace");
        ASSERT_FALSE(failed(read.failure.failure)) << read.failure.failure.reason;
        const std::size_t recordHeld = recordBytes(read.record);
        const Picture picture = drawPicture(traceSource(read.record), {});
        const std::size_t peak = peakHeldBytes() - before;
        const std::size_t bound = picture.imageData.size() + 2 * inputBytes + 64 * mebibyte;
        // The contents never take more than the trace, and the room held for
        // more is at most a chunk.
        EXPECT_LE(recordContents(read.record), inputBytes);
        EXPECT_LE(recordHeld, inputBytes + mebibyte);
        EXPECT_LE(peak, bound);
        std::printf("%-52s input %10zu  record %10zu (%.3f)  peak %10zu (bound %10zu)\n",
                    shape.name, inputBytes, recordHeld,
                    static_cast<double>(recordHeld) / static_cast<double>(inputBytes), peak, bound);
    }
}

TEST(PictureMemory, ReadingOutOfMemoryAnywhereIsReportedAsSuch) {
    const ScratchDir dir;
    const fs::path trace = dir.path / "trace";
    writeFile(trace, alternatingTrace(40, 30));
    for (std::int64_t allowed = 0;; ++allowed) {
        failAllocationsAfter(allowed);
        const Read read = readTraceFile(trace);
        const bool allocationFailed = anAllocationFailed();
        failAllocationsAfter(-1);
        if (!allocationFailed) {
            EXPECT_FALSE(failed(read.failure.failure));
            EXPECT_EQ(read.record.lines, 40);
            break;
        }
        // A thread that cannot be had leaves its turns to the others.
        if (!failed(read.failure.failure)) {
            EXPECT_EQ(read.record.lines, 40) << allowed;
            continue;
        }
        EXPECT_EQ(read.failure.failure.error, ENOMEM) << allowed;
    }
}

// Drawn on the threads that compress its stripes, of which there are
// several here: wherever an allocation fails, on the drawing thread or on
// one of them, std::bad_alloc comes out of drawing, and nothing is left
// waiting.
TEST(PictureMemory, DrawingOutOfMemoryAnywhereThrows) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", alternatingTrace(400, 2000));
    const Read read = readTraceFile(dir.path / "trace");
    ASSERT_FALSE(failed(read.failure.failure));
    const Picture whole = drawPicture(traceSource(read.record), {});
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        failAllocationsAfter(allowed);
        bool threw = false;
        Picture picture;
        try {
            picture = drawPicture(traceSource(read.record), {});
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool allocationFailed = anAllocationFailed();
        failAllocationsAfter(-1);
        EXPECT_EQ(threw, allocationFailed);
        if (!allocationFailed) {
            EXPECT_TRUE(picture.imageData == whole.imageData);
            break;
        }
    }
}

// A map of files of nine cells between gaps of nine, animated in blocks of
// `side` pixels: the moves between two frames change blocks from the first
// row to the last, so every frame is about the whole image.
struct LargeFrames {
    DiskLayout layout;
    AnimationOptions options;
    CompactionSummary summary;
};

LargeFrames largeFrames(std::size_t digits, std::int64_t width, std::int64_t height,
                        std::int64_t side, std::int64_t frames) {
    LargeFrames large;
    large.layout = layOutMap(parseDiskMap(std::string(digits, '9')));
    large.options = {width, height, side, frames, 50};
    MoveSource source = mapSource(large.layout);
    large.summary = *summarize(source, large.options);
    return large;
}

// Frames of 50 MB each, on as many threads as there are processors (up to
// eight): however many threads wait for work, the frames queued but not yet
// written hold at most 64 MiB or what the animation holds itself (here its
// image: blocks of 16 pixels, so that what it keeps of each block is
// little beside its pixels), or the frame before alone, so the animation
// holds its image and about two frames more, never a frame for every thread.
TEST(PictureMemory, TheAnimationHoldsAFewFramesWhateverTheThreads) {
    LargeFrames large = largeFrames(200'000, 8192, 2048, 16, 4);
    const std::size_t image = static_cast<std::size_t>(3 * gridWidth(large.summary.grid) *
                                                       gridHeight(large.summary.grid));
    ASSERT_GT(image, 32 * mebibyte);
    std::FILE* const out = std::fopen("/dev/null", "wb");
    ASSERT_NE(out, nullptr);
    resetPeakHeldBytes();
    const std::size_t before = heldBytes();
    const int error = animate(mapSource(large.layout), large.summary, large.options, {}, out);
    const std::size_t peak = peakHeldBytes() - before;
    std::fclose(out);
    EXPECT_EQ(error, 0);
    EXPECT_LE(peak, 3 * image + 64 * mebibyte) << "image " << image << " bytes";
}

// As with the picture: wherever an allocation fails, on the drawing thread
// or on one that compresses frames, std::bad_alloc comes out, and nothing
// is left waiting.
TEST(PictureMemory, AnimatingOutOfMemoryAnywhereThrows) {
    LargeFrames large = largeFrames(400, 120, 60, 1, 12);
    const ScratchDir dir;
    const fs::path path = dir.path / "a.apng";
    const MoveSource source = mapSource(large.layout);
    const auto animate = [&large, &path, &source] {
        std::FILE* const out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        bool threw = false;
        try {
            EXPECT_EQ(picture::animate(source, large.summary, large.options, {}, out), 0);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        std::fclose(out);
        return threw;
    };
    ASSERT_FALSE(animate());
    const std::string whole = readFile(path);
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        failAllocationsAfter(allowed);
        const bool threw = animate();
        const bool allocationFailed = anAllocationFailed();
        failAllocationsAfter(-1);
        EXPECT_EQ(threw, allocationFailed);
        if (!allocationFailed) {
            EXPECT_TRUE(readFile(path) == whole);
            break;
        }
    }
}

TEST(PictureMemory, WritingOutOfMemoryAnywhereLeavesNoTemporaryFile) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", alternatingTrace(5, 7));
    const Read read = readTraceFile(dir.path / "trace");
    ASSERT_FALSE(failed(read.failure.failure));
    const Picture picture = drawPicture(traceSource(read.record), {});
    const std::vector<PngText> texts = {{"Lines", "5"}};
    const fs::path target = dir.path / "p.png";
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        writeFile(target, "the old picture");
        failAllocationsAfter(allowed);
        bool threw = false;
        Failure written;
        try {
            written = writePictureToFile(target.string(), picture, texts);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool allocationFailed = anAllocationFailed();
        failAllocationsAfter(-1);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"p.png", "trace"}));
        if (!allocationFailed) {
            EXPECT_FALSE(threw || failed(written)) << reasonFor(written);
            EXPECT_TRUE(readPng(target).ok);
            break;
        }
        EXPECT_TRUE(threw || failed(written));
        EXPECT_EQ(readFile(target), "the old picture");
    }
}

// The viewer page of a trace, made as the program makes it: its size, and
// the peak of what making it held.
struct PageMade {
    long bytes = 0;
    std::size_t peak = 0;
};

PageMade makePage(const fs::path& trace) {
    const Read read = readTraceFile(trace);
    EXPECT_FALSE(failed(read.failure.failure));
    std::FILE* const page = std::tmpfile();
    EXPECT_NE(page, nullptr);
    const std::size_t before = heldBytes();
    resetPeakHeldBytes();
    const MoveSource source = traceSource(read.record);
    ShortestMap layout;
    EXPECT_TRUE(shortestMapOf(source, layout)) << layout.problem;
    EXPECT_EQ(checkTraceMoves(read.record).problem, "");
    EXPECT_EQ(writePage(page, source, {}, "test"), 0);
    const PageMade made{std::ftell(page), peakHeldBytes() - before};
    std::fclose(page);
    return made;
}

// A trace of a few bytes may name files of high numbers: the page and the
// memory of making it follow the trace, as the picture's do.
TEST(PictureMemory, ThePageOfATraceFollowsItsSizeNotItsFileNumbers) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", "[0 1]\n[0 1]\n");
    const PageMade small = makePage(dir.path / "trace");
    for (const char* highest : {"100000000", "300000000", "2147483646"}) {
        SCOPED_TRACE(highest);
        const std::string line = std::string("[0 ") + highest + "]\n";
        writeFile(dir.path / "trace", line + line);
        const PageMade made = makePage(dir.path / "trace");
        EXPECT_LE(made.bytes, 2 * small.bytes);
        EXPECT_LE(made.peak, 64 * mebibyte);
    }
}

}  // namespace

}  // namespace diskcompact::picture
