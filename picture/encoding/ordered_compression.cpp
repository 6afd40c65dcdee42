// How many threads compress a file's pieces.

#include "ordered_compression.hpp"

#include "processors.hpp"

#include <algorithm>

namespace diskcompact::picture {

namespace {

// Past eight, the pieces come faster than they are made.
constexpr std::size_t mostThreads = 8;

}  // namespace

std::size_t compressionThreads() { return std::min<std::size_t>(usableProcessors(), mostThreads); }

}  // namespace diskcompact::picture
