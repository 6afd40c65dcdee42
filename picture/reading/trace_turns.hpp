#pragma once

// Reads the rest of a trace with a few threads that take turns at the
// descriptor. While one reads a piece of the input, the others take the
// lines of the pieces they read before, each into a part of the record,
// and the parts are appended in the order of the input. A thread takes the
// lines it read itself, while they are still in its processor's cache, so
// that the reads follow one another as closely as the writer allows.

#include "line_reader.hpp"
#include "line_taking.hpp"
#include "progress.hpp"
#include "trace_failure.hpp"
#include "trace_record.hpp"

#include <cstddef>

namespace diskcompact::picture {

struct TurnPlan {
    unsigned threads = 1;  // below 2: one thread reads and takes every line
    // For lines of longLine bytes or more, at most this many: reading them
    // takes longer than taking them, and a thread more only waits for its
    // turn, for a processor too on a busy machine.
    unsigned longLineThreads = 1;
    std::size_t longLine = std::size_t{16} << 10;
    // A piece holds at least this much of what was read for it, and ends
    // after a newline (or where the input does).
    std::size_t piece = std::size_t{512} << 10;
    // Lines longer than this are taken by one thread, which holds fewer of
    // them at a time.
    std::size_t longestLine = std::size_t{1} << 20;
};

// For this process reading `inputFd`: a thread a processor it may use, up
// to four, and one for long lines; one processor is left to the writer at
// the other end of a pipe, who would otherwise wait for it.
TurnPlan turnPlan(int inputFd);

// Reads and takes the lines that follow the line `reader` handed out last,
// whose block holds that line and what was read after it; `taking` is how
// the lines so far were taken. The failure names lines as `recorder`
// counts them. The bytes and reads counted go on in `reader`.
TraceFailure readInTurns(LineReader& reader, TraceRecorder& recorder, const LineTaking& taking,
                         const TurnPlan& plan, Progress& progress);

}  // namespace diskcompact::picture
