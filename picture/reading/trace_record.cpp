// What a picture needs of a trace: the first line's cells and every later line's changes.

#include "trace_record.hpp"

#include "line_compare.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace diskcompact::picture {

namespace {

// The cell from text[at] to the next blank or the end; at moves past it.
// Cells are short, so a plain loop beats memchr and from_chars.
inline bool readCell(std::string_view text, std::size_t& at, std::int64_t& cell) {
    const char* const first = text.data() + at;
    const char* const end = text.data() + text.size();
    const char* p = first;
    if (p < end && *p == '.') {
        ++p;
        cell = freeCell;
    } else {
        std::uint64_t value = 0;
        constexpr std::ptrdiff_t mostDigits = 19;  // 2^63 - 1 has 19, and 19 fit in 64 bits
        while (p < end && static_cast<unsigned char>(*p - '0') <= 9 && p - first < mostDigits + 1) {
            value = 10 * value + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        const std::ptrdiff_t digits = p - first;
        if (digits == 0 || digits > mostDigits || (*first == '0' && digits > 1) ||
            value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        cell = static_cast<std::int64_t>(value);
    }
    at = static_cast<std::size_t>(p - text.data());
    return p == end || *p == ' ';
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
    std::int64_t cell = 0;
    readCell(run, at, cell);
    ++at;
    return cell;
}

std::size_t packedSize(std::uint64_t value) {
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7) {
        ++size;
    }
    return size;
}

// Writes packed numbers straight into the record's last chunk, which
// always has room for one more: a number never straddles two chunks.
struct ChunkWriter {
    std::vector<RecordChunk>& chunks;
    std::uint8_t* at = nullptr;
    std::uint8_t* limit = nullptr;
};

constexpr std::size_t firstChunk = std::size_t{4} << 10;
constexpr std::size_t largestChunk = std::size_t{1} << 20;
constexpr std::size_t longestPacked = 10;  // bytes of a packed 64-bit number

void startChunk(ChunkWriter& writer) {
    const std::size_t size = writer.chunks.empty()
                                 ? firstChunk
                                 : std::min(largestChunk, 2 * writer.chunks.back().bytes.size());
    RecordChunk& chunk = writer.chunks.emplace_back();
    chunk.bytes.resize(size);
    writer.at = chunk.bytes.data();
    writer.limit = writer.at + size - longestPacked;
}

inline ChunkWriter startWriting(std::vector<RecordChunk>& chunks) {
    ChunkWriter writer{chunks};
    if (chunks.empty()) [[unlikely]] {
        startChunk(writer);
        return writer;
    }
    RecordChunk& last = chunks.back();
    writer.at = last.bytes.data() + last.used;
    writer.limit = last.bytes.data() + last.bytes.size() - longestPacked;
    return writer;
}

void finishWriting(ChunkWriter& writer) {
    RecordChunk& last = writer.chunks.back();
    last.used = static_cast<std::size_t>(writer.at - last.bytes.data());
}

// Packs value as unpackNumber reads it, each byte handed to putByte: line 1's
// cells go into a vector, the changes' numbers into the chunks.
template <typename PutByte>
inline void packNumber(PutByte putByte, std::uint64_t value) {
    while (value >= 0x80) {
        putByte(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    putByte(static_cast<std::uint8_t>(value));
}

inline void pack(ChunkWriter& writer, std::uint64_t value) {
    if (writer.at > writer.limit) [[unlikely]] {
        finishWriting(writer);
        startChunk(writer);
    }
    packNumber([&writer](std::uint8_t byte) { *writer.at++ = byte; }, value);
}

// A free cell (-1) packs as 0.
std::uint64_t packedCell(std::int64_t cell) { return static_cast<std::uint64_t>(cell) + 1; }

bool opensCell(char c) { return c == ' ' || c == '['; }
bool closesCell(char c) { return c == ' ' || c == ']'; }

bool fail(TraceRecorder& recorder, std::string why) {
    recorder.error = std::move(why);
    return false;
}

// Says what is there where that is a common slip.
bool notACellList(TraceRecorder& recorder, std::string_view line) {
    if (line.empty()) {
        return fail(recorder, "empty line, where a cell list belongs");
    }
    if (line.back() == '\r') {
        return fail(recorder,
                    "ends in a carriage return (a CRLF file?); a trace's lines end in a newline "
                    "alone");
    }
    return fail(recorder, "not a cell list");
}

bool cellCountError(TraceRecorder& recorder, std::int64_t cells) {
    const std::int64_t first = recorder.record.cells;
    return fail(recorder, std::to_string(cells) + (cells == 1 ? " cell" : " cells") +
                              " where line 1 has " + std::to_string(first));
}

std::string_view inside(std::string_view line) { return line.substr(1, line.size() - 2); }

bool takeFirstLine(TraceRecorder& recorder, std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return notACellList(recorder, line);
    }
    if (inside(line).empty()) {
        return fail(recorder, "no cells to draw");
    }
    TraceRecord& record = recorder.record;
    if (!checkRun(inside(line), record.cells, record.highestID)) {
        return notACellList(recorder, line);
    }
    return true;
}

// Exactly as large as it needs to be.
void packFirstLine(TraceRecorder& recorder, std::string_view line) {
    if (recorder.firstLinePacked) {
        return;
    }
    const std::string_view cells = inside(line);
    std::size_t size = 0;
    for (std::size_t at = 0; at < cells.size();) {
        size += packedSize(packedCell(takeCell(cells, at)));
    }
    std::vector<std::uint8_t>& packed = recorder.record.firstLine;
    packed.reserve(size);
    for (std::size_t at = 0; at < cells.size();) {
        packNumber([&packed](std::uint8_t byte) { packed.push_back(byte); },
                   packedCell(takeCell(cells, at)));
    }
    recorder.firstLinePacked = true;
}

// Makes room for an entry's first number and marks where it starts, once a
// chunk, before recorder.lastChangedLine moves on to the entry's line.
inline void markEntry(TraceRecorder& recorder, ChunkWriter& writer) {
    if (writer.at > writer.limit) [[unlikely]] {
        finishWriting(writer);
        startChunk(writer);
    }
    std::vector<ChangeMark>& marks = recorder.record.marks;
    const std::size_t chunk = writer.chunks.size() - 1;
    if (recorder.marking && (marks.empty() || marks.back().chunk != chunk)) [[unlikely]] {
        marks.push_back({chunk,
                         static_cast<std::size_t>(writer.at - writer.chunks[chunk].bytes.data()),
                         recorder.lastChangedLine});
    }
}

// The byte that says which numbers follow, and those numbers.
inline void packEntryStart(ChunkWriter& writer, std::uint64_t linesSince, std::uint64_t firstCell,
                           std::uint64_t cellsAfter) {
    pack(writer, (linesSince != 1 ? linesSinceFollow : 0) |
                     (firstCell != 0 ? firstCellFollows : 0) |
                     (cellsAfter != 0 ? cellsAfterFollow : 0));
    if (linesSince != 1) {
        pack(writer, linesSince);
    }
    if (firstCell != 0) {
        pack(writer, firstCell);
    }
    if (cellsAfter != 0) {
        pack(writer, cellsAfter);
    }
}

// Opens a changed line's entry.
inline ChunkWriter startEntry(TraceRecorder& recorder, std::int64_t firstCell, std::int64_t count) {
    TraceRecord& record = recorder.record;
    const auto linesSince = static_cast<std::uint64_t>(record.lines - recorder.lastChangedLine);
    const auto cellsAfter = static_cast<std::uint64_t>(record.cells - firstCell - count);
    ChunkWriter writer = startWriting(record.changes);
    markEntry(recorder, writer);
    recorder.lastChangedLine = record.lines;
    packEntryStart(writer, linesSince, static_cast<std::uint64_t>(firstCell), cellsAfter);
    return writer;
}

void recordRun(TraceRecorder& recorder, std::int64_t firstCell, std::int64_t count,
               std::string_view oldRun, std::string_view newRun) {
    ChunkWriter writer = startEntry(recorder, firstCell, count);
    for (std::size_t oldAt = 0, newAt = 0; newAt < newRun.size();) {
        pack(writer, packedCell(takeCell(oldRun, oldAt)));
        pack(writer, packedCell(takeCell(newRun, newAt)));
    }
    finishWriting(writer);
}

// Most lines change one cell: its run is taken in one pass. False when the
// run is longer or no cell, left to the general way.
inline bool takeOneCell(TraceRecorder& recorder, std::int64_t firstCell, std::string_view oldRun,
                        std::string_view newRun) {
    std::size_t newAt = 0;
    std::size_t oldAt = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (!readCell(newRun, newAt, to) || newAt != newRun.size() || !readCell(oldRun, oldAt, from) ||
        oldAt != oldRun.size()) {
        return false;
    }
    recorder.record.highestID = std::max(recorder.record.highestID, to);
    ChunkWriter writer = startEntry(recorder, firstCell, 1);
    pack(writer, packedCell(from));
    pack(writer, packedCell(to));
    finishWriting(writer);
    return true;
}

// Both lines agree outside one run of whole cells, which starts at the
// same byte in both and ends the same number of bytes before their ends.
inline bool takeChangedRun(TraceRecorder& recorder, std::string_view now, std::string_view old) {
    const CommonStart start =
        shortestOf(old, now) < shortLine ? commonStartOfShort(old, now) : commonStart(old, now);
    const std::size_t common = start.length;
    if (common == old.size() && common == now.size()) {
        return true;
    }
    if (now.size() == 2 && now == "[]") {
        return cellCountError(recorder, 0);
    }
    const std::size_t room = std::min(old.size(), now.size()) - common;
    const std::size_t tail =
        room < shortLine ? commonEndOfShort(old, now, room) : commonEnd(old, now, room);
    // The old line opens with "[" and closes with "]", so a line that
    // shares neither is no cell list.
    if (common == 0 || tail == 0) {
        return notACellList(recorder, now);
    }
    std::size_t begin = common;
    while (!opensCell(now[begin - 1])) {
        --begin;
    }
    std::size_t nowEnd = now.size() - tail;
    while (!closesCell(now[nowEnd])) {
        ++nowEnd;
    }
    const std::size_t oldEnd = old.size() - (now.size() - nowEnd);
    const std::string_view newRun(now.data() + begin, nowEnd - begin);
    const std::string_view oldRun(old.data() + begin, oldEnd - begin);
    if (takeOneCell(recorder, start.blanks, oldRun, newRun)) {
        return true;
    }
    TraceRecord& record = recorder.record;
    std::int64_t newCount = 0;
    std::int64_t highest = record.highestID;
    if (!checkRun(newRun, newCount, highest)) {
        return notACellList(recorder, now);
    }
    const auto oldCount =
        static_cast<std::int64_t>(std::count(oldRun.begin(), oldRun.end(), ' ')) + 1;
    if (newCount != oldCount) {
        return cellCountError(recorder, record.cells - oldCount + newCount);
    }
    record.highestID = highest;
    // No blank lies between begin and common.
    recordRun(recorder, start.blanks, newCount, oldRun, newRun);
    return true;
}

// The run of cells in which two lines of the same length differ, found a
// byte at a time, given the length of their common start: false when they
// differ at either end, where a cell list has its brackets.
inline bool changedRunOfShort(const char* old, const char* now, std::size_t length,
                              std::size_t common, std::size_t& begin, std::size_t& end) {
    std::size_t last = length - 1;  // they differ at common, so this stops there
    while (old[last] == now[last]) {
        --last;
    }
    if (common == 0 || last == length - 1) {
        return false;
    }
    begin = common;
    while (!opensCell(now[begin - 1])) {
        --begin;
    }
    end = last + 1;
    while (!closesCell(now[end])) {
        ++end;
    }
    return true;
}

}  // namespace

std::size_t takeLinesOfLength(TraceRecorder& recorder, std::string_view text, std::size_t length) {
    TraceRecord& record = recorder.record;
    if (record.lines < 2 || length >= shortLine || text.size() <= length || text[length] != '\n') {
        return 0;
    }
    const std::size_t step = length + 1;
    const char* old = text.data();
    const char* const end = text.data() + text.size();
    std::size_t taken = 0;
    ChunkWriter writer = startWriting(record.changes);
    for (; static_cast<std::size_t>(end - old) >= 2 * step; old += step) {
        const char* const now = old + step;
        if (now[length] != '\n') {
            break;
        }
        std::size_t common = 0;
        std::int64_t blanks = 0;
        for (; common < length && old[common] == now[common]; ++common) {
            blanks += old[common] == ' ' ? 1 : 0;
        }
        if (common < length) {
            std::size_t begin = 0;
            std::size_t runEnd = 0;
            if (!changedRunOfShort(old, now, length, common, begin, runEnd)) {
                break;
            }
            const std::string_view newRun(now + begin, runEnd - begin);
            const std::string_view oldRun(old + begin, runEnd - begin);
            std::size_t newAt = 0;
            std::size_t oldAt = 0;
            std::int64_t from = 0;
            std::int64_t to = 0;
            if (!readCell(newRun, newAt, to) || newAt != newRun.size() ||
                !readCell(oldRun, oldAt, from) || oldAt != oldRun.size()) {
                break;
            }
            record.highestID = std::max(record.highestID, to);
            const auto cellsAfter = static_cast<std::uint64_t>(record.cells - blanks - 1);
            markEntry(recorder, writer);
            packEntryStart(writer,
                           static_cast<std::uint64_t>(record.lines - recorder.lastChangedLine),
                           static_cast<std::uint64_t>(blanks), cellsAfter);
            pack(writer, packedCell(from));
            pack(writer, packedCell(to));
            recorder.lastChangedLine = record.lines;
        }
        ++record.lines;
        ++taken;
    }
    finishWriting(writer);
    return taken;
}

namespace {

// A part counts its lines from 2, as if line 1 were the line before its
// first and had changed: so its first entry says when it differs from it.
constexpr std::int64_t partStart = 2;

// Copies bytes into the record's chunks, filling each to its end: an entry
// may run on into the next chunk, which the cursors read across.
void appendBytes(ChunkWriter& writer, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const auto room = static_cast<std::size_t>(writer.limit + longestPacked - writer.at);
        if (room == 0) {
            finishWriting(writer);
            startChunk(writer);
            continue;
        }
        const std::size_t taken = std::min(room, count);
        std::memcpy(writer.at, bytes, taken);
        writer.at += taken;
        bytes += taken;
        count -= taken;
    }
}

void emptyPart(TraceRecorder& part) {
    std::vector<RecordChunk>& chunks = part.record.changes;
    if (!chunks.empty()) {
        const auto largest = std::max_element(chunks.begin(), chunks.end(),
                                              [](const RecordChunk& a, const RecordChunk& b) {
                                                  return a.bytes.size() < b.bytes.size();
                                              });
        std::swap(chunks.front(), *largest);
        chunks.resize(1);
        chunks.front().used = 0;
    }
    part.record.lines = partStart;
    part.record.highestID = freeCell;
    part.lastChangedLine = partStart - 1;
    part.error.clear();
}

}  // namespace

TraceRecorder startPart(const TraceRecorder& whole) {
    TraceRecorder part;
    part.record.cells = whole.record.cells;
    part.firstLinePacked = true;
    part.marking = false;
    emptyPart(part);
    return part;
}

std::int64_t partLines(const TraceRecorder& part) { return part.record.lines - partStart; }

std::int64_t partLineInWhole(const TraceRecorder& whole, std::int64_t line) {
    return whole.record.lines + line - partStart;
}

void appendPart(TraceRecorder& whole, TraceRecorder& part) {
    TraceRecord& into = whole.record;
    const TraceRecord& from = part.record;
    if (part.lastChangedLine >= partStart) {
        // The first entry's header again, with the lines since the last
        // change `whole` took.
        ChangeBytes bytes = changeBytesAt(from, ChangeMark{});
        moreChangeBytes(bytes);
        const EntryStart start = readEntryStart(bytes);
        const std::int64_t line = into.lines + start.linesSince - 1;
        const auto linesSince = static_cast<std::uint64_t>(line - whole.lastChangedLine);
        ChunkWriter writer = startWriting(into.changes);
        markEntry(whole, writer);
        packEntryStart(writer, linesSince, static_cast<std::uint64_t>(start.firstCell),
                       static_cast<std::uint64_t>(start.cellsAfter));
        appendBytes(writer, bytes.at, static_cast<std::size_t>(bytes.end - bytes.at));
        for (std::size_t chunk = bytes.chunk + 1; chunk < from.changes.size(); ++chunk) {
            const RecordChunk& rest = from.changes[chunk];
            appendBytes(writer, rest.bytes.data(), rest.used);
        }
        finishWriting(writer);
        whole.lastChangedLine = into.lines + part.lastChangedLine - partStart;
    }
    into.lines += partLines(part);
    into.highestID = std::max(into.highestID, from.highestID);
    emptyPart(part);
}

std::size_t recordBytes(const TraceRecord& record) {
    std::size_t bytes = record.firstLine.capacity() +
                        record.changes.capacity() * sizeof(RecordChunk) +
                        record.marks.capacity() * sizeof(ChangeMark);
    for (const RecordChunk& chunk : record.changes) {
        bytes += chunk.bytes.capacity();
    }
    return bytes;
}

bool takeTraceLine(TraceRecorder& recorder, std::string_view line, std::string_view before) {
    if (recorder.record.lines == 0) {
        if (!takeFirstLine(recorder, line)) {
            return false;
        }
    } else {
        if (!recorder.firstLinePacked) {
            packFirstLine(recorder, before);
        }
        if (!takeChangedRun(recorder, line, before)) {
            return false;
        }
    }
    ++recorder.record.lines;
    return true;
}

void finishTrace(TraceRecorder& recorder, std::string_view last) {
    if (recorder.record.lines == 1) {
        packFirstLine(recorder, last);
    }
}

bool mayContinueFirstLine(std::string_view bytes, std::size_t before) {
    if (before == 0 && !bytes.empty() && bytes.front() != '[') {
        return false;
    }
    return bytes.find_first_not_of("[]0123456789 .") == std::string_view::npos;
}

std::size_t longestLine(std::int64_t cells) {
    constexpr std::size_t widest = 20;  // 19 digits and a blank
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(cells, 1));
    if (count > (std::numeric_limits<std::size_t>::max() - 1) / widest) {
        return std::numeric_limits<std::size_t>::max();
    }
    return widest * count + 1;
}

std::int64_t lineAtMark(const TraceRecord& record, const ChangeMark& mark) {
    ChangeBytes bytes = changeBytesAt(record, mark);
    moreChangeBytes(bytes);
    return mark.lineBefore + readEntryStart(bytes).linesSince;
}

bool nextFirstCell(const TraceRecord& record, FirstLineCursor& cursor, std::int64_t& cell) {
    if (cursor.at == record.firstLine.size()) {
        return false;
    }
    const std::vector<std::uint8_t>& packed = record.firstLine;
    cell = static_cast<std::int64_t>(unpackNumber([&] { return packed[cursor.at++]; }) - 1);
    return true;
}

bool nextChange(const TraceRecord& record, ChangeCursor& cursor, CellRun& change) {
    while (true) {
        if (cursor.cell >= cursor.end) {
            if (!moreChangeBytes(cursor.bytes)) {
                return false;
            }
            const EntryStart start = readEntryStart(cursor.bytes);
            cursor.line += start.linesSince;
            cursor.cell = start.firstCell;
            cursor.end = record.cells - start.cellsAfter;
        }
        change.line = cursor.line;
        change.first = cursor.cell++;
        change.count = 1;
        change.from = static_cast<std::int64_t>(unpackChange(cursor.bytes) - 1);
        change.to = static_cast<std::int64_t>(unpackChange(cursor.bytes) - 1);
        if (change.from != change.to) {
            return true;
        }
    }
}

}  // namespace diskcompact::picture
