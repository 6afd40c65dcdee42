#pragma once

// The block map's animation of a map's compaction, straight from the map:
// the moves come from the program's own compaction (nextMove); a first
// pass counts them, which gives the frames to show, and a second replays
// them. Memory follows the map and the blocks, never the cells.

#include "block_frames.hpp"
#include "block_grid.hpp"
#include "disk_layout.hpp"

#include <cstdint>
#include <optional>

// What an animation's text says of the compaction it shows.
struct AnimatedCompaction {
    Animation animation;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = -1;  // -1 when no cell holds a file
    std::int64_t halfMoves = 0;
};

// The layout has cells and may be animated again: every pass starts from
// the map. Nothing when not one block fits the frame. Throws
// std::bad_alloc when the frames cannot be had.
std::optional<AnimatedCompaction> animateMap(DiskLayout& layout, const AnimationOptions& options);
