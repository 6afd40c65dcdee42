// How many processors this process may run on.

#include "processors.hpp"

#include "diskcompact_config.hpp"

#include <thread>

#if DISKCOMPACT_HAVE_AFFINITY
#include <sched.h>
#endif

namespace diskcompact {

unsigned usableProcessors() {
#if DISKCOMPACT_HAVE_AFFINITY
    // A task pinned to fewer processors than the machine has (taskset, a
    // container's cpuset) must not start threads for the ones it may not use.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
#endif
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? processors : 1;
}

}  // namespace diskcompact
