#pragma once

// Reads an APNG file the plain way, from the chunk layout and zlib alone,
// independent of the writer: checks every chunk's checksum and the
// sequence numbers, and composites every frame into a whole image, in
// place of what was there or over it, where a pixel of the tRNS key colour
// is transparent and one drawn over the image leaves it as it was.

#include "colour_map.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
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
    bool over = false;              // APNG_BLEND_OP_OVER rather than _SOURCE
    std::vector<std::uint8_t> rgb;  // the whole image after it, three bytes a pixel
    std::int64_t transparent = 0;   // pixels of it no frame has made opaque
};

struct DecodedApng {
    std::string error;  // empty when the file reads
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t plays = 0;
    std::optional<std::array<std::uint8_t, 3>> key;  // the tRNS colour
    std::map<std::string, std::string> texts;
    std::vector<FrameImage> frames;
};

DecodedApng readApng(std::string_view bytes);

}  // namespace diskcompact::picture
