/*
 * Reads a whole trace from a descriptor, line by line, into a record. recordLines fetches each
 * line through the reader, bounds its length and hands it to addTraceLine, reporting progress as
 * it goes. An empty failure from it means that the lines ended, by the end of input or by a read
 * error, and readTrace tells the two apart by reader.error.
 */
#include "trace_input.hpp"

#include <cerrno>
#include <new>
#include <string_view>

#include "line_reader.hpp"

namespace {

// The first line is looked at in parts of this size before it is held whole.
constexpr std::size_t firstLinePart = std::size_t{64} << 10;

TraceFailure textFault(std::int64_t line, std::string problem) {
    return {true, 0, line, std::move(problem)};
}

LineRead readFirstLine(LineReader& reader, std::string& line, bool& plausible) {
    LineRead got = LineRead::part;
    while (got == LineRead::part) {
        const std::size_t before = line.size();
        got = readLinePart(reader, line, firstLinePart);
        // Only the new part is checked, so a long first line is not scanned again for each part.
        if (!mayContinueFirstLine(std::string_view(line).substr(before), before)) {
            plausible = false;
            return got;
        }
    }
    return got;
}

TraceFailure recordLines(LineReader& reader, TraceRecorder& recorder, Progress& progress) {
    std::string line;
    while (true) {
        const std::int64_t number = recorder.record.lines + 1;
        line.clear();
        bool plausible = true;
        // Later lines can be bounded by the first line's cell count: with 3 cells the limit is 62
        // bytes, and a line still unfinished there is refused.
        const LineRead got =
            number == 1 ? readFirstLine(reader, line, plausible)
                        : readLinePart(reader, line, longestLine(recorder.record.cells) + 1);
        if (got == LineRead::none && plausible) {
            return {};
        }
        if (!plausible || got == LineRead::part) {
            return textFault(number, "not a cell list");
        }
        // This swaps the line with the recorder's previous one, so two buffers serve the whole
        // trace.
        if (!addTraceLine(recorder, line)) {
            return textFault(number, recorder.error);
        }
        noteProgress(progress, reader.reads, reader.bytesRead, recorder.record.lines);
    }
}

}  // namespace

TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress) {
    LineReader reader;
    TraceRecorder recorder;
    TraceFailure failure;
    try {
        // Reader and recorder are declared outside the try block so that the handler can still
        // report their counts.
        reader = makeLineReader(fd);
        failure = recordLines(reader, recorder, progress);
    } catch (const std::bad_alloc&) {
        finishProgress(progress, reader.bytesRead, recorder.record.lines);
        return {true, ENOMEM, recorder.record.lines + 1, {}};
    }
    finishProgress(progress, reader.bytesRead, recorder.record.lines);
    if (failure.failed) {
        return failure;
    }
    if (reader.error != 0) {
        return {true, reader.error, recorder.record.lines + 1, {}};
    }
    if (recorder.record.lines == 0) {
        return textFault(0, "empty");
    }
    // The caller's record is replaced only after every check has passed.
    record = std::move(recorder.record);
    return {};
}
