#pragma once

// Decodes an 8-bit RGB PNG with libpng, for checking the pixels and text
// chunks that diskcompact-picture wrote.

#include "colour_map.hpp"
#include "drawing.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace diskcompact::picture {

struct DecodedPng {
    bool ok = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> rgb;
    std::map<std::string, std::string> texts;

    Rgb pixel(std::int64_t column, std::int64_t row) const {
        const auto at = static_cast<std::size_t>(3 * (row * width + column));
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

DecodedPng readPng(const std::filesystem::path& path);

// The picture as writePng writes it and libpng reads it back.
DecodedPng readPicture(const Picture& picture);

// How far apart two colours are: the sum of their channels' differences.
int distance(Rgb a, Rgb b);

}  // namespace diskcompact::picture
