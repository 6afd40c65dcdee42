// Reads a trace from standard input as diskcompact-picture does, then draws
// it, and prints the seconds each took and the record's size: the reading
// apart from the drawing, which the whole program's time hides. Given
// THREADS [PIECE_KIB [DRAWS]], it reads with that many threads taking
// turns, and draws DRAWS times, printing the mean; 0 draws only reads.

#include "drawing.hpp"
#include "trace_input.hpp"
#include "trace_turns.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace diskcompact::picture {

int runProgram(const TurnPlan& plan, int draws) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    TraceRecord record;
    Progress quiet;
    const TraceFailure failure = readTrace(STDIN_FILENO, record, quiet, plan);
    if (failed(failure.failure)) {
        std::fprintf(stderr, "read_trace: line %lld: %s\n", static_cast<long long>(failure.line),
                     reasonFor(failure.failure).c_str());
        return 1;
    }
    const Clock::time_point read = Clock::now();
    Picture picture;
    for (int draw = 0; draw < draws; ++draw) {
        picture = drawPicture(traceSource(record), {});
    }
    const Clock::time_point drawn = Clock::now();
    const std::chrono::duration<double> reading = read - start;
    const std::chrono::duration<double> drawing = (drawn - read) / std::max(draws, 1);
    std::size_t contents = record.firstLine.size();
    for (const RecordChunk& chunk : record.changes) {
        contents += chunk.used;
    }
    std::printf(
        "read %.3f s, drawn %.4f s, %lld lines, record %zu bytes (%zu held), picture %zu "
        "bytes\n",
        reading.count(), drawing.count(), static_cast<long long>(record.lines), contents,
        recordBytes(record), picture.imageData.size());
    return 0;
}

}  // namespace diskcompact::picture

int main(int argc, char** argv) {
    diskcompact::picture::TurnPlan plan = diskcompact::picture::turnPlan(STDIN_FILENO);
    if (argc > 1) {
        plan.threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
        plan.longLineThreads = plan.threads;
    }
    if (argc > 2) {
        plan.piece = std::strtoul(argv[2], nullptr, 10) << 10;
    }
    const int draws = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1;
    return diskcompact::picture::runProgram(plan, draws);
}
