// The viewer page's layout and move texts, and the moves of a recorded trace.
#include "page_data.hpp"

#include <algorithm>

namespace diskcompact::picture {

namespace {

constexpr std::int64_t largestEntry = 9;

void addGap(LayoutText& layout) {
    const std::int64_t size = std::min(layout.pendingFree, largestEntry);
    layout.digits.push_back(static_cast<char>('0' + size));
    layout.pendingFree -= size;
}

// A file entry of `size` cells for the next ID, behind the gap of the file
// before it.
void addFile(LayoutText& layout, std::int64_t size) {
    if (layout.nextID > 0) {
        addGap(layout);
    }
    layout.digits.push_back(static_cast<char>('0' + size));
    ++layout.nextID;
}

void addNumber(std::string& text, std::uint64_t value) {
    while (value >= 32) {
        text.push_back(moveAlphabet[32 + (value & 31)]);
        value >>= 5;
    }
    text.push_back(moveAlphabet[value]);
}

}  // namespace

bool addLayoutRun(LayoutText& layout, std::int64_t cell, std::int64_t count) {
    if (cell == freeCell) {
        layout.pendingFree += count;
        return true;
    }
    if (count > largestEntry) {
        layout.problem = "file " + std::to_string(cell) + " has more than nine cells";
        return false;
    }
    if (cell > maxViewerID) {
        layout.problem = "file " + std::to_string(cell) + " is beyond the viewer's highest, " +
                         std::to_string(maxViewerID);
        return false;
    }
    if (cell < layout.nextID) {
        layout.problem = "file " + std::to_string(cell) + " is out of order";
        return false;
    }
    while (layout.nextID < cell) {
        addFile(layout, 0);
    }
    if (layout.pendingFree > (layout.nextID > 0 ? largestEntry : 0)) {
        layout.problem =
            "more free cells before file " + std::to_string(cell) + " than the gaps before it hold";
        return false;
    }
    addFile(layout, count);
    return true;
}

void finishLayoutText(LayoutText& layout) {
    while (layout.pendingFree > 0) {
        if (layout.digits.size() % 2 == 0) {
            layout.digits.push_back('0');  // a file of no cells, for one more gap
            ++layout.nextID;
        }
        addGap(layout);
    }
}

std::string layoutTextOfMap(const DiskMap& diskMap) {
    LayoutText layout;
    for (std::size_t entry = 0; entry < diskMap.size(); ++entry) {
        const std::int64_t size = diskMap[entry];
        if (size > 0) {
            const auto id = static_cast<std::int64_t>(entry / 2);
            addLayoutRun(layout, entry % 2 == 0 ? id : freeCell, size);
        }
    }
    finishLayoutText(layout);
    return std::move(layout.digits);
}

MoveText startMoveText(std::int64_t highestID) {
    MoveText moves;
    moves.lastFile = highestID + 1;
    return moves;
}

void addMoveText(MoveText& moves, std::int64_t file, std::int64_t to, std::int64_t size) {
    addNumber(moves.text, static_cast<std::uint64_t>(moves.lastFile - file - 1));
    addNumber(moves.text, static_cast<std::uint64_t>(to));
    moves.lastFile = file;
    ++moves.moves;
    moves.cellsMoved += size;
}

bool traceLayoutText(const TraceRecord& record, LayoutText& layout) {
    FirstLineCursor cursor;
    std::int64_t cell = 0;
    std::int64_t runCell = freeCell;
    std::int64_t runLength = 0;
    while (nextFirstCell(record, cursor, cell)) {
        if (runLength > 0 && cell != runCell) {
            if (!addLayoutRun(layout, runCell, runLength)) {
                return false;
            }
            runLength = 0;
        }
        runCell = cell;
        ++runLength;
    }
    if (runLength > 0 && !addLayoutRun(layout, runCell, runLength)) {
        return false;
    }
    finishLayoutText(layout);
    return true;
}

namespace {

struct FileRuns {
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> sizes;
};

FileRuns fileRuns(const TraceRecord& record) {
    FileRuns runs;
    const auto files = static_cast<std::size_t>(record.highestID + 1);
    runs.starts.assign(files, 0);
    runs.sizes.assign(files, 0);
    FirstLineCursor cursor;
    std::int64_t cell = 0;
    for (std::int64_t at = 0; nextFirstCell(record, cursor, cell); ++at) {
        if (cell != freeCell) {
            const auto id = static_cast<std::size_t>(cell);
            if (runs.sizes[id]++ == 0) {
                runs.starts[id] = at;
            }
        }
    }
    return runs;
}

struct ChangeReader {
    const TraceRecord& record;
    ChangeCursor cursor;
    CellChange change;
    bool have = false;
    std::int64_t expected = 1;  // the line the next change must be on, from 0
};

void advance(ChangeReader& reader) {
    reader.have = nextChange(reader.record, reader.cursor, reader.change);
}

// Whether the next change is on the next line and is the one wanted; when
// it is not, says why.
bool takeStep(ChangeReader& reader, std::int64_t cell, std::int64_t from, std::int64_t to,
              TraceMoves& result) {
    const CellChange& change = reader.change;
    if (!reader.have) {
        result.line = reader.record.lines;
        result.problem = "the trace ends inside a move";
        return false;
    }
    if (change.line != reader.expected) {
        result.line = std::min(change.line, reader.expected) + 1;
        result.problem =
            change.line < reader.expected ? "more than one cell changes" : "no cell changes";
        return false;
    }
    if (change.cell != cell || change.from != from || change.to != to) {
        result.line = change.line + 1;
        result.problem =
            "not the next step of a move: cell " + std::to_string(change.cell) + " changes";
        return false;
    }
    ++reader.expected;
    advance(reader);
    return true;
}

}  // namespace

TraceMoves traceMoves(const TraceRecord& record) {
    TraceMoves result;
    const FileRuns runs = fileRuns(record);
    ChangeReader reader{record, {}, {}, false, 1};
    advance(reader);
    std::int64_t lastFile = record.highestID + 1;
    while (reader.have) {
        const CellChange first = reader.change;
        if (first.line != reader.expected || first.from != freeCell || first.to == freeCell ||
            first.to >= lastFile || runs.sizes[static_cast<std::size_t>(first.to)] == 0) {
            result.line = std::min(first.line, reader.expected) + 1;
            result.problem = first.line != reader.expected
                                 ? (first.line < reader.expected ? "more than one cell changes"
                                                                 : "no cell changes")
                                 : "no move from the highest file down starts here";
            return result;
        }
        const auto id = static_cast<std::size_t>(first.to);
        const TraceMove move{first.to, runs.starts[id], first.cell, runs.sizes[id]};
        for (std::int64_t i = 0; i < move.size; ++i) {
            if (!takeStep(reader, move.to + i, freeCell, move.file, result)) {
                return result;
            }
        }
        for (std::int64_t i = 0; i < move.size; ++i) {
            if (!takeStep(reader, move.from + i, move.file, freeCell, result)) {
                return result;
            }
        }
        result.moves.push_back(move);
        lastFile = move.file;
    }
    if (record.lines <= reader.expected) {
        result.line = record.lines;
        result.problem = "the trace ends before its final list";
    } else if (record.lines > reader.expected + 1) {
        result.line = reader.expected + 2;
        result.problem = "a line after the final list";
    }
    return result;
}

}  // namespace diskcompact::picture
