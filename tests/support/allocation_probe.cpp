// The test program's counting and failing operator new and delete.

#include "allocation_probe.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace diskcompact {

namespace {

// Backs the global operators with malloc and keeps the totals the probe reports. Each block
// carries its requested size in front of the pointer handed out, so that release can subtract what
// allocate added, whichever form of delete is called. The totals are atomic because threads may
// allocate at once.
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::int64_t> allowedLeft{-1};
std::atomic<bool> failed{false};

// Each block starts with its size, in a header that keeps the alignment
// operator new promises.
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    if (allowedLeft.load() >= 0 && allowedLeft.fetch_sub(1) <= 0) {
        // Set before the throw, so the failure still shows when a caller swallows the exception or
        // nothrow new turns it into null.
        failed = true;
        throw std::bad_alloc();
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    // The sum comes from the addition itself, not a second read, so another thread's change cannot
    // hide this total from the peak. With 100 held and a peak of 120, adding 50 raises the peak to
    // 150.
    const std::size_t now = held += size;
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, and the loop ends once another thread has stored a peak at
    // least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return block + header;
}

void release(void* pointer) {
    // Deleting null must do nothing; there is no header in front of it.
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - header;
    held -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

std::size_t heldBytes() { return held.load(); }
std::size_t peakHeldBytes() { return peak.load(); }
void resetPeakHeldBytes() { peak = held.load(); }

void failAllocationsAfter(std::int64_t allowed) {
    // Cleared before the new count is set, so a failure under that count is not wiped out.
    failed = false;
    allowedLeft = allowed;
}

bool anAllocationFailed() { return failed.load(); }

}  // namespace diskcompact

// The replacements themselves must be global.
void* operator new(std::size_t size) { return diskcompact::allocate(size); }
void* operator new[](std::size_t size) { return diskcompact::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program.
    try {
        return diskcompact::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* pointer) noexcept { diskcompact::release(pointer); }
void operator delete[](void* pointer) noexcept { diskcompact::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { diskcompact::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { diskcompact::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    diskcompact::release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    diskcompact::release(pointer);
}
