#pragma once

// An allocator for the large arrays of both programs (the map, the cells,
// the gap table, the printed text, a picture's rows as they are compressed).
// They are written from front to back right after they are sized, so their
// elements are left uninitialised instead of being zeroed first: on a large
// map that saves a pass over memory, and the pages of a text sized for the
// worst case that are never written are never touched.

#include <memory>
#include <utility>
#include <vector>

namespace diskcompact {

template <typename T>
struct BulkAllocator : std::allocator<T> {
    using value_type = T;

    template <typename U>
    struct rebind {
        using other = BulkAllocator<U>;
    };

    BulkAllocator() = default;
    template <typename U>
    explicit BulkAllocator(const BulkAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* element) noexcept {
        ::new (static_cast<void*>(element)) U;
    }

    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

}  // namespace diskcompact
