// diskcompact: lays out the disk map in ./test, compacts it file by file and
// prints the cell list after every change.

#include "compaction_pass.hpp"
#include "disk_layout.hpp"
#include "failure.hpp"
#include "spliced_layout.hpp"
#include "trace_writer.hpp"

#include <cerrno>
#include <csignal>
#include <new>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace diskcompact {

namespace {

constexpr const char* programName = "diskcompact";
constexpr const char* inputName = "test";

int fail(const char* what, int error) { return reportFailure(programName, {error, what, {}}); }

// Past the file-size limit a write then fails with EFBIG and is reported
// as any failed write is, where SIGXFSZ would end the program without a
// word. A disposition the program was started with is left alone.
void ignoreFileSizeSignal() {
    struct sigaction previous {};
    if (sigaction(SIGXFSZ, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
        std::signal(SIGXFSZ, SIG_IGN);
    }
}

// Once the trace has begun, running out of memory stops the output, and is
// reported as such rather than blamed on the input.
int printTrace(DiskLayout& layout) {
    enlargePipe(STDOUT_FILENO);
    TraceSettings settings;
    settings.layoutWorkers = layoutWorkers();
    TraceWriter trace = makeTraceWriter(STDOUT_FILENO, settings);
    if (!printLayout(trace, layout) || !compactDisk(layout, trace) || !flushTrace(trace)) {
        return reportFailure(programName, sinkFailure(trace.sink));
    }
    if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
        return fail("write error", errno);
    }
    return 0;
}

int run() {
    MapInput input = readDiskMapFile(inputName);
    if (failed(input.failure)) {
        return reportFailure(programName, input.failure);
    }
    DiskLayout layout = layOutMap(std::move(input.diskMap));
    try {
        return printTrace(layout);
    } catch (const std::bad_alloc&) {
        return fail("write error", ENOMEM);
    }
}

}  // namespace

int runProgram() {
    ignoreFileSizeSignal();
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return fail(inputName, ENOMEM);
    }
}

}  // namespace diskcompact

int main() { return diskcompact::runProgram(); }
