#pragma once

// The APNG format: the block map's animation of a compaction, half move by
// half move, from its source of moves; a map and the trace printed from it
// make the same file. Memory follows the blocks, never the cells.

#include "block_frames.hpp"
#include "block_grid.hpp"
#include "format_file.hpp"
#include "move_source.hpp"

#include <cstdio>
#include <optional>
#include <span>

namespace diskcompact::picture {

// What the animation of the source will show; nothing when not one block
// fits the frame. Counts a trace's half moves.
std::optional<CompactionSummary> summarize(MoveSource& source, const AnimationOptions& options);

// Writes the animation to out; errno of a failed write, or 0. Throws
// std::bad_alloc when the frames cannot be had.
[[nodiscard]] int animate(const MoveSource& source, const CompactionSummary& summary,
                          const AnimationOptions& options, std::span<const PngText> texts,
                          std::FILE* out, Compression compression = Compression::zlib);

// The format's entry: the animation of the source, which has cells, into
// the file, with its texts.
[[nodiscard]] Failure writeAnimation(MoveSource& source, const FormatFile& file,
                                     const AnimationOptions& options, Compression compression);

}  // namespace diskcompact::picture
