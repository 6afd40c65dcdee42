// The spliced layout's worker threads: as many as the processors this
// process may run on allow; and where huge pages are off for it, a ring of
// plain pages only where they render, the line copied where none does.

#include "spliced_layout.hpp"
#include "disk_layout.hpp"
#include "diskcompact_config.hpp"
#include "output_sink.hpp"
#include "page_block.hpp"
#include "pipe_capture.hpp"
#include "processor_mask.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#if DISKCOMPACT_HAVE_THP_DISABLE
#include <sys/prctl.h>
#endif

namespace diskcompact {

namespace {

TEST(SplicedLayout, StartsOneWorkerLessThanTheProcessorsItMayRunOn) {
#if DISKCOMPACT_HAVE_AFFINITY
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 5) {
        GTEST_SKIP() << "fewer than five processors to choose from";
    }
    struct Case {
        int processors;
        unsigned workers;
    };
    const std::vector<Case> cases = {{1, 0}, {2, 1}, {3, 2}, {5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors");
        const cpu_set_t chosen = firstProcessors(allowed, c.processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof chosen, &chosen), 0);
        EXPECT_EQ(layoutWorkers(), c.workers);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
#else
    GTEST_SKIP() << "no affinity masks here: the count is the processors'";
#endif
}

constexpr int hugePagesStayOn = 77;

// The exit status of body, run in a child with huge pages turned off: a
// child of its own, since they cannot be turned on again. An emulator
// (qemu-user) may refuse to turn them off at all: then hugePagesStayOn.
int statusWithHugePagesOff(const std::function<int()>& body) {
#if DISKCOMPACT_HAVE_THP_DISABLE
    const pid_t child = fork();
    if (child == 0) {
        _exit(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0 ? hugePagesStayOn : body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#else
    (void)body;
    return hugePagesStayOn;
#endif
}

TEST(SplicedLayout, IsNotOfferedHugePagesTurnedOffForTheProcess) {
    if (!hugePagesOffered()) {
        GTEST_SKIP() << "no huge pages offered here to begin with";
    }
    const int status = statusWithHugePagesOff([] { return hugePagesOffered() ? 1 : 0; });
    if (status == hugePagesStayOn) {
        GTEST_SKIP() << "huge pages cannot be turned off for this process here";
    }
    EXPECT_EQ(status, 0);
}

// What went wrong in the child, as its exit status.
enum PlainRingFault {
    noFault,
    splicerWithoutWorkers,  // the line should have been copied: fewer than two workers
    noSplicerWithWorkers,   // the ring should have been had
    workersLost,            // fewer workers than asked for
    notTheLine,             // a spliced page written again, or parts out of order
};

// Two lines of about 6 MB, several slots of the ring, into a pipe passed on
// into a second one whose reader waits: the pages of the first parts are
// still there when later parts, and the second line, are rendered into the
// same slots.
int spliceFromPlainPages() {
    std::string map;
    for (int i = 0; i < 200000; ++i) {
        map += static_cast<char>('1' + i % 9);
        map += static_cast<char>('0' + i % 7);
    }
    const DiskLayout whole = layOutMap(parseDiskMap(map));
    const LayoutSource layout{whole.diskMap, static_cast<std::size_t>(whole.cellCount)};
    const std::vector<LayoutPart> parts = splicedLayoutParts(layout);
    const std::string line = formatCellList(layOutDisk(parseDiskMap(map)).blocks);
    for (const unsigned workers : {0U, 1U}) {
        if (startLayoutSplicer(layout, parts, workers) != nullptr) {
            return splicerWithoutWorkers;
        }
    }
    const SlowReading waiting{std::chrono::milliseconds(100), 1 << 20,
                              std::chrono::microseconds(500)};
    for (const unsigned workers : {2U, 3U}) {
        const LayoutSplicerHandle splicer = startLayoutSplicer(layout, parts, workers);
        if (splicer == nullptr) {
            return noSplicerWithWorkers;
        }
        if (splicerWorkers(*splicer) != workers) {
            return workersLost;
        }
        PipeCapture capture = captureThroughRelay(1 << 20, waiting);
        OutputSink sink = makeOutputSink(capture.writeEnd, {}, 1 << 20);
        const bool written =
            spliceLayout(sink, *splicer) && spliceLayout(sink, *splicer) && flush(sink);
        if (!written || finishCapture(capture) != line + line) {
            return notTheLine;
        }
    }
    return noFault;
}

TEST(SplicedLayout, WithHugePagesOffSplicesFromPlainPagesWhereWorkersRender) {
    const int status = statusWithHugePagesOff(spliceFromPlainPages);
    if (status == hugePagesStayOn) {
        GTEST_SKIP() << "huge pages cannot be turned off for this process here";
    }
    EXPECT_EQ(status, noFault);
}

}  // namespace

}  // namespace diskcompact
