#pragma once

// How many processors this process may run on: the programs size their
// threads by it.

namespace diskcompact {

// The processors in this process's affinity mask where the system says,
// or else the processors the system has; at least 1.
unsigned usableProcessors();

}  // namespace diskcompact
