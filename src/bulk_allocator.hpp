#pragma once

// An allocator for the program's large arrays (the map, the cells, the gap
// table and the printed text): they are written from front to back right
// after allocation, so their elements are left uninitialised instead of
// being zeroed first. Large ones are mapped directly, so that pages never
// written are never touched.
//
// They are deliberately not asked for transparent huge pages: on the
// virtual machines this was measured on, a fresh huge page costs more to
// fault in than its 512 small pages, unless another process has just
// freed one.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>
#include <utility>

#include <sys/mman.h>

inline constexpr std::size_t directMapSize = std::size_t{1} << 20;
inline constexpr std::size_t pageSize = 4096;

inline std::size_t mappedSize(std::size_t bytes) { return (bytes + pageSize - 1) / pageSize * pageSize; }

template <typename T>
struct BulkAllocator {
    using value_type = T;

    BulkAllocator() = default;
    template <typename U>
    explicit BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < directMapSize) {
            return std::allocator<T>{}.allocate(count);
        }
        void* const memory = mmap(nullptr, mappedSize(bytes), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < directMapSize) {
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
