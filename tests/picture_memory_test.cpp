// The picture tool's memory, counted by this test program's own operator
// new: what reading and drawing a trace hold at their peak, and what is left
// when an allocation fails at any point of writing the picture.

#include "allocation_probe.hpp"
#include "drawing.hpp"
#include "png_read.hpp"
#include "scratch.hpp"
#include "trace_input.hpp"
#include "write_picture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
        ASSERT_FALSE(read.failure.failed) << read.failure.problem;
        const Picture picture = drawTrace(read.record, {});
        const std::size_t peak = peakHeldBytes() - before;
        const std::size_t bound = picture.imageData.size() + 2 * inputBytes + 64 * mebibyte;
        EXPECT_LE(peak, bound) << "input " << inputBytes << " bytes";
        EXPECT_EQ(picture.height,
                  static_cast<std::int64_t>(std::min<std::size_t>(shape.lines, 1080)));
    }
}

TEST(PictureMemory, ReadingOutOfMemoryAnywhereIsReportedAsSuch) {
    const ScratchDir dir;
    const fs::path trace = dir.path / "trace";
    writeFile(trace, alternatingTrace(40, 30));
    for (std::int64_t allowed = 0;; ++allowed) {
        failAllocationsAfter(allowed);
        const Read read = readTraceFile(trace);
        const bool failed = anAllocationFailed();
        failAllocationsAfter(-1);
        if (!failed) {
            EXPECT_FALSE(read.failure.failed);
            EXPECT_EQ(read.record.lines, 40);
            break;
        }
        ASSERT_TRUE(read.failure.failed) << allowed;
        EXPECT_EQ(read.failure.error, ENOMEM) << allowed;
    }
}

TEST(PictureMemory, WritingOutOfMemoryAnywhereLeavesNoTemporaryFile) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", alternatingTrace(5, 7));
    const Read read = readTraceFile(dir.path / "trace");
    ASSERT_FALSE(read.failure.failed);
    const Picture picture = drawTrace(read.record, {});
    const std::vector<PngText> texts = {{"Lines", "5"}};
    const fs::path target = dir.path / "p.png";
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        writeFile(target, "the old picture");
        failAllocationsAfter(allowed);
        bool threw = false;
        WriteFailure written;
        try {
            written = writePictureToFile(target.string(), picture, texts);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = anAllocationFailed();
        failAllocationsAfter(-1);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"p.png", "trace"}));
        if (!failed) {
            EXPECT_FALSE(threw || written.failed) << written.reason;
            EXPECT_TRUE(readPng(target).ok);
            break;
        }
        EXPECT_TRUE(threw || written.failed);
        EXPECT_EQ(readFile(target), "the old picture");
    }
}

}  // namespace
