#pragma once

// The printed text of the layout, rendered straight from the disk map: into
// the output buffer a part at a time and handed over while still in the
// cache, for as long as no file has moved and every line is this one; and
// once, whole, when the first file moves and the text starts being kept.

#include "disk_layout.hpp"
#include "output_sink.hpp"
#include "page_block.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace diskcompact {

// The map a layout was made from, which its text is rendered from.
struct LayoutSource {
    std::span<const std::int8_t> diskMap;
    std::size_t cells = 0;
};

// The length of the text of the layout's highest file ID: no cell's text is
// longer.
std::size_t longestIDLength(const LayoutSource& layout);

// The most bytes one rendered part may take past the part size.
std::size_t layoutRenderSlack();

struct RenderedLayout {
    PageBlock pages;
    std::size_t size = 0;
    std::size_t longestID = 0;  // longestIDLength of its layout
};

// The layout's whole text, "[" to "]\n", in fresh pages with room to grow,
// with the offset of every marksEvery-th cell's text in marks.
RenderedLayout renderLayoutText(const LayoutSource& layout, std::size_t marksEvery,
                                std::vector<std::size_t>& marks);

// Prints the layout's line, parts of about partSize bytes at a time.
[[nodiscard]] bool streamLayout(OutputSink& sink, const LayoutSource& layout, std::size_t partSize);

// A run of whole map entries, starting at a file's, and the bytes of the
// line's text they make (before its "[" or "]\n").
struct LayoutPart {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t bytes = 0;
};

// The layout's entries cut into parts that follow each other, each of at
// most partBytes bytes of text, unless a single file and its gap take more.
// A layout of no entries is one empty part.
std::vector<LayoutPart> layoutParts(const LayoutSource& layout, std::size_t partBytes);

// Writes the part's text at out, which has room for part.bytes and
// layoutRenderSlack() more, with "[" in place of the line's first blank;
// returns its end. Parts may be rendered in any order, at once.
char* renderLayoutPart(char* out, const LayoutSource& layout, const LayoutPart& part);

}  // namespace diskcompact
