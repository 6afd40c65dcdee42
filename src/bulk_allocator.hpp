#pragma once

// An allocator for the program's few large arrays (the cells and their
// printed text): they are written once from front to back right after
// allocation, so their elements are left uninitialised, and large ones are
// placed on transparent huge pages where the system offers them, which
// spares a page fault for every 4 KiB touched.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>
#include <utility>

#include <sys/mman.h>

inline constexpr std::size_t hugePageSize = std::size_t{2} << 20;

inline std::size_t mappedSize(std::size_t bytes) {
    return (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
}

template <typename T>
struct BulkAllocator {
    using value_type = T;

    BulkAllocator() = default;
    template <typename U>
    explicit BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < hugePageSize) {
            return std::allocator<T>{}.allocate(count);
        }
        void* const memory = mmap(nullptr, mappedSize(bytes), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        madvise(memory, mappedSize(bytes), MADV_HUGEPAGE);  // a hint; refusal is harmless
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < hugePageSize) {
            std::allocator<T>{}.deallocate(memory, count);
            return;
        }
        munmap(memory, mappedSize(bytes));
    }

    template <typename U>
    void construct(U* element) noexcept {
        ::new (static_cast<void*>(element)) U;
    }

    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const BulkAllocator&, const BulkAllocator&) { return true; }
};

template <typename T>
using BulkVector = std::vector<T, BulkAllocator<T>>;
