// Traces recorded from their lines, and lines rebuilt from a record.

#include "record_lines.hpp"

#include "trace_lines.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace diskcompact::picture {

// Turns printed trace lines into a record and a record back into printed lines, so that a test can
// compare the two ends. Recording feeds the lines in order through one TraceLines, which holds the
// line before for comparison. Rebuilding starts from the first line's cells and applies the
// recorded changes as their line numbers come up.
std::string cellListText(const std::vector<std::int64_t>& cells) {
    std::string text = "[";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        text += (i == 0 ? "" : " ") + (cells[i] == freeCell ? "." : std::to_string(cells[i]));
    }
    return text + "]";
}

TraceRecord record(const std::vector<std::string>& lines) {
    TraceLines taken;
    // The loop takes a copy because addTraceLine swaps a line it has taken with the one before it.
    for (std::string line : lines) {
        EXPECT_TRUE(addTraceLine(taken, line)) << line << ": " << taken.recorder.error;
    }
    return taken.recorder.record;
}

TraceRecord recordTrace(const std::string& trace) {
    TraceLines taken;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(addTraceLine(taken, line)) << line << ": " << taken.recorder.error;
    }
    return taken.recorder.record;
}

std::vector<std::string> rebuild(const TraceRecord& record) {
    std::vector<std::string> lines;
    std::vector<std::int64_t> cells = firstLineCells(record);
    ChangeCursor cursor = startChanges(record);
    CellRun change;
    bool pending = nextChange(record, cursor, change);
    for (std::int64_t line = 0; line < record.lines; ++line) {
        // Changes must come in line order: one for an earlier line would never match again and
        // would hold up those behind it. A line without changes repeats the cells as they stand.
        for (; pending && change.line == line; pending = nextChange(record, cursor, change)) {
            std::int64_t& cell = cells[static_cast<std::size_t>(change.first)];
            // The old value is checked too, so a change that ends right but starts from the wrong
            // cell still shows.
            EXPECT_EQ(cell, change.from) << "line " << line << ", cell " << change.first;
            cell = change.to;
        }
        lines.push_back(cellListText(cells));
    }
    EXPECT_FALSE(pending) << "a change after the last line";
    return lines;
}

}  // namespace diskcompact::picture
