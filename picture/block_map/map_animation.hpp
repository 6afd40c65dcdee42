#pragma once

// The block map's animation of a map's compaction, straight from the map:
// the moves come from the program's own compaction (nextMove); a first
// pass counts them, which gives the frames to show, and a second replays
// them. Memory follows the map and the blocks, never the cells.

#include "apng_file.hpp"
#include "block_frames.hpp"
#include "block_grid.hpp"
#include "disk_layout.hpp"

#include <cstdio>
#include <optional>
#include <span>

namespace diskcompact::picture {

// The counting pass, for a layout with cells. Nothing when not one block
// fits the frame.
std::optional<CompactionSummary> summarizeMap(DiskLayout& layout, const AnimationOptions& options);

// Writes the animation to out; errno of a failed write, or 0. The layout
// may be animated again: every pass starts from the map. Throws
// std::bad_alloc when the frames cannot be had.
[[nodiscard]] int animateMap(DiskLayout& layout, const CompactionSummary& summary,
                             const AnimationOptions& options, std::span<const AnimationText> texts,
                             std::FILE* out, Compression compression = Compression::zlib);

}  // namespace diskcompact::picture
