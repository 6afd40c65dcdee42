#pragma once

// What a picture needs of a trace, taken in one pass and in little memory:
// the cells of the first line and, for every later line, the cells in which
// it differs from the line before, each with what it held before and what
// it holds now. A diskcompact trace changes one cell a line, so this is a
// few bytes a line, and any line can be rebuilt once the number of lines,
// and so the rows to show, is known.
//
// Each line is compared with the one before it as bytes, and only the run
// of cells in which they differ is parsed. Cells are kept packed, as
// variable-length numbers of ID + 1 (0 for a free cell), which never take
// more than half the bytes of the text they came from (with its blank). A
// changed line opens with one byte that says which of its other numbers
// differ from the usual (the line right after the last changed one, the run
// from the first cell, the run to the last); those it has take no more
// bytes than the cells outside the run. So a line never costs more than its
// own text and newline, and the record is never larger than the trace,
// whatever its shape, even a trace of one-cell lines.

#include "compaction.hpp"   // CellRun
#include "disk_layout.hpp"  // freeCell, the program's own mark of a free cell

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

// A chunk is filled up to `used`, and started anew when a number would
// not fit.
struct RecordChunk {
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
};

// Where a changed line's entry starts in the chunks, and the line of the
// changed line before it: the changes can be read from there on, apart
// from those before.
struct ChangeMark {
    std::size_t chunk = 0;
    std::size_t at = 0;
    std::int64_t lineBefore = 0;
};

struct TraceRecord {
    std::vector<std::uint8_t> firstLine;  // the packed cells of line 1
    // For each line that differs from the one before, as above, in chunks
    // of fixed size: growing never holds the record twice.
    std::vector<RecordChunk> changes;
    // At most one a chunk, in order, so that the changes can be read in
    // parts on several threads.
    std::vector<ChangeMark> marks;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = freeCell;  // freeCell when no line holds a file
};

// The bytes the record holds, reserved ones too.
std::size_t recordBytes(const TraceRecord& record);

struct TraceRecorder {
    TraceRecord record;
    std::int64_t lastChangedLine = 0;
    // Line 1 is packed only once line 2 is there, or the trace ends: while
    // it is read it is held as text, and packing it then would hold it twice.
    bool firstLinePacked = false;
    bool marking = true;  // a part's marks would not hold once it is appended
    std::string error;    // why the last line taken is not part of a trace
};

// Takes the next line, without its newline, beside the line before it
// (anything for line 1). False when it is not a cell list with as many
// cells as the first; recorder.error says why, without the line's number.
bool takeTraceLine(TraceRecorder& recorder, std::string_view line, std::string_view before);

// Takes the lines that follow the last line taken, `length` bytes, while
// each has that length too and changes one cell or none: `text` opens with
// the last line and its newline and holds whatever follows. Short lines
// cost little each, so taking many in one call saves most of what they
// cost. Returns how many it took; the first line it leaves is for
// takeTraceLine, which says what is wrong with it, if anything.
std::size_t takeLinesOfLength(TraceRecorder& recorder, std::string_view text, std::size_t length);

// Ends the trace, whose last line is `last`.
void finishTrace(TraceRecorder& recorder, std::string_view last);

// A recorder for a part of the trace read apart from the rest, whose lines
// follow the last line `whole` has taken or will have taken by the time
// the part is appended: the lines of a trace can be taken by several
// threads, each a part, and the parts appended in order.
TraceRecorder startPart(const TraceRecorder& whole);

// The lines a part has taken.
std::int64_t partLines(const TraceRecorder& part);

// The number of a part's line, counted as the part counts them (its
// record's lines + 1 for the next), as `whole` counts it before the part is
// appended.
std::int64_t partLineInWhole(const TraceRecorder& whole, std::int64_t line);

// Appends a part to the lines `whole` has taken, as if `whole` had taken
// its lines itself, and empties the part for the next, keeping its largest
// chunk.
void appendPart(TraceRecorder& whole, TraceRecorder& part);

// Whether bytes may continue a first line that so far is `before` bytes
// long: a cell list starts with "[" and holds only its own characters, so
// input that is plainly no trace is refused before it is held whole.
bool mayContinueFirstLine(std::string_view bytes, std::size_t before);

// The longest line a trace of `cells` cells can have: every cell a 19-digit ID.
std::size_t longestLine(std::int64_t cells);

// The cells of line 1, one at a time.
struct FirstLineCursor {
    std::size_t at = 0;
};
bool nextFirstCell(const TraceRecord& record, FirstLineCursor& cursor, std::int64_t& cell);

// Reads the record's changes in order, across chunks.
struct ChangeBytes {
    const std::vector<RecordChunk>* chunks = nullptr;
    std::size_t chunk = 0;
    const std::uint8_t* at = nullptr;
    const std::uint8_t* end = nullptr;
};

// The bytes from the entry at the mark on.
inline ChangeBytes changeBytesAt(const TraceRecord& record, const ChangeMark& mark);

// The changed cells of the later lines, in line order and then cell order,
// each as a run of one cell, from the cursor's place on: the first change
// when it was made by startChanges.
struct ChangeCursor {
    ChangeBytes bytes;
    std::int64_t line = 0;
    std::int64_t cell = 0;
    std::int64_t end = 0;  // past the last cell of the entry's run
};
inline ChangeCursor startChanges(const TraceRecord& record);
bool nextChange(const TraceRecord& record, ChangeCursor& cursor, CellRun& change);

// The same changes handed to take(line, cell, from, to) in one loop, which
// keeps its place in registers: for a consumer that takes every change,
// as a drawing does, a trace of one-cell lines has one a line. take
// returns false to stop.
template <typename Take>
void forEachChange(const TraceRecord& record, Take take);

// The changes from the entry at `from` up to the entry at `to`, or to the
// end when `to` is null.
template <typename Take>
void forEachChangeBetween(const TraceRecord& record, const ChangeMark& from, const ChangeMark* to,
                          Take take);

// The line of the entry at the mark.
std::int64_t lineAtMark(const TraceRecord& record, const ChangeMark& mark);

// ---

// The first byte of a changed line's entry says which numbers follow it.
// Without them the line is the one after the last changed line, and the
// run reaches from the first cell or to the last.
inline constexpr std::uint8_t linesSinceFollow = 1;
inline constexpr std::uint8_t firstCellFollows = 2;
inline constexpr std::uint8_t cellsAfterFollow = 4;

inline ChangeBytes changeBytesAt(const TraceRecord& record, const ChangeMark& mark) {
    if (mark.chunk >= record.changes.size()) {
        return {&record.changes, mark.chunk, nullptr, nullptr};
    }
    const RecordChunk& chunk = record.changes[mark.chunk];
    return {&record.changes, mark.chunk, chunk.bytes.data() + mark.at,
            chunk.bytes.data() + chunk.used};
}

inline ChangeCursor startChanges(const TraceRecord& record) {
    return {changeBytesAt(record, ChangeMark{})};
}

// Past empty chunks to the next byte; false when none is left.
inline bool moreChangeBytes(ChangeBytes& bytes) {
    while (bytes.at == bytes.end) {
        if (++bytes.chunk >= bytes.chunks->size()) {
            return false;
        }
        const RecordChunk& next = (*bytes.chunks)[bytes.chunk];
        bytes.at = next.bytes.data();
        bytes.end = bytes.at + next.used;
    }
    return true;
}

inline std::uint8_t nextChangeByte(ChangeBytes& bytes) {
    if (bytes.at == bytes.end) [[unlikely]] {
        moreChangeBytes(bytes);
    }
    return *bytes.at++;
}

// A packed number, its bytes from nextByte(): seven bits a byte, the
// lowest first, and the high bit set on every byte but the last. Line 1's
// cells and the changes' numbers are both read by it.
template <typename NextByte>
inline std::uint64_t unpackNumber(NextByte nextByte) {
    const std::uint8_t first = nextByte();
    if (first < 0x80) [[likely]] {
        return first;
    }
    std::uint64_t value = first & 0x7F;
    for (int shift = 7;; shift += 7) {
        const std::uint8_t byte = nextByte();
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

inline std::uint64_t unpackChange(ChangeBytes& bytes) {
    return unpackNumber([&bytes] { return nextChangeByte(bytes); });
}

// The numbers that open a changed line's entry, after its first byte.
struct EntryStart {
    std::int64_t linesSince = 1;
    std::int64_t firstCell = 0;
    std::int64_t cellsAfter = 0;
};

// Reads them when moreChangeBytes has found the entry's first byte.
inline EntryStart readEntryStart(ChangeBytes& bytes) {
    EntryStart start;
    const std::uint8_t kind = *bytes.at++;
    if ((kind & linesSinceFollow) != 0) {
        start.linesSince = static_cast<std::int64_t>(unpackChange(bytes));
    }
    if ((kind & firstCellFollows) != 0) {
        start.firstCell = static_cast<std::int64_t>(unpackChange(bytes));
    }
    if ((kind & cellsAfterFollow) != 0) {
        start.cellsAfter = static_cast<std::int64_t>(unpackChange(bytes));
    }
    return start;
}

template <typename Take>
void forEachChangeBetween(const TraceRecord& record, const ChangeMark& from, const ChangeMark* to,
                          Take take) {
    ChangeBytes bytes = changeBytesAt(record, from);
    const std::uint8_t* const stop =
        to == nullptr ? nullptr : record.changes[to->chunk].bytes.data() + to->at;
    std::int64_t line = from.lineBefore;
    while (moreChangeBytes(bytes) && bytes.at != stop) {
        const EntryStart start = readEntryStart(bytes);
        line += start.linesSince;
        for (std::int64_t cell = start.firstCell, end = record.cells - start.cellsAfter; cell < end;
             ++cell) {
            const auto was = static_cast<std::int64_t>(unpackChange(bytes) - 1);
            const auto now = static_cast<std::int64_t>(unpackChange(bytes) - 1);
            if (was != now && !take(line, cell, was, now)) {
                return;
            }
        }
    }
}

template <typename Take>
void forEachChange(const TraceRecord& record, Take take) {
    forEachChangeBetween(record, ChangeMark{}, nullptr, take);
}

}  // namespace diskcompact::picture
