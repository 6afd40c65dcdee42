#pragma once

// Writes the viewer: one self-contained HTML page that replays a
// compaction in the browser. It holds the page's own HTML, CSS and
// JavaScript (picture/viewer/page, built in), the layout and the moves
// (page_data), what the page needs to draw exactly as the block map does,
// and the time-space picture as an inline PNG. Nothing in it is fetched.

#include "deflate_streams.hpp"  // Compression
#include "format_file.hpp"
#include "move_source.hpp"
#include "page_data.hpp"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace diskcompact::picture {

// The block map's grid: with all three 0 the window chooses it; otherwise
// the sides given, and the block size when it is not 0, rule.
struct ViewerGrid {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t block = 0;
};

// The largest canvas that Chromium, Firefox and Safari all draw: 32767
// pixels a side and 268,435,456 (16384 x 16384) in all. Beyond either a
// canvas stays blank or cannot be had, and the page's block map is one
// canvas of the grid's frame.
inline constexpr std::int64_t maxCanvasSide = 32767;
inline constexpr std::int64_t maxCanvasPixels = std::int64_t{1} << 28;

// The time-space picture's bounds on the page: small enough to keep a
// small map's page small, large enough to click a move in.
inline constexpr std::int64_t overviewWidth = 1024;
inline constexpr std::int64_t overviewHeight = 512;

// Writes the whole page of the source, whose layout has a shortest map,
// to out; errno of the failed write, or 0. Throws std::bad_alloc, before
// any of the page is written, when its moves or its overview cannot be had.
[[nodiscard]] int writePage(std::FILE* out, const MoveSource& source, const ViewerGrid& grid,
                            const std::string& software,
                            Compression compression = Compression::zlib);

// The HTML format's entry: checks that the page can hold the source, and
// that a trace is a compaction's, then writes the page into the file.
[[nodiscard]] Failure writeViewerPage(const MoveSource& source, const FormatFile& file,
                                      const ViewerGrid& grid, Compression compression);

}  // namespace diskcompact::picture
