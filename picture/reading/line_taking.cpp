// Takes the lines a reader holds or reads into a recorder, line by line or many short ones at once.

#include "line_taking.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace diskcompact::picture {

namespace {

// The first line is looked at in parts of this size before it is held whole.
constexpr std::size_t firstLinePart = std::size_t{64} << 10;

LineRead readFirstLine(LineReader& reader, std::string_view& line, bool& plausible) {
    std::size_t checked = 0;
    while (true) {
        const LineRead got = readLine(reader, line, checked + firstLinePart);
        if (got == LineRead::none) {
            return got;
        }
        if (!mayContinueFirstLine(line.substr(checked), checked)) {
            plausible = got == LineRead::whole;  // a whole line is told what is wrong with it
            return got;
        }
        if (got == LineRead::whole) {
            return got;
        }
        checked = line.size();
    }
}

// The most a cell's text changes a line's length by: 19 digits for one
// free cell's "." and the other way round.
constexpr std::size_t cellWidth = 19;

// Where a line whose length is not the expected one mostly ends: one cell
// changed its width, and the first newline within a cell's width of the
// end of the line before, in what is at hand, is where to look. Past the
// end of `ahead` when there is none.
std::size_t newlineNear(std::string_view ahead, std::size_t before) {
    const std::size_t from = before > cellWidth ? before - cellWidth : 0;
    const std::size_t to = std::min(ahead.size(), before + cellWidth + 1);
    const void* const found =
        from < to ? std::memchr(ahead.data() + from, '\n', to - from) : nullptr;
    return found == nullptr
               ? ahead.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - ahead.data());
}

// A line mostly has the length of the line before, or differs from it as
// that one differed from its own line before: then its newline is found
// where it is expected, without looking for it, and comparing it with the
// line before shows whether the bytes between hold no other newline.
bool takeExpectedLine(LineReader& reader, TraceRecorder& recorder, std::size_t longest,
                      std::ptrdiff_t& lastGrowth) {
    const std::size_t before = reader.keptLength;
    const auto grown = static_cast<std::ptrdiff_t>(before) + lastGrowth;
    const std::size_t trend = grown > 0 && static_cast<std::size_t>(grown) <= longest
                                  ? static_cast<std::size_t>(grown)
                                  : before;
    const std::string_view ahead = lookAhead(reader, std::max(trend, before) + 1);
    const std::string_view previous = lastLine(reader);
    const auto take = [&](std::size_t length) {
        if (length >= ahead.size() || ahead[length] != '\n' ||
            !takeTraceLine(recorder, ahead.substr(0, length), previous)) {
            return false;
        }
        takeLine(reader, length);
        lastGrowth = static_cast<std::ptrdiff_t>(length) - static_cast<std::ptrdiff_t>(before);
        return true;
    };
    if (take(trend) || (before != trend && take(before))) {
        return true;
    }
    const std::size_t near = newlineNear(ahead, before);
    return near != trend && near != before && take(near);
}

// Short lines of one length, as many as the block holds, in one call.
bool takeShortLines(LineReader& reader, TraceRecorder& recorder) {
    const std::size_t length = reader.keptLength;
    if (reader.lineStart != reader.kept + length + 1) {
        return false;  // the last line had no newline
    }
    const std::string_view text(reader.block.data() + reader.kept, reader.end - reader.kept);
    const std::size_t taken = takeLinesOfLength(recorder, text, length);
    if (taken == 0) {
        return false;
    }
    takeLines(reader, length, taken);
    return true;
}

}  // namespace

TraceFailure recordLines(LineReader& reader, TraceRecorder& recorder, Progress& progress,
                         LineTaking& taking) {
    std::string_view line;
    std::ptrdiff_t& lastGrowth = taking.lastGrowth;
    std::size_t& longest = taking.longest;
    while (recorder.record.lines != taking.until) {
        const std::int64_t number = recorder.record.lines + 1;
        if (number > 2 && takeShortLines(reader, recorder)) {
            lastGrowth = 0;
            noteProgress(progress, reader.reads, reader.bytesRead, recorder.record.lines);
            continue;
        }
        if (number > 1 && takeExpectedLine(reader, recorder, longest, lastGrowth)) {
            noteProgress(progress, reader.reads, reader.bytesRead, recorder.record.lines);
            continue;
        }
        bool plausible = true;
        const LineRead got = number == 1 ? readFirstLine(reader, line, plausible)
                                         : readLine(reader, line, longest + 1);
        if (got == LineRead::none) {
            finishTrace(recorder, lastLine(reader));
            return {};
        }
        if (!plausible || got == LineRead::part) {
            return textFault(number, "not a cell list");
        }
        if (!takeTraceLine(recorder, line, lineBefore(reader))) {
            return textFault(number, recorder.error);
        }
        longest = longestLine(recorder.record.cells);
        lastGrowth = static_cast<std::ptrdiff_t>(line.size()) -
                     static_cast<std::ptrdiff_t>(lineBefore(reader).size());
        noteProgress(progress, reader.reads, reader.bytesRead, recorder.record.lines);
    }
    return {};
}

}  // namespace diskcompact::picture
