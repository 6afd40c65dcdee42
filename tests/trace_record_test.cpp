// Tests of the trace record: which lines it takes, why it refuses one, what it rebuilds, and its
// size.

#include "trace_record.hpp"
#include "plain_trace.hpp"
#include "record_lines.hpp"
#include "trace_lines.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

// Each trace goes through record and back through rebuild, and has to come out equal line for
// line. The seed is fixed, so a failing trace comes up again on the next run.
TEST(TraceRecord, RebuildsEveryLineOfRandomTraces) {
    std::minstd_rand random(7);
    for (int trace = 0; trace < 300; ++trace) {
        // Between 1 and 40 cells, never none: max_element below needs an element to point at, and
        // the edits take a remainder by the size.
        std::vector<std::int64_t> cells(1 + random() % 40);
        const std::int64_t idRange = trace % 3 == 0 ? 10 : 100000;  // IDs of changing lengths
        const auto randomCell = [&] {
            return random() % 3 == 0 ? freeCell : static_cast<std::int64_t>(random() % idRange);
        };
        for (std::int64_t& cell : cells) {
            cell = randomCell();
        }
        std::vector<std::string> lines{cellListText(cells)};
        std::int64_t highest = *std::max_element(cells.begin(), cells.end());
        for (int line = 1 + static_cast<int>(random() % 30); line > 0; --line) {
            // Zero to three edits, so a line may repeat the one before it. Two edits may also hit
            // the same cell, or write the value it already has.
            for (int edit = static_cast<int>(random() % 4); edit > 0; --edit) {
                cells[random() % cells.size()] = randomCell();
            }
            // The maximum runs over all lines, not just the last: an ID that a later edit
            // overwrites still counts towards highestID.
            highest = std::max(highest, *std::max_element(cells.begin(), cells.end()));
            lines.push_back(cellListText(cells));
        }
        const TraceRecord recorded = record(lines);
        ASSERT_EQ(rebuild(recorded), lines);
        EXPECT_EQ(recorded.highestID, highest);
    }
}

// plainCellList is the yardstick: addTraceLine must accept the damaged line exactly when that
// parser reads it and finds as many cells as in the first line.
TEST(TraceRecord, TakesALineExactlyWhenItIsACellListOfTheSameLength) {
    // Random damage to the second line: a byte changed, dropped or added.
    const std::string alphabet = "0123456789. []x\r";
    std::minstd_rand random(11);
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const std::vector<std::string> starts = {"[0 10 . 7 . 123]", "[. . 5]", "[1]",
                                                 "[9 9 . 10 11 .]"};
        const std::string first = starts[random() % starts.size()];
        std::string second = first;
        for (int damage = 1 + static_cast<int>(random() % 2); damage > 0; --damage) {
            // The position may be one past the last byte. An insertion there appends, while a
            // change or a removal has no byte to act on and is skipped, so the second line can
            // stay equal to the first.
            const std::size_t at = random() % (second.size() + 1);
            const char byte = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                if (at < second.size()) {
                    second[at] = byte;
                }
                break;
            case 1:
                if (at < second.size()) {
                    second.erase(at, 1);
                }
                break;
            default:
                second.insert(at, 1, byte);
            }
        }
        const std::optional<PlainCells> firstCells = plainCellList(first);
        ASSERT_TRUE(firstCells);
        const std::optional<PlainCells> secondCells = plainCellList(second);
        // Damage doesn't always spoil a line: "[1]" with a 0 put in after the 1 is "[10]", still
        // one cell, and must be taken. Without its closing bracket it must be refused.
        const bool valid = secondCells && secondCells->size() == firstCells->size();
        TraceLines taken;
        std::string line = first;
        ASSERT_TRUE(addTraceLine(taken, line));
        line = second;
        ASSERT_EQ(addTraceLine(taken, line), valid) << first << " then " << second;
        if (valid) {
            EXPECT_EQ(rebuild(taken.recorder.record).back(), second);
        }
    }
}

TEST(TraceRecord, SaysWhyALineIsNotPartOfTheTrace) {
    const std::string crlf =
        "ends in a carriage return (a CRLF file?); a trace's lines end in a newline alone";
    struct Case {
        std::vector<std::string> lines;
        std::string error;
    };
    // The last line of each case is the one refused. The number of twenty nines is well formed but
    // exceeds the largest 64-bit signed value, which has 19 digits.
    const std::vector<Case> cases = {
        {{"[0 . 1]", "[0 1 1 1]"}, "4 cells where line 1 has 3"},
        {{"[0 . 1]", "[0 1]"}, "2 cells where line 1 has 3"},
        {{"[0 . 1]", "[0 01 1]"}, "not a cell list"},
        {{"[0 . 1]", "[0  1]"}, "not a cell list"},
        {{"[0 . 1]", "[0 . 1] "}, "not a cell list"},
        {{"[0 . 1]", "0 . 1]"}, "not a cell list"},
        {{"[0 . 1]", ""}, "empty line, where a cell list belongs"},
        {{""}, "empty line, where a cell list belongs"},
        {{"[0 . -1]"}, "not a cell list"},
        {{"[0 . 1]\r"}, crlf},
        {{"[0 . 1]", "[0 1 1]\r"}, crlf},
        {{"[0 . 1]", "[0 . 1]\r"}, crlf},
        {{"[0 . 99999999999999999999]"}, "not a cell list"},
        {{"[]"}, "no cells to draw"},
    };
    for (const Case& c : cases) {
        TraceLines lines;
        bool taken = true;
        for (std::string line : c.lines) {
            // Only the last line's answer is kept, and the error is read after it.
            taken = addTraceLine(lines, line);
        }
        EXPECT_FALSE(taken) << c.lines.back();
        EXPECT_EQ(lines.recorder.error, c.error) << c.lines.back();
    }
}

TEST(TraceRecord, NeverTakesMoreThanTheTrace) {
    // The shapes where the text is shortest for what changes: one-cell lines,
    // every cell changed, one-digit cells, and long lines changed at both ends.
    struct Shape {
        const char* name;
        std::vector<std::string> cycle;  // repeated to 3000 lines
    };
    const std::vector<Shape> shapes = {
        {"[0] and [1]", {"[0]", "[1]"}},
        {"[.] and [9]", {"[.]", "[9]"}},
        {"one cell of growing IDs", {"[7]", "[70]", "[700]", "[7000]", "[70000]"}},
        {"every cell changed", {"[0 1 2 3 4 5 6 7]", "[1 2 3 4 5 6 7 0]"}},
        {"the first and the last cell", {"[0 . . . . 1]", "[1 . . . . 0]"}},
        {"19-digit IDs and free cells", {"[1000000000000000000 5]", "[. 5]"}},
        {"one line repeated", {"[0 1 2]"}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<std::string> lines;
        std::size_t textBytes = 0;
        while (lines.size() < 3000) {
            // The cycle starts over as the list grows: five growing IDs go round 600 times. The
            // added byte is the newline, so "[0]" counts as 4 bytes and 3000 such lines as 12000.
            lines.push_back(shape.cycle[lines.size() % shape.cycle.size()]);
            textBytes += lines.back().size() + 1;
        }
        const TraceRecord recorded = record(lines);
        EXPECT_TRUE(rebuild(recorded) == lines);
        std::size_t used = recorded.firstLine.size();
        for (const RecordChunk& chunk : recorded.changes) {
            // The sum takes the bytes used in each chunk plus the first line's, and this must not
            // exceed the text with its newlines.
            used += chunk.used;
        }
        EXPECT_LE(used, textBytes);
    }
}

}  // namespace

}  // namespace diskcompact::picture
