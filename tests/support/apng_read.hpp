#pragma once

// Reads an APNG file the plain way, from the chunk layout and zlib alone,
// independent of the writer: checks every chunk's checksum and the
// sequence numbers, and composites every frame into a whole image.

#include "colour_map.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

struct FrameImage {
    std::int64_t x = 0;  // the rectangle the frame replaced
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t delayNumerator = 0;
    std::uint32_t delayDenominator = 0;
    std::vector<std::uint8_t> rgb;  // the whole image after it, three bytes a pixel
};

struct DecodedApng {
    std::string error;  // empty when the file reads
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t plays = 0;
    std::map<std::string, std::string> texts;
    std::vector<FrameImage> frames;
};

DecodedApng readApng(std::string_view bytes);

}  // namespace diskcompact::picture
