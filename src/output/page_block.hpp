#pragma once

// Memory in whole pages of its own, from mmap. The output path hands such
// pages to a pipe by reference, and a page so handed over is never written
// again: it is given back to the system (munmap), or its range is emptied
// (discardPages) so that the next write to it gets a fresh zeroed page while
// the pipe keeps the old one.

#include <cstddef>

namespace diskcompact {

struct PageBlock {
    char* data = nullptr;
    std::size_t size = 0;  // a whole number of pages

    PageBlock() = default;
    explicit PageBlock(std::size_t bytes);  // rounded up to pages; throws std::bad_alloc
    ~PageBlock();
    PageBlock(PageBlock&& other) noexcept;
    PageBlock& operator=(PageBlock&& other) noexcept;
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;
};

std::size_t pageSize();
std::size_t roundUpToPage(std::size_t bytes);

// Drops the pages of the block's bytes [from, from + bytes), widened to
// whole pages: the next write there gets a fresh page, while whatever still
// holds an old one keeps it. Where the system refuses, fresh pages are
// mapped in their place; throws std::bad_alloc when that fails too.
void discardPages(PageBlock& block, std::size_t from, std::size_t bytes);
// The same for the block's first `bytes` bytes.
void discardPages(PageBlock& block, std::size_t bytes);

// Faults in the pages of the block's bytes [from, from + bytes), widened
// to whole pages, in one call where the system can: plain pages written
// one at a time cost a fault each. Elsewhere, or where refused, they fault
// in as they are written.
void populatePages(PageBlock& block, std::size_t from, std::size_t bytes);

// Fresh memory costs a fault and a zeroing a page. A huge page costs one
// fault for hugePageSize bytes, and zeroing it takes one pass.
inline constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Whether the system backs this process's memory by huge pages where it is
// asked to: offered system-wide, and not turned off for the process.
bool hugePagesOffered();

// `count` huge pages' bytes aligned to hugePageSize; throws std::bad_alloc.
PageBlock alignedHugePages(std::size_t count);

// Asks for the block to be backed by huge pages; false where refused.
[[nodiscard]] bool adviseHugePages(PageBlock& block);

// alignedHugePages asked to be huge pages, or plain ones where refused.
PageBlock hugePageBlock(std::size_t count);

}  // namespace diskcompact
