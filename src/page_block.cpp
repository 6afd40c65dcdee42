/*
 * Maps private anonymous memory in whole pages, owned by a block that unmaps it when destroyed or
 * assigned over. Moving empties the source, so the pages are unmapped once. Memory can also go
 * back while the block lives: discardPages rounds its range outwards, releasePages inwards.
 */
#include "page_block.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundUpToPage(std::size_t bytes) {
    const std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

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

PageBlock::PageBlock(PageBlock&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
    if (this != &other) {
        if (data != nullptr) {
            munmap(data, size);
        }
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

void discardPages(PageBlock& block, std::size_t bytes) {
    const std::size_t length = std::min(roundUpToPage(bytes), block.size);
    if (length != 0 && madvise(block.data, length, MADV_DONTNEED) != 0) {
        // This replaces the whole mapping, so pointers into the block are no longer valid.
        block = PageBlock(block.size);  // fresh pages all the same
    }
}

// Only pages wholly inside [from, to) are dropped, so neighbouring bytes survive. With 4096-byte
// pages, 5000 to 13000 drops just 8192 to 12288.
void releasePages(PageBlock& block, std::size_t from, std::size_t to) {
    const std::size_t begin = roundUpToPage(from);
    const std::size_t end = std::min(to, block.size) / pageSize() * pageSize();
    if (end > begin) {
        madvise(block.data + begin, end - begin, MADV_DONTNEED);
    }
}
