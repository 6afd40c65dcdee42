// The spliced layout's worker threads: as many as the processors this
// process may run on allow, and none where huge pages are off for it.

#include "spliced_layout.hpp"
#include "diskcompact_config.hpp"
#include "page_block.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#if DISKCOMPACT_HAVE_THP_DISABLE
#include <sys/prctl.h>
#endif

namespace diskcompact {

namespace {

#if DISKCOMPACT_HAVE_AFFINITY
// The first `count` processors of `allowed`.
cpu_set_t firstProcessors(const cpu_set_t& allowed, int count) {
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
        }
    }
    return chosen;
}
#endif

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

TEST(SplicedLayout, IsNotOfferedHugePagesTurnedOffForTheProcess) {
#if DISKCOMPACT_HAVE_THP_DISABLE
    if (!hugePagesOffered()) {
        GTEST_SKIP() << "no huge pages offered here to begin with";
    }
    // In a child of its own, since it cannot be turned on again. An emulator
    // (qemu-user) may refuse to turn them off at all: then there is nothing
    // to check.
    constexpr int refused = 77;
    const pid_t child = fork();
    if (child == 0) {
        if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
            _exit(refused);
        }
        _exit(hugePagesOffered() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == refused) {
        GTEST_SKIP() << "huge pages cannot be turned off for this process here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
#else
    GTEST_SKIP() << "huge pages cannot be turned off for a process here";
#endif
}

}  // namespace

}  // namespace diskcompact
