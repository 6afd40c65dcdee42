// The viewer page's layout and move texts, and the moves of a recorded trace.
#include "page_data.hpp"

#include <algorithm>

namespace diskcompact::picture {

namespace {

constexpr std::int64_t largestEntry = 9;

void addGap(ShortestMap& layout) {
    const std::int64_t size = std::min(layout.pendingFree, largestEntry);
    layout.digits.push_back(static_cast<char>('0' + size));
    layout.pendingFree -= size;
}

// A file entry of `size` cells for the next ID, behind the gap of the file
// before it.
void addFile(ShortestMap& layout, std::int64_t size) {
    if (layout.nextID > 0) {
        addGap(layout);
    }
    layout.digits.push_back(static_cast<char>('0' + size));
    ++layout.nextID;
}

// Files of no cells up to `cell`: the free cells before them spread over
// their gaps, nine at most to a gap and the earliest first, and the rest,
// with nothing free between them, as one run of empty files: a count, so
// that the text follows the cells and not the numbers of the files.
void addEmptyFilesBefore(ShortestMap& layout, std::int64_t cell) {
    while (layout.nextID < cell && (layout.nextID == 0 || layout.pendingFree > 0)) {
        addFile(layout, 0);
    }
    const std::int64_t empty = cell - layout.nextID;
    if (empty <= 0) {
        return;
    }
    const std::string count = std::to_string(empty);
    if (static_cast<std::size_t>(empty) * 2 <= count.size() + 2) {
        layout.digits.append(static_cast<std::size_t>(empty) * 2, '0');
    } else {
        layout.digits += emptyRunOpen;
        layout.digits += count;
        layout.digits += emptyRunClose;
    }
    layout.nextID = cell;
}

}  // namespace

void addCodedNumber(std::string& text, std::uint64_t value) {
    while (value >= 32) {
        text.push_back(moveAlphabet[32 + (value & 31)]);
        value >>= 5;
    }
    text.push_back(moveAlphabet[value]);
}

void addCodedChange(std::string& text, int change) {
    addCodedNumber(text, change >= 0 ? 2 * static_cast<std::uint64_t>(change)
                                     : 2 * static_cast<std::uint64_t>(-change) - 1);
}

void addColourRun(ColourRuns& runs, std::int64_t at, Rgb colour) {
    if (runs.any && colour == runs.last) {
        return;
    }
    addCodedNumber(runs.text, static_cast<std::uint64_t>(at - runs.lastAt));
    addCodedChange(runs.text, colour.red - runs.last.red);
    addCodedChange(runs.text, colour.green - runs.last.green);
    addCodedChange(runs.text, colour.blue - runs.last.blue);
    runs.last = colour;
    runs.lastAt = at;
    runs.any = true;
}

bool addMapRun(ShortestMap& layout, std::int64_t cell, std::int64_t count) {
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
    addEmptyFilesBefore(layout, cell);
    if (layout.pendingFree > (layout.nextID > 0 ? largestEntry : 0)) {
        layout.problem =
            "more free cells before file " + std::to_string(cell) + " than the gaps before it hold";
        return false;
    }
    addFile(layout, count);
    return true;
}

void finishShortestMap(ShortestMap& layout) {
    bool gapNext = layout.nextID > 0;  // the last file's gap is still to come
    while (layout.pendingFree > 0) {
        if (!gapNext) {
            layout.digits.push_back('0');  // a file of no cells, for one more gap
            ++layout.nextID;
        }
        addGap(layout);
        gapNext = false;
    }
}

bool shortestMapOf(const MoveSource& source, ShortestMap& map) {
    bool made = true;
    forEachLayoutRun(source,
                     [&](const CellRun& run) { made = made && addMapRun(map, run.to, run.count); });
    if (made) {
        finishShortestMap(map);
    }
    return made;
}

namespace {

// The most one move adds to the text: two numbers of up to 64 bits, 5 bits
// a character.
constexpr std::size_t mostMoveBytes = 2 * 13;

void addMovePiece(MoveText& moves) {
    moves.pieces.emplace_back().reserve(movePieceBytes + mostMoveBytes);
}

}  // namespace

MoveText startMoveText(std::int64_t highestID) {
    MoveText moves;
    addMovePiece(moves);
    moves.lastFile = highestID + 1;
    return moves;
}

void addMoveText(MoveText& moves, std::int64_t file, std::int64_t to, std::int64_t size) {
    std::string& text = moves.pieces.back();
    addCodedNumber(text, static_cast<std::uint64_t>(moves.lastFile - file - 1));
    addCodedNumber(text, static_cast<std::uint64_t>(to));
    if (text.size() >= movePieceBytes) {
        addMovePiece(moves);
    }
    moves.lastFile = file;
    ++moves.moves;
    moves.cellsMoved += size;
}

namespace {

// A run of equal cells in the first line, of a file or free: its first
// cell and how many.
struct FileRun {
    std::int64_t id = 0;
    std::int64_t start = 0;
    std::int64_t size = 0;
};

// The layout's runs, as the trace's first line has them: the trace's
// checks read the line once.
std::vector<FileRun> layoutRuns(const MoveSource& source) {
    std::vector<FileRun> runs;
    forEachLayoutRun(source, [&](const CellRun& run) {
        runs.push_back({run.to, run.first, run.count});
    });
    return runs;
}

// Why no map lays out the runs, or empty.
std::string layoutProblem(const std::vector<FileRun>& runs) {
    ShortestMap map;
    for (const FileRun& run : runs) {
        if (!addMapRun(map, run.id, run.size)) {
            return map.problem;
        }
    }
    return {};
}

// The files of the first line by ID, one entry a file that has cells: as
// many as the line has runs, whatever numbers the files carry.
std::vector<FileRun> fileRuns(std::vector<FileRun> runs) {
    std::erase_if(runs, [](const FileRun& run) { return run.id == freeCell; });
    // A layout holds its files in order, each in one run; a line that is
    // none is taken as the cells say, each file from its first cell on.
    const auto byID = [](const FileRun& a, const FileRun& b) { return a.id < b.id; };
    if (!std::is_sorted(runs.begin(), runs.end(), byID)) {
        std::stable_sort(runs.begin(), runs.end(), byID);
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at < runs.size(); ++at) {
        if (kept > 0 && runs[kept - 1].id == runs[at].id) {
            runs[kept - 1].size += runs[at].size;
        } else {
            runs[kept++] = runs[at];
        }
    }
    runs.resize(kept);
    return runs;
}

// Where among the first `below` runs the file is, or `below` when it is not.
std::size_t findFile(const std::vector<FileRun>& runs, std::size_t below, std::int64_t file) {
    const auto end = runs.begin() + static_cast<std::ptrdiff_t>(below);
    const auto found = std::lower_bound(
        runs.begin(), end, file, [](const FileRun& run, std::int64_t id) { return run.id < id; });
    return found != end && found->id == file ? static_cast<std::size_t>(found - runs.begin())
                                             : below;
}

struct ChangeReader {
    const TraceRecord& record;
    ChangeCursor cursor;
    CellRun change;
    bool have = false;
    std::int64_t expected = 1;  // the line the next change must be on, from 0
};

void advance(ChangeReader& reader) {
    reader.have = nextChange(reader.record, reader.cursor, reader.change);
}

// Whether the next change is on the next line and is the one wanted; when
// it is not, says why.
bool takeStep(ChangeReader& reader, std::int64_t cell, std::int64_t from, std::int64_t to,
              TraceCheck& result) {
    const CellRun& change = reader.change;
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
    if (change.first != cell || change.from != from || change.to != to) {
        result.line = change.line + 1;
        result.problem =
            "not the next step of a move: cell " + std::to_string(change.first) + " changes";
        return false;
    }
    ++reader.expected;
    advance(reader);
    return true;
}

}  // namespace

namespace {

// The reader is at the first change.
TraceCheck checkMoves(ChangeReader& reader, const std::vector<FileRun>& runs) {
    const TraceRecord& record = reader.record;
    TraceCheck result;
    advance(reader);
    std::size_t below = runs.size();  // the files a move may still take: those below the last
    while (reader.have) {
        const CellRun opening = reader.change;
        const std::size_t found =
            opening.to == freeCell ? below : findFile(runs, below, opening.to);
        if (opening.line != reader.expected || opening.from != freeCell || found == below) {
            result.line = std::min(opening.line, reader.expected) + 1;
            result.problem = opening.line != reader.expected
                                 ? (opening.line < reader.expected ? "more than one cell changes"
                                                                   : "no cell changes")
                                 : "no move from the highest file down starts here";
            return result;
        }
        const FileMove move{opening.to, 0, runs[found].size, runs[found].start, opening.first};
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
        below = found;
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

}  // namespace

TraceCheck checkTraceMoves(const TraceRecord& record) {
    ChangeReader reader{record, startChanges(record), {}, false, 1};
    return checkMoves(reader, fileRuns(layoutRuns(traceSource(record))));
}

std::string checkPageSource(const MoveSource& source) {
    const bool tooLarge = fromMap(source)
                              ? source.cells > maxViewerID ||
                                    std::get<DiskLayout*>(source.input)->fileCount - 1 > maxViewerID
                              : source.cells > maxViewerID;
    if (tooLarge) {
        return "too large a disk for the viewer";
    }
    // A map's layout always has a shortest map, and a map is a compaction's.
    if (fromMap(source)) {
        return {};
    }
    const TraceRecord& record = *std::get<const TraceRecord*>(source.input);
    // The trace read: its first line's runs, and its changes from the first.
    const std::vector<FileRun> runs = layoutRuns(source);
    ChangeReader reader{record, startChanges(record), {}, false, 1};
    if (const std::string problem = layoutProblem(runs); !problem.empty()) {
        return "line 1: no disk map lays it out: " + problem;
    }
    const TraceCheck check = checkMoves(reader, fileRuns(runs));
    if (!check.problem.empty()) {
        return "line " + std::to_string(check.line) + ": " + check.problem;
    }
    return {};
}

}  // namespace diskcompact::picture
