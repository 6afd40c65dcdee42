// Memory in whole pages of its own, from mmap, and the ways to let pages go.

#include "page_block.hpp"

#include "diskcompact_config.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include <sys/mman.h>
#if DISKCOMPACT_HAVE_THP_DISABLE
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace diskcompact {

std::size_t pageSize() {
    // Asked of the system once and kept, as the size cannot change while the program runs.
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundUpToPage(std::size_t bytes) {
    const std::size_t page = pageSize();
    // With 4096-byte pages 1 becomes 4096, while 0 and 4096 stay as they are.
    return (bytes + page - 1) / page * page;
}

// Zero bytes still get one page, because mmap refuses an empty length.
PageBlock::PageBlock(std::size_t bytes) : size(roundUpToPage(bytes == 0 ? 1 : bytes)) {
    void* const pages =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data = static_cast<char*>(pages);
}

PageBlock::~PageBlock() {
    if (data != nullptr) {
        munmap(data, size);
    }
}

// The source is left null and empty, so that only one block ever unmaps the pages.
PageBlock::PageBlock(PageBlock&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
    // Without this test a block moved to itself would unmap its own pages and keep the pointer.
    if (this != &other) {
        if (data != nullptr) {
            munmap(data, size);
        }
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

void discardPages(PageBlock& block, std::size_t bytes) { discardPages(block, 0, bytes); }

// Everything in the first and last page is lost, including bytes outside the range, so the caller
// must need nothing else there.
void discardPages(PageBlock& block, std::size_t from, std::size_t bytes) {
    const std::size_t begin = from / pageSize() * pageSize();
    const std::size_t end = std::min(roundUpToPage(from + bytes), block.size);
    if (end <= begin || madvise(block.data + begin, end - begin, MADV_DONTNEED) == 0) {
        return;
    }
    // Fresh pages all the same, mapped over the old ones.
    void* const pages = mmap(block.data + begin, end - begin, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
}

void populatePages(PageBlock& block, std::size_t from, std::size_t bytes) {
#if DISKCOMPACT_HAVE_POPULATE
    // Widening is harmless here: populating a page that is already in use leaves its contents
    // alone.
    const std::size_t begin = from / pageSize() * pageSize();
    const std::size_t end = std::min(roundUpToPage(from + bytes), block.size);
    if (end > begin) {
        madvise(block.data + begin, end - begin, MADV_POPULATE_WRITE);  // advice: refused, faults
    }
#else
    (void)block;
    (void)from;
    (void)bytes;
#endif
}

bool hugePagesOffered() {
    if (!DISKCOMPACT_HAVE_HUGE_PAGES) {
        return false;
    }
#if DISKCOMPACT_HAVE_THP_DISABLE
    // Turned off for this process (and those it started), whatever the
    // system offers.
    if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1) {
        return false;
    }
#endif
    // "always madvise [never]": the choice in brackets.
    static const bool offered = [] {
        // Read once per process, unlike the prctl setting above, which is asked on each call. If
        // the file cannot be read, text stays empty and the answer is no.
        std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string text;
        std::getline(setting, text);
        return text.find("[always]") != std::string::npos ||
               text.find("[madvise]") != std::string::npos;
    }();
    return offered;
}

PageBlock alignedHugePages(std::size_t count) {
    // Mapped with room to align, and the parts outside given back.
    const std::size_t size = count * hugePageSize;
    // One huge page more than needed leaves an aligned start somewhere inside. For count 1, 4 MiB
    // are mapped; if they start 0.5 MiB past a boundary, 1.5 MiB go back in front and 0.5 MiB
    // behind.
    PageBlock mapped(size + hugePageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(mapped.data);
    // The outer remainder turns a full huge page into 0 when the start is already aligned.
    const std::size_t before = (hugePageSize - start % hugePageSize) % hugePageSize;
    const std::size_t after = mapped.size - before - size;
    char* const aligned = mapped.data + before;
    if (before > 0) {
        munmap(mapped.data, before);
    }
    if (after > 0) {
        munmap(aligned + size, after);
    }
    // Ownership passes to the new block; otherwise mapped's destructor would unmap the part that
    // is returned.
    mapped.data = nullptr;
    mapped.size = 0;
    PageBlock block;
    block.data = aligned;
    block.size = size;
    return block;
}

bool adviseHugePages(PageBlock& block) {
#if DISKCOMPACT_HAVE_HUGE_PAGES
    return madvise(block.data, block.size, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    return false;
#endif
}

PageBlock hugePageBlock(std::size_t count) {
    PageBlock block = alignedHugePages(count);
    // Refused, it is plain pages, which serve all the same.
    [[maybe_unused]] const bool advised = adviseHugePages(block);
    return block;
}

}  // namespace diskcompact
