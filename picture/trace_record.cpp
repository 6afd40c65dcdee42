/*
 * Turns the lines of a trace into a compact byte record and reads it back. addTraceLine parses the
 * first line whole; each later line is compared with the previous one from both ends, and only the
 * run of cells between is parsed and packed as old and new values. Numbers are stored in a
 * variable number of bytes, so the record can only be read in order: nextFirstCell and nextChange
 * walk it with cursors that must start at the beginning and mirror the order of the writes.
 */
#include "trace_record.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <utility>

namespace {

// The cell from text[at] to the next blank or the end; at moves past it.
bool readCell(std::string_view text, std::size_t& at, std::int64_t& cell) {
    // Cells are short: a plain loop finds the blank sooner than memchr.
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') {
        ++end;
    }
    const std::string_view word = text.substr(at, end - at);
    at = end;
    if (word == ".") {
        cell = freeCell;
        return true;
    }
    // Signs, leading zeros and empty words are refused: "0" passes, "07" does not. An empty word
    // comes from two blanks in a row or a blank at the end of a run.
    if (word.empty() || word[0] < '0' || word[0] > '9' || (word[0] == '0' && word.size() > 1)) {
        return false;
    }
    // An ID too large for 64 bits gives an error, and a word such as "12a" stops early.
    const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), cell);
    return error == std::errc{} && stop == word.data() + word.size();
}

// A run is cells separated by single blanks, at least one. Counts them and
// notes the highest ID; false when the text is no run.
bool checkRun(std::string_view run, std::int64_t& count, std::int64_t& highest) {
    count = 0;
    std::size_t at = 0;
    while (true) {
        std::int64_t cell = 0;
        if (!readCell(run, at, cell)) {
            return false;
        }
        ++count;
        highest = std::max(highest, cell);
        if (at == run.size()) {
            return true;
        }
        ++at;  // the blank
    }
}

// The next cell of a run already checked.
std::int64_t takeCell(std::string_view run, std::size_t& at) {
    // After the last cell, at ends one past the run's size, so callers loop while at is less than
    // the size.
    std::int64_t cell = 0;
    readCell(run, at, cell);
    ++at;
    return cell;
}

// Seven bits go into each byte, lowest first, and the high bit says that more follow: 300 becomes
// 0xAC, 0x02.
void pack(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// There is no bounds check: at must stand on the first byte of a number that pack wrote.
std::uint64_t unpack(const std::vector<std::uint8_t>& in, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = in[at++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

// A free cell (-1) packs as 0.
void packCell(std::vector<std::uint8_t>& out, std::int64_t cell) {
    pack(out, static_cast<std::uint64_t>(cell) + 1);
}

// A stored 0 wraps around to all ones, which converts back to -1.
std::int64_t unpackCell(const std::vector<std::uint8_t>& in, std::size_t& at) {
    return static_cast<std::int64_t>(unpack(in, at) - 1);
}

// Lines are long and mostly alike, so the common start of two lines is
// found, and its blanks counted, in one pass of sixteen bytes at a time.
struct CommonStart {
    std::size_t length = 0;
    std::int64_t blanks = 0;
};

CommonStart commonStart(std::string_view a, std::string_view b) {
    const std::size_t size = std::min(a.size(), b.size());
    CommonStart start;
#ifdef __SSE2__
    const __m128i blank = _mm_set1_epi8(' ');
    while (start.length + 16 <= size) {
        // Byte counters hold 255 blanks at most, so they are summed up at
        // least every 255 blocks.
        __m128i counters = _mm_setzero_si128();
        // The first bound keeps the last load inside both lines. With size 40 it is 25, so blocks
        // start at 0 and 16, and the last 8 bytes go to the loop below.
        const std::size_t stop = std::min(size - 15, start.length + 255 * 16);
        bool differ = false;
        for (; start.length < stop; start.length += 16) {
            const __m128i x =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + start.length));
            const __m128i y =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + start.length));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) {
                differ = true;
                break;
            }
            // A matching byte compares as 0xFF, which is -1, so subtracting it adds one to that
            // byte's counter.
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(x, blank));
        }
        // This sums the counters of each half of the register; the two sums lie in 16-bit words 0
        // and 4.
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        start.blanks += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        if (differ) {
            break;
        }
    }
#endif
    // Finishes the block that differs, whose blanks were not counted above, and the tail shorter
    // than 16 bytes. Without SSE2 it does all the work.
    for (; start.length < size && a[start.length] == b[start.length]; ++start.length) {
        start.blanks += a[start.length] == ' ' ? 1 : 0;
    }
    return start;
}

constexpr std::size_t compareBlock = 256;

// The common end of two lines, at most limit bytes long.
std::size_t commonEnd(std::string_view a, std::string_view b, std::size_t limit) {
    // Compares backwards in blocks, then by bytes within the block that differs or no longer fits
    // the limit.
    const char* aEnd = a.data() + a.size();
    const char* bEnd = b.data() + b.size();
    std::size_t done = 0;
    while (done + compareBlock <= limit &&
           std::memcmp(aEnd - done - compareBlock, bEnd - done - compareBlock, compareBlock) == 0) {
        done += compareBlock;
    }
    while (done < limit && aEnd[-1 - static_cast<std::ptrdiff_t>(done)] ==
                               bEnd[-1 - static_cast<std::ptrdiff_t>(done)]) {
        ++done;
    }
    return done;
}

bool opensCell(char c) { return c == ' ' || c == '['; }
bool closesCell(char c) { return c == ' ' || c == ']'; }

bool fail(TraceRecorder& recorder, std::string why) {
    recorder.error = std::move(why);
    return false;
}

bool notACellList(TraceRecorder& recorder) { return fail(recorder, "not a cell list"); }

bool cellCountError(TraceRecorder& recorder, std::int64_t cells) {
    const std::int64_t first = recorder.record.cells;
    return fail(recorder, std::to_string(cells) + (cells == 1 ? " cell" : " cells") +
                              " where line 1 has " + std::to_string(first));
}

bool takeFirstLine(TraceRecorder& recorder, std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return notACellList(recorder);
    }
    const std::string_view inside = line.substr(1, line.size() - 2);
    // "[]" is well formed but gets its own message, as checkRun would refuse the empty text.
    if (inside.empty()) {
        return fail(recorder, "no cells to draw");
    }
    TraceRecord& record = recorder.record;
    if (!checkRun(inside, record.cells, record.highestID)) {
        return notACellList(recorder);
    }
    // Packing waits until the whole run is checked, since takeCell ignores a failed parse.
    for (std::size_t at = 0; at < inside.size();) {
        packCell(record.firstLine, takeCell(inside, at));
    }
    return true;
}

// Both lines agree outside one run of whole cells, which starts at the
// same byte in both and ends the same number of bytes before their ends.
bool takeChangedRun(TraceRecorder& recorder, std::string_view now) {
    const std::string_view old = recorder.previous;
    const CommonStart start = commonStart(old, now);
    const std::size_t common = start.length;
    // An equal line stores nothing; the line distance packed with the next change accounts for it.
    if (common == old.size() && common == now.size()) {
        return true;
    }
    // Without this case "[]" would leave an empty new run and be reported as no cell list instead
    // of as 0 cells.
    if (now == "[]") {
        return cellCountError(recorder, 0);
    }
    // The common end may not reach into the common start. For "[1 1]" and "[1 1 1]" the start
    // takes 4 bytes, leaving room for 1, the bracket.
    const std::size_t room = std::min(old.size(), now.size()) - common;
    const std::size_t tail = commonEnd(old, now, room);
    // The old line opens with "[" and closes with "]", so a line that
    // shares neither is no cell list.
    if (common == 0 || tail == 0) {
        return notACellList(recorder);
    }
    // Widens the differing bytes to whole cells. From "[3 12 .]" to "[3 15 .]" the common start is
    // "[3 1" and the common end " .]"; begin moves back from 4 to 3, and the runs are "12" and
    // "15". Both loops stop at the outer brackets at the latest, as these are common to both
    // lines.
    std::size_t begin = common;
    while (!opensCell(now[begin - 1])) {
        --begin;
    }
    std::size_t nowEnd = now.size() - tail;
    while (!closesCell(now[nowEnd])) {
        ++nowEnd;
    }
    // The new run's end lies in the common end, so the old run ends equally far from its line's
    // end.
    const std::size_t oldEnd = old.size() - (now.size() - nowEnd);
    const std::string_view newRun = now.substr(begin, nowEnd - begin);
    const std::string_view oldRun = old.substr(begin, oldEnd - begin);
    TraceRecord& record = recorder.record;
    std::int64_t newCount = 0;
    std::int64_t highest = record.highestID;
    // Checking the run is enough: the cells outside it equal those of the previous line, which was
    // accepted.
    if (!checkRun(newRun, newCount, highest)) {
        return notACellList(recorder);
    }
    const auto oldCount =
        static_cast<std::int64_t>(std::count(oldRun.begin(), oldRun.end(), ' ')) + 1;
    // Equal counts keep later cells at their index and let the loop below take both runs in step.
    if (newCount != oldCount) {
        return cellCountError(recorder, record.cells - oldCount + newCount);
    }
    record.highestID = highest;
    // A change is packed as the distance from the last changed line, the index of the first cell,
    // the number of cells, then an old and a new value for each. The line count is still this
    // line's index from 0, as addTraceLine raises it afterwards.
    pack(record.changes, static_cast<std::uint64_t>(record.lines - recorder.lastChangedLine));
    recorder.lastChangedLine = record.lines;
    // No blank lies between begin and common.
    pack(record.changes, static_cast<std::uint64_t>(start.blanks));
    pack(record.changes, static_cast<std::uint64_t>(newCount));
    for (std::size_t oldAt = 0, newAt = 0; newAt < newRun.size();) {
        packCell(record.changes, takeCell(oldRun, oldAt));
        packCell(record.changes, takeCell(newRun, newAt));
    }
    return true;
}

}  // namespace

bool addTraceLine(TraceRecorder& recorder, std::string& line) {
    const bool taken =
        recorder.record.lines == 0 ? takeFirstLine(recorder, line) : takeChangedRun(recorder, line);
    if (!taken) {
        return false;
    }
    ++recorder.record.lines;
    // The caller gets the older line's buffer back and must clear it before reuse.
    std::swap(recorder.previous, line);
    return true;
}

bool mayContinueFirstLine(std::string_view bytes, std::size_t before) {
    if (before == 0 && !bytes.empty() && bytes.front() != '[') {
        return false;
    }
    // This is a cheap filter that lets brackets stand anywhere; takeFirstLine does the strict
    // check.
    return bytes.find_first_not_of("[]0123456789 .") == std::string_view::npos;
}

std::size_t longestLine(std::int64_t cells) {
    constexpr std::size_t widest = 20;  // 19 digits and a blank
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(cells, 1));
    if (count > (std::numeric_limits<std::size_t>::max() - 1) / widest) {
        return std::numeric_limits<std::size_t>::max();
    }
    // Three cells give 61: 57 digits, 2 blanks between them and 2 brackets.
    return widest * count + 1;
}

bool nextFirstCell(const TraceRecord& record, FirstLineCursor& cursor, std::int64_t& cell) {
    if (cursor.at == record.firstLine.size()) {
        return false;
    }
    cell = unpackCell(record.firstLine, cursor.at);
    return true;
}

std::vector<std::int64_t> firstLineCells(const TraceRecord& record) {
    std::vector<std::int64_t> cells;
    cells.reserve(static_cast<std::size_t>(record.cells));
    FirstLineCursor cursor;
    for (std::int64_t cell = 0; nextFirstCell(record, cursor, cell);) {
        cells.push_back(cell);
    }
    return cells;
}

bool nextChange(const TraceRecord& record, ChangeCursor& cursor, CellChange& change) {
    while (true) {
        if (cursor.pairsLeft == 0) {
            if (cursor.at == record.changes.size()) {
                return false;
            }
            cursor.line += static_cast<std::int64_t>(unpack(record.changes, cursor.at));
            // The cell index is absolute, unlike the line, which adds up over the changes.
            cursor.cell = static_cast<std::int64_t>(unpack(record.changes, cursor.at));
            cursor.pairsLeft = unpack(record.changes, cursor.at);
        }
        change.line = cursor.line;
        change.cell = cursor.cell++;
        change.from = unpackCell(record.changes, cursor.at);
        change.to = unpackCell(record.changes, cursor.at);
        --cursor.pairsLeft;
        // A run may hold cells that did not change between two that did; these are skipped.
        if (change.from != change.to) {
            return true;
        }
    }
}
