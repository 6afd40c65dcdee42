#include "trace_record.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <utility>

namespace {

bool parseCell(std::string_view text, std::int64_t& cell) {
    if (text == ".") {
        cell = freeCell;
        return true;
    }
    if (text.empty() || text[0] < '0' || text[0] > '9' || (text[0] == '0' && text.size() > 1)) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cell);
    return error == std::errc{} && end == text.data() + text.size();
}

// Cells separated by single blanks, at least one.
bool parseCellRun(std::string_view text, std::vector<std::int64_t>& cells) {
    cells.clear();
    while (true) {
        const std::size_t blank = text.find(' ');
        std::int64_t cell = 0;
        if (!parseCell(text.substr(0, blank), cell)) {
            return false;
        }
        cells.push_back(cell);
        if (blank == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(blank + 1);
    }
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
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(x, blank));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        start.blanks += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        if (differ) {
            break;
        }
    }
#endif
    for (; start.length < size && a[start.length] == b[start.length]; ++start.length) {
        start.blanks += a[start.length] == ' ' ? 1 : 0;
    }
    return start;
}

constexpr std::size_t compareBlock = 256;

// The common end of two lines, at most limit bytes long.
std::size_t commonEnd(std::string_view a, std::string_view b, std::size_t limit) {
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

std::int64_t blanksIn(std::string_view text) {
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), ' '));
}

bool opensCell(char c) { return c == ' ' || c == '['; }
bool closesCell(char c) { return c == ' ' || c == ']'; }

void noteIDs(TraceRecord& record, const std::vector<std::int64_t>& cells) {
    for (const std::int64_t cell : cells) {
        record.highestID = std::max(record.highestID, cell);
    }
}

bool takeFirstLine(TraceRecorder& recorder, std::string_view line) {
    if (!parseCellList(line, recorder.record.firstCells)) {
        recorder.error = "not a cell list";
        return false;
    }
    if (recorder.record.firstCells.empty()) {
        recorder.error = "no cells to draw";
        return false;
    }
    noteIDs(recorder.record, recorder.record.firstCells);
    return true;
}

std::string cellCountError(std::int64_t cells, std::size_t firstCells) {
    return std::to_string(cells) + " cells where line 1 has " + std::to_string(firstCells);
}

// Both lines agree outside one run of whole cells, which starts at the
// same byte in both and ends the same number of bytes before their ends.
bool takeChangedRun(TraceRecorder& recorder, std::string_view now) {
    const std::string_view old = recorder.previous;
    const CommonStart start = commonStart(old, now);
    const std::size_t common = start.length;
    if (common == old.size() && common == now.size()) {
        return true;
    }
    const std::size_t room = std::min(old.size(), now.size()) - common;
    const std::size_t tail = commonEnd(old, now, room);
    // The old line opens with "[" and closes with "]", so a line that
    // shares neither is no cell list.
    if (common == 0 || tail == 0) {
        recorder.error = "not a cell list";
        return false;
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
    if (!parseCellRun(now.substr(begin, nowEnd - begin), recorder.newRun)) {
        recorder.error = "not a cell list";
        return false;
    }
    parseCellRun(old.substr(begin, oldEnd - begin), recorder.oldRun);
    TraceRecord& record = recorder.record;
    if (recorder.newRun.size() != recorder.oldRun.size()) {
        const std::int64_t cells = start.blanks +
                                   static_cast<std::int64_t>(recorder.newRun.size()) +
                                   blanksIn(now.substr(nowEnd));
        recorder.error = cellCountError(cells, record.firstCells.size());
        return false;
    }
    // No blank lies between begin and common.
    const std::int64_t firstCell = start.blanks;
    for (std::size_t i = 0; i < recorder.newRun.size(); ++i) {
        if (recorder.newRun[i] != recorder.oldRun[i]) {
            record.changes.push_back(
                {record.lines, firstCell + static_cast<std::int64_t>(i), recorder.newRun[i]});
        }
    }
    noteIDs(record, recorder.newRun);
    return true;
}

}  // namespace

bool parseCellList(std::string_view text, std::vector<std::int64_t>& cells) {
    cells.clear();
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    const std::string_view inside = text.substr(1, text.size() - 2);
    return inside.empty() || parseCellRun(inside, cells);
}

bool addTraceLine(TraceRecorder& recorder, std::string& line) {
    const bool taken =
        recorder.record.lines == 0 ? takeFirstLine(recorder, line) : takeChangedRun(recorder, line);
    if (!taken) {
        return false;
    }
    ++recorder.record.lines;
    std::swap(recorder.previous, line);
    return true;
}
