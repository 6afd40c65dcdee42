#pragma once

// What a picture needs of a trace, taken in one pass and in little memory:
// the cells of the first line and, for every later line, the cells in which
// it differs from the line before. A diskcompact trace changes one cell a
// line, so this is a few bytes a line, and any line can be rebuilt once the
// number of lines, and so the rows to show, is known.
//
// Each line is compared with the one before it as bytes, and only the run
// of cells in which they differ is parsed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int64_t freeCell = -1;

struct CellChange {
    std::int64_t line = 0;  // counted from 0
    std::int64_t cell = 0;
    std::int64_t id = freeCell;
};

struct TraceRecord {
    std::vector<std::int64_t> firstCells;
    std::vector<CellChange> changes;  // in line order, then cell order
    std::int64_t lines = 0;
    std::int64_t highestID = freeCell;  // freeCell when no line holds a file
};

struct TraceRecorder {
    TraceRecord record;
    std::string previous;
    std::vector<std::int64_t> oldRun;
    std::vector<std::int64_t> newRun;
    std::string error;  // why the last line taken is not part of a trace
};

// Takes the next line, without its newline. False when it is not a cell
// list with as many cells as the first; recorder.error says why, without
// the line's number.
bool addTraceLine(TraceRecorder& recorder, std::string& line);

// Parses "[", cells separated by single blanks, "]". A cell is "." or a
// file ID in decimal without leading zeros.
bool parseCellList(std::string_view text, std::vector<std::int64_t>& cells);
