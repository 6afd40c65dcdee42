// The floor for any writer into a pipe whose reader copies what it reads:
// hands the pipe references to the same unchanging 64 KiB by vmsplice,
// again and again, until BYTES bytes are out, so that the reader's one copy
// is all the work left. Its pipe is enlarged to 1 MiB; it prints nothing
// else.
//
// The same under thp_off and not, with pages that huge pages change:
// --huge hands over the same unchanging 2 MiB, asked to be a huge page, 64
// KiB at a time, as kept text is handed over again and again; --fresh
// hands over fresh pages, as a writer must that never writes a page again
// once handed over: a ring of 2 MiB slots, asked to be huge pages, each
// emptied and faulted in (zeroed, nothing else written) before it goes, by
// THREADS threads of their own ahead of the one that splices, or by that
// one where THREADS is 0. Nothing is rendered: what is left is what pages
// cost, plain against huge, that no writer can avoid.
//
//   floor_writer [--huge | --fresh THREADS] BYTES | reader

#include "diskcompact_config.hpp"
#include "retry.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace diskcompact {

namespace {

constexpr std::size_t blockSize = std::size_t{64} << 10;

// Written once, before any of it is handed over, and never again.
alignas(4096) char block[blockSize];

bool handOver(const char* data, std::size_t size) {
    while (size > 0) {
        iovec piece{const_cast<char*>(data), size};
        const ssize_t handed =
            retryInterrupted([&] { return vmsplice(STDOUT_FILENO, &piece, 1, 0); });
        if (handed <= 0) {
            std::perror("floor_writer: vmsplice (stdout must be a pipe)");
            return false;
        }
        data += handed;
        size -= static_cast<std::size_t>(handed);
    }
    return true;
}

int sameBlock(unsigned long long left) {
    std::memset(block, '7', sizeof block);
    while (left > 0) {
        const std::size_t size = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
        if (!handOver(block, size)) {
            return 1;
        }
        left -= size;
    }
    return 0;
}

constexpr std::size_t slotSize = std::size_t{2} << 20;

// A slot's bytes aligned to a huge page, asked to be one; nullptr where
// they cannot be had.
char* hugePageSlots(std::size_t slots) {
    const std::size_t size = slots * slotSize;
    void* const mapped =
        mmap(nullptr, size + slotSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        std::perror("floor_writer: mmap");
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    char* const slots0 = static_cast<char*>(mapped) + (slotSize - start % slotSize) % slotSize;
#if DISKCOMPACT_HAVE_HUGE_PAGES
    madvise(slots0, size, MADV_HUGEPAGE);  // refused: plain pages
#endif
    return slots0;
}

// The same unchanging 2 MiB, a huge page where offered, handed over 64 KiB
// at a time: what referencing kept pages costs, plain against huge.
int sameHugePage(unsigned long long left) {
    char* const slot = hugePageSlots(1);
    if (slot == nullptr) {
        return 1;
    }
    std::memset(slot, '7', slotSize);
    std::size_t at = 0;
    while (left > 0) {
        const std::size_t size = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
        if (!handOver(slot + at, size)) {
            return 1;
        }
        at = (at + blockSize) % slotSize;
        left -= size;
    }
    return 0;
}

// A slot is faulted in (ready) before it is handed over, and emptied again
// only once it has been.
struct FreshRing {
    char* data = nullptr;
    std::size_t slots = 0;
    std::size_t parts = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> ready;
    std::size_t nextToFault = 0;
    std::size_t handedOver = 0;
};

void faultSlot(FreshRing& ring, std::size_t part) {
    char* const slot = ring.data + part % ring.slots * slotSize;
    madvise(slot, slotSize, MADV_DONTNEED);
#if DISKCOMPACT_HAVE_POPULATE
    if (madvise(slot, slotSize, MADV_POPULATE_WRITE) == 0) {
        return;
    }
#endif
    for (std::size_t at = 0; at < slotSize; at += 4096) {
        slot[at] = 0;
    }
}

void faultAhead(FreshRing& ring) {
    std::unique_lock lock(ring.mutex);
    for (;;) {
        ring.changed.wait(lock, [&] {
            return ring.nextToFault == ring.parts ||
                   ring.nextToFault < ring.handedOver + ring.slots;
        });
        if (ring.nextToFault == ring.parts) {
            return;
        }
        const std::size_t part = ring.nextToFault++;
        lock.unlock();
        faultSlot(ring, part);
        lock.lock();
        ring.ready[part] = true;
        ring.changed.notify_all();
    }
}

int freshPages(unsigned threads, unsigned long long bytes) {
    FreshRing ring;
    ring.slots = std::max(2 * threads, 1U);
    ring.parts = static_cast<std::size_t>((bytes + slotSize - 1) / slotSize);
    ring.ready.assign(ring.parts, false);
    ring.data = hugePageSlots(ring.slots);
    if (ring.data == nullptr) {
        return 1;
    }
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back(faultAhead, std::ref(ring));
    }
    int status = 0;
    for (std::size_t part = 0; part < ring.parts && status == 0; ++part) {
        if (threads == 0) {
            faultSlot(ring, part);
        } else {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.ready[part]; });
        }
        const unsigned long long left = bytes - part * slotSize;
        const std::size_t size = left < slotSize ? static_cast<std::size_t>(left) : slotSize;
        if (!handOver(ring.data + part % ring.slots * slotSize, size)) {
            status = 1;
        }
        {
            const std::lock_guard lock(ring.mutex);
            ring.handedOver = status == 0 ? part + 1 : ring.parts;
            if (status != 0) {
                ring.nextToFault = ring.parts;
            }
        }
        ring.changed.notify_all();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return status;
}

}  // namespace

int runProgram(int argc, char** argv) {
    const std::string_view mode = argc > 2 ? argv[1] : "";
    if (!(argc == 2 || (argc == 3 && mode == "--huge") || (argc == 4 && mode == "--fresh"))) {
        std::fputs("usage: floor_writer [--huge | --fresh THREADS] BYTES\n", stderr);
        return 2;
    }
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    const unsigned long long bytes = std::strtoull(argv[argc - 1], nullptr, 10);
    if (mode == "--huge") {
        return sameHugePage(bytes);
    }
    if (mode == "--fresh") {
        return freshPages(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), bytes);
    }
    return sameBlock(bytes);
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
