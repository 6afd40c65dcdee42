// Tests of reading a whole trace from a descriptor, wherever its reads are cut.

#include "trace_input.hpp"
#include "progress.hpp"
#include "record_lines.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace diskcompact::picture {

namespace {

// The lines of a random trace: mostly one cell changed a line, IDs of
// changing lengths, some lines repeated, some with many cells changed.
std::vector<std::string> randomTrace(std::minstd_rand& random, std::size_t cells,
                                     std::size_t lines) {
    std::vector<std::int64_t> line(cells);
    const auto randomCell = [&] {
        return random() % 3 == 0 ? freeCell : static_cast<std::int64_t>(random() % 20000);
    };
    for (std::int64_t& cell : line) {
        cell = randomCell();
    }
    std::vector<std::string> trace{cellListText(line)};
    while (trace.size() < lines) {
        const int edits = random() % 8 == 0 ? static_cast<int>(random() % 9) : 1;
        for (int edit = 0; edit < edits; ++edit) {
            line[random() % cells] = randomCell();
        }
        trace.push_back(cellListText(line));
    }
    return trace;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Reads bytes from a pipe that a thread fills `piece` bytes at a time.
TraceRecord readThroughPipe(const std::string& bytes, std::size_t piece) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t size = std::min(piece, bytes.size() - at);
            EXPECT_EQ(write(ends[1], bytes.data() + at, size), static_cast<ssize_t>(size));
        }
        close(ends[1]);
    });
    TraceRecord record;
    Progress quiet;
    const TraceFailure failure = readTrace(ends[0], record, quiet);
    writer.join();
    close(ends[0]);
    EXPECT_FALSE(failed(failure.failure)) << failure.line << ": " << failure.failure.reason;
    return record;
}

TEST(TraceInput, ReadsEveryLineWhereverTheReadsCutIt) {
    // Reads of one byte cut every line; a trace of more than the reader's
    // block moves the line before and the next to the block's start; lines
    // longer than the block make it grow.
    struct Shape {
        const char* name;
        std::size_t cells;
        std::size_t lines;
        std::size_t piece;
    };
    const std::vector<Shape> shapes = {
        {"one-cell lines, a byte a read", 1, 200, 1},
        {"short lines, a few bytes a read", 5, 300, 7},
        {"lines of 40 KB, in pieces of 64 KiB", 8000, 400, 65536},
        {"lines of 7 MB, two longer than the block", 1500000, 3, 1 << 20},
    };
    std::minstd_rand random(11);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<std::string> lines = randomTrace(random, shape.cells, shape.lines);
        const TraceRecord recorded = readThroughPipe(joinLines(lines), shape.piece);
        ASSERT_EQ(recorded.lines, static_cast<std::int64_t>(lines.size()));
        EXPECT_TRUE(rebuild(recorded) == lines);
    }
}

}  // namespace

}  // namespace diskcompact::picture
