#pragma once

// The test program's own operator new and delete, which count the bytes
// held and can be told to fail: for measuring a peak of heap memory exactly,
// whatever the allocator or sanitizer beneath, and for running code out of
// memory at every allocation in turn.

#include <cstddef>
#include <cstdint>

namespace diskcompact {

std::size_t heldBytes();
std::size_t peakHeldBytes();
void resetPeakHeldBytes();  // to what is held now

// The next `allowed` allocations succeed and every one after throws
// std::bad_alloc; a negative count lets all succeed again.
void failAllocationsAfter(std::int64_t allowed);
bool anAllocationFailed();  // since the last failAllocationsAfter

}  // namespace diskcompact
