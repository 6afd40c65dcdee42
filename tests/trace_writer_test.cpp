// Tests of the trace writer: every path against the literal pass, and its failures.

#include "trace_writer.hpp"
#include "anonymous_file.hpp"
#include "disk_layout.hpp"
#include "pipe_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace diskcompact {

namespace {

std::string contentsOf(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char chunk[1 << 16];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

std::int64_t randomCell(std::mt19937_64& random) {
    // Free cells and IDs of one to nineteen digits, so that texts change length.
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:
    case 1:
        return freeCell;
    case 2:
        return std::uniform_int_distribution<std::int64_t>(0, 9)(random);
    case 3:
        return std::uniform_int_distribution<std::int64_t>(10, 99999)(random);
    case 4:
        return std::uniform_int_distribution<std::int64_t>(0, INT64_MAX)(random);
    default:
        return std::uniform_int_distribution<std::int64_t>(100, 999)(random);
    }
}

// A file number of one to nineteen digits, so that texts change length.
std::int64_t randomFile(std::mt19937_64& random) {
    std::int64_t file = randomCell(random);
    while (file == freeCell) {
        file = randomCell(random);
    }
    return file;
}

// What the writer must print for the move: the list after every cell it
// writes, every new cell before any old one is freed.
void appendMoveLines(std::string& expected, std::vector<std::int64_t>& cells,
                     const FileMove& move) {
    for (std::int64_t i = 0; i < move.size; ++i) {
        cells[static_cast<std::size_t>(move.to + i)] = move.file;
        appendCellList(expected, cells);
    }
    for (std::int64_t i = 0; i < move.size; ++i) {
        cells[static_cast<std::size_t>(move.from + i)] = freeCell;
        appendCellList(expected, cells);
    }
}

// Where the writer prints: an in-memory file, read back at the end, or a
// pipe read by a thread as it goes.
struct Output {
    int fd = -1;
    bool pipe = false;
    PipeCapture capture;
};

Output openOutput(bool pipe) {
    Output output;
    output.pipe = pipe;
    if (pipe) {
        output.capture = capturePipe();
        output.fd = output.capture.writeEnd;
    } else {
        output.fd = openAnonymousFile();
    }
    return output;
}

// A failed assertion returns early: the pipe is closed then, so that its
// reader ends.
struct ClosedOnFailure {
    Output& output;
    ~ClosedOnFailure() {
        if (output.pipe && output.capture.writeEnd >= 0) {
            close(output.capture.writeEnd);
            output.capture.writeEnd = -1;
        }
    }
};

std::string closeOutput(Output& output) {
    if (output.pipe) {
        return finishCapture(output.capture);
    }
    std::string text = contentsOf(output.fd);
    close(output.fd);
    return text;
}

std::size_t arenaBytes(const TextArena& arena) {
    std::size_t bytes = 0;
    for (const ArenaBlock& block : arena.blocks) {
        bytes += block.pages.size;
    }
    return bytes;
}

// What the chunks take, block by block as the arena counts it and in all;
// and the blocks never much more than four times that.
void expectArenaHoldsTheChunks(const TraceWriter& writer) {
    std::vector<std::size_t> live(writer.kept.arena.blocks.size());
    std::size_t capacities = 0;
    for (const TextChunk& chunk : writer.kept.list.chunks) {
        ASSERT_LT(chunk.space.block, live.size());
        live[chunk.space.block] += chunk.space.capacity;
        capacities += chunk.space.capacity;
        EXPECT_LE(chunk.size, chunk.space.capacity);
    }
    for (std::size_t block = 0; block < live.size(); ++block) {
        EXPECT_EQ(writer.kept.arena.blocks[block].live, live[block]) << "block " << block;
    }
    EXPECT_LE(arenaBytes(writer.kept.arena), 4 * capacities + hugePageSize);
}

// Random moves over random lists, printed by the writer and one line at a
// time by the plain printer, must give the same bytes. A move's file is
// any number, so that the cells' texts change length.
void printRandomEdits(std::mt19937_64& random, std::size_t maxEntries, int edits,
                      const TraceSettings& settings, bool pipe) {
    std::string map;
    const std::size_t entries = std::uniform_int_distribution<std::size_t>(1, maxEntries)(random);
    for (std::size_t i = 0; i < entries; ++i) {
        map += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
    }
    DiskLayout layout = layOutDisk(parseDiskMap(map));
    BulkVector<std::int64_t>& blocks = layout.blocks;
    const auto cells = static_cast<std::int64_t>(blocks.size());
    if (cells < 2) {
        return;
    }
    Output output = openOutput(pipe);
    ASSERT_GE(output.fd, 0);
    const ClosedOnFailure closer{output};
    TraceWriter writer = makeTraceWriter(output.fd, settings);
    std::string expected;
    ASSERT_TRUE(printLayout(writer, layout));
    appendCellList(expected, blocks);
    std::vector<std::int64_t> mirror(blocks.begin(), blocks.end());
    for (int editCount = 0; editCount < edits; ++editCount) {
        const auto split = std::uniform_int_distribution<std::int64_t>(1, cells - 1)(random);
        const std::int64_t most = std::min<std::int64_t>({split, cells - split, 12});
        FileMove move;
        move.size = std::uniform_int_distribution<std::int64_t>(1, most)(random);
        move.to = std::uniform_int_distribution<std::int64_t>(0, split - move.size)(random);
        move.from = std::uniform_int_distribution<std::int64_t>(split, cells - move.size)(random);
        move.file = randomFile(random);
        ASSERT_TRUE(printMove(writer, blocks, move));
        appendMoveLines(expected, mirror, move);
        if (editCount % 4 == 0) {
            ASSERT_TRUE(printCellList(writer));
            appendCellList(expected, blocks);
        }
    }
    ASSERT_TRUE(printCellList(writer));
    appendCellList(expected, blocks);
    ASSERT_TRUE(flushTrace(writer));
    expectArenaHoldsTheChunks(writer);
    const std::string printed = closeOutput(output);
    ASSERT_TRUE(printed == expected) << printed.size() << " bytes printed, not " << expected.size();
}

const std::vector<TraceSettings> writerSettings = {{},          {64, 0},        {1, 8},
                                                   {4096, 300}, {256, 1 << 20}, {4096, 0, false}};

TEST(TraceWriter, PrintsWhatThePlainPrinterPrints) {
    std::mt19937_64 random(77);
    for (int run = 0; run < 600; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const TraceSettings& settings = writerSettings[std::size_t(run) % writerSettings.size()];
        printRandomEdits(random, 200, 12, settings, run % 2 == 1);
    }
}

// Long lines with many edits into a pipe: chunks are made anew again and
// again while earlier ones are still being read. Lines of most of a
// megabyte have longer chunks.
TEST(TraceWriter, PrintsLongLinesIntoAPipeAsThePlainPrinterDoes) {
    std::mt19937_64 random(78);
    for (const TraceSettings& settings : writerSettings) {
        printRandomEdits(random, 6000, 150, settings, true);
    }
    printRandomEdits(random, 150000, 30, {}, true);
}

// Moves mostly at the front of a long list, into a pipe, and now and then
// once in a chunk further on, whose new version then lives on among
// versions of the front chunk that are soon made anew again. The blocks it
// lives in get sparse, and are emptied, so the arena stays near the text's
// size (checked after every edit); what is printed stays the same.
TEST(TraceWriter, CopiesChunksOutOfSparseBlocks) {
    std::string map;
    for (int i = 0; i < 20000; ++i) {
        map += "10";  // files of one cell, IDs of up to five digits
    }
    DiskLayout layout = layOutDisk(parseDiskMap(map));
    BulkVector<std::int64_t>& blocks = layout.blocks;
    Output output = openOutput(true);
    const ClosedOnFailure closer{output};
    TraceWriter writer = makeTraceWriter(output.fd);
    std::string expected;
    ASSERT_TRUE(printLayout(writer, layout));
    appendCellList(expected, blocks);
    std::vector<std::int64_t> mirror(blocks.begin(), blocks.end());
    std::mt19937_64 random(79);
    for (int editCount = 0; editCount < 1500; ++editCount) {
        // One cell in the front chunk, and every 150th edit one further on.
        const auto chunks = static_cast<std::int64_t>(writer.kept.list.chunks.size());
        const std::int64_t further = editCount % 150 == 149 ? editCount / 150 % chunks : 0;
        const std::int64_t cell = further * writer.kept.list.cellsPerChunk + 40;
        FileMove move;
        move.size = 1;
        move.to = std::uniform_int_distribution<std::int64_t>(0, 2)(random);
        move.from = cell;
        move.file = randomFile(random);
        ASSERT_TRUE(printMove(writer, blocks, move));
        appendMoveLines(expected, mirror, move);
        expectArenaHoldsTheChunks(writer);
    }
    ASSERT_TRUE(flushTrace(writer));
    EXPECT_TRUE(closeOutput(output) == expected);
}

TEST(TraceWriter, ReportsAFailedWriteAndWritesNothingAfterIt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const DiskLayout layout = layOutDisk(parseDiskMap(std::string(200, '9')));
    TraceWriter writer = makeTraceWriter(ends[1], {16, 0});
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(printLayout(writer, layout));
    EXPECT_EQ(sinkFailure(writer.sink).error, EPIPE);
    EXPECT_FALSE(printCellList(writer));
    EXPECT_FALSE(flushTrace(writer));
    signal(SIGPIPE, SIG_DFL);
    close(ends[1]);
}

}  // namespace

}  // namespace diskcompact
