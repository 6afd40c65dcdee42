// Tests of reading a whole trace from a descriptor, wherever its reads are cut.

#include "trace_input.hpp"
#include "progress.hpp"
#include "record_lines.hpp"
#include "trace_lines.hpp"
#include "trace_record.hpp"
#include "trace_turns.hpp"

#include <gtest/gtest.h>

#include <optional>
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

// The lines of a text, split at its newlines, the last one dropped when empty.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (at < text.size()) {
        lines.push_back(text.substr(at));
    }
    return lines;
}

// Reads bytes from a pipe that a thread fills `piece` bytes at a time.
// With the plan for a pipe on this machine unless one is given.
TraceFailure readThroughPipe(const std::string& bytes, std::size_t piece, TraceRecord& record,
                             std::optional<TurnPlan> plan = {}) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t size = std::min(piece, bytes.size() - at);
            EXPECT_EQ(write(ends[1], bytes.data() + at, size), static_cast<ssize_t>(size));
        }
        close(ends[1]);
    });
    Progress quiet;
    const TraceFailure failure =
        readTrace(ends[0], record, quiet, plan.value_or(turnPlan(ends[0])));
    writer.join();
    close(ends[0]);
    return failure;
}

TraceRecord readThroughPipe(const std::string& bytes, std::size_t piece) {
    TraceRecord record;
    const TraceFailure failure = readThroughPipe(bytes, piece, record);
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

TEST(TraceInput, TakesShortLinesAsTheRecorderTakesThemOneByOne) {
    // Short lines of one length are taken many at a time as they are read:
    // each line damaged at random must be taken, or refused with the same
    // line and reason, as when it is given to the recorder alone.
    const std::vector<std::vector<std::string>> cycles = {
        {"[0]", "[1]"},
        {"[0 . 7]", "[1 . 7]", "[1 2 7]", "[1 2 .]", "[1 2 .]"},
        {"[12 . 3 45]", "[12 9 3 45]", "[. 9 3 45]", "[. 9 3 4]"},
        {"[9]", "[10]", "[11]"},
    };
    const std::string alphabet = "0123456789. []x\r\n";
    std::minstd_rand random(3);
    for (int attempt = 0; attempt < 400; ++attempt) {
        const std::vector<std::string>& cycle = cycles[random() % cycles.size()];
        std::vector<std::string> lines;
        for (std::size_t line = 0; line < 50 + random() % 50; ++line) {
            lines.push_back(cycle[line % cycle.size()]);
        }
        if (attempt % 4 != 0) {
            std::string& damaged = lines[1 + random() % (lines.size() - 1)];
            damaged[random() % damaged.size()] = alphabet[random() % alphabet.size()];
        }
        const std::string text = joinLines(lines);
        TraceLines taken;
        std::int64_t refused = 0;
        for (std::string line : splitLines(text)) {
            if (!addTraceLine(taken, line)) {
                refused = taken.recorder.record.lines + 1;
                break;
            }
        }
        TraceRecord read;
        const TraceFailure failure = readThroughPipe(text, attempt % 2 == 0 ? 4096 : 5, read);
        SCOPED_TRACE(text);
        ASSERT_EQ(failed(failure.failure), refused != 0)
            << failure.line << ": " << failure.failure.reason;
        if (refused != 0) {
            EXPECT_EQ(failure.line, refused);
            EXPECT_EQ(failure.failure.reason, taken.recorder.error);
        } else {
            EXPECT_TRUE(rebuild(read) == rebuild(taken.recorder.record));
        }
    }
}

// The record's bytes, whatever chunks hold them.
std::vector<std::uint8_t> changeBytes(const TraceRecord& record) {
    std::vector<std::uint8_t> bytes;
    for (const RecordChunk& chunk : record.changes) {
        bytes.insert(bytes.end(), chunk.bytes.begin(),
                     chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.used));
    }
    return bytes;
}

TEST(TraceInput, ThreadsTakingTurnsRecordWhatOneThreadRecords) {
    // Pieces of a few bytes end in the middle of nearly every line, and a
    // piece may hold no newline of its own; the record must be the same
    // bytes whatever the plan, and a damaged line refused as one thread
    // refuses it.
    struct Shape {
        const char* name;
        std::size_t cells;
        std::size_t lines;
        bool lastNewline;
    };
    const std::vector<Shape> shapes = {
        {"one-cell lines", 1, 300, true},
        {"short lines, the last without a newline", 6, 400, false},
        {"lines of 4 KB", 800, 120, true},
        {"lines of 40 KB", 8000, 40, false},
    };
    const auto plan = [](unsigned threads, std::size_t piece) {
        TurnPlan chosen;
        chosen.threads = chosen.longLineThreads = threads;
        chosen.piece = piece;
        return chosen;
    };
    const std::vector<TurnPlan> plans = {plan(2, 1), plan(3, 7), plan(4, 100), plan(2, 5000),
                                         plan(3, 1 << 16)};
    const std::string alphabet = "0123456789. []x\n";
    std::minstd_rand random(29);
    for (const Shape& shape : shapes) {
        for (int damaged = 0; damaged < 2; ++damaged) {
            std::string text = joinLines(randomTrace(random, shape.cells, shape.lines));
            if (!shape.lastNewline) {
                text.pop_back();
            }
            if (damaged != 0) {
                const std::size_t at =
                    text.find('\n') + 1 + random() % (text.size() - text.find('\n') - 1);
                text[at] = alphabet[random() % alphabet.size()];
            }
            TraceRecord alone;
            const TraceFailure aloneFailure = readThroughPipe(text, 4096, alone, plan(1, 0));
            for (const TurnPlan& plan : plans) {
                SCOPED_TRACE(std::string(shape.name) + (damaged != 0 ? ", damaged" : "") +
                             ", threads " + std::to_string(plan.threads) + ", pieces of " +
                             std::to_string(plan.piece));
                TraceRecord inTurns;
                const TraceFailure failure =
                    readThroughPipe(text, 1 + random() % 9000, inTurns, plan);
                ASSERT_EQ(failed(failure.failure), failed(aloneFailure.failure))
                    << failure.line << ": " << failure.failure.reason;
                if (failed(aloneFailure.failure)) {
                    EXPECT_EQ(failure.line, aloneFailure.line);
                    EXPECT_EQ(failure.failure.reason, aloneFailure.failure.reason);
                    continue;
                }
                EXPECT_EQ(inTurns.lines, alone.lines);
                EXPECT_EQ(inTurns.cells, alone.cells);
                EXPECT_EQ(inTurns.highestID, alone.highestID);
                EXPECT_EQ(inTurns.firstLine, alone.firstLine);
                EXPECT_EQ(changeBytes(inTurns), changeBytes(alone));
            }
        }
    }
}

}  // namespace

}  // namespace diskcompact::picture
