#pragma once

// The printed line of the layout, rendered straight from the disk map into
// the output buffer a part at a time and handed over while still in the
// cache. Until the first file moves every line is this one, and no cell
// list is kept for it.

#include "output_sink.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

// The map a layout was made from, which its text is rendered from.
struct LayoutSource {
    std::span<const std::int8_t> diskMap;
    std::size_t cells = 0;
};

// The most bytes one rendered part may take past the part size.
std::size_t layoutRenderSlack();

// Prints the layout's line, parts of about partSize bytes at a time.
[[nodiscard]] bool streamLayout(OutputSink& sink, const LayoutSource& layout, std::size_t partSize);
