#pragma once

// Masks of processors for the tests that run a thread on only some.

#include "diskcompact_config.hpp"

#if DISKCOMPACT_HAVE_AFFINITY
#include <sched.h>

namespace diskcompact {

// The first `count` processors of `allowed`.
inline cpu_set_t firstProcessors(const cpu_set_t& allowed, int count) {
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
        }
    }
    return chosen;
}

}  // namespace diskcompact
#endif
