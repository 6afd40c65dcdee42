// Reads a whole trace from a descriptor into a record, checking it as it arrives.

#include "trace_input.hpp"

#include "line_reader.hpp"
#include "line_taking.hpp"
#include "trace_turns.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

namespace diskcompact::picture {

namespace {

// Line 1 says how long a line may be, and line 2 how long they are: the
// rest is read in turns unless the lines are long.
TraceFailure recordTrace(LineReader& reader, TraceRecorder& recorder, Progress& progress,
                         const TurnPlan& plan) {
    LineTaking taking;
    if (plan.threads < 2) {
        return recordLines(reader, recorder, progress, taking);
    }
    taking.until = 2;
    TraceFailure failure = recordLines(reader, recorder, progress, taking);
    taking.until = -1;
    if (failed(failure.failure) || recorder.record.lines < 2) {
        return failure;
    }
    if (reader.atEnd || reader.keptLength > plan.longestLine) {
        return recordLines(reader, recorder, progress, taking);
    }
    TurnPlan chosen = plan;
    if (reader.keptLength >= plan.longLine) {
        chosen.threads = std::min(plan.threads, plan.longLineThreads);
    }
    if (chosen.threads < 2) {
        return recordLines(reader, recorder, progress, taking);
    }
    return readInTurns(reader, recorder, taking, chosen, progress);
}

}  // namespace

TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress) {
    return readTrace(fd, record, progress, turnPlan(fd));
}

TraceFailure readTrace(int fd, TraceRecord& record, Progress& progress, const TurnPlan& plan) {
    LineReader reader;
    TraceRecorder recorder;
    TraceFailure failure;
    try {
        reader = makeLineReader(fd);
        failure = recordTrace(reader, recorder, progress, plan);
    } catch (const std::bad_alloc&) {
        finishProgress(progress, reader.bytesRead, recorder.record.lines);
        return {{ENOMEM, {}, {}}, recorder.record.lines + 1};
    }
    finishProgress(progress, reader.bytesRead, recorder.record.lines);
    if (failed(failure.failure)) {
        return failure;
    }
    if (reader.error != 0) {
        return {{reader.error, {}, {}}, recorder.record.lines + 1};
    }
    if (recorder.record.lines == 0) {
        return textFault(0, "empty");
    }
    record = std::move(recorder.record);
    return {};
}

}  // namespace diskcompact::picture
