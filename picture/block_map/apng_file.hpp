#pragma once

// Lays an animation out as an APNG file: an 8-bit RGB PNG whose image is
// the first frame, so that a viewer without animation shows that, with the
// animation's chunks (acTL, fcTL, fdAT) written as plain chunks, each with
// its sequence number and checksum.

#include "block_frames.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AnimationText {
    std::string key;  // 1 to 79 Latin-1 characters
    std::string value;
};

// Every frame after the first lasts 1 / fps seconds but the last, which is
// held for holdSeconds; the animation plays forever.
std::vector<std::uint8_t> apngBytes(const Animation& animation,
                                    std::span<const AnimationText> texts);
