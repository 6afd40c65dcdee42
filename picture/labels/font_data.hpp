#pragma once

// The font the labels are drawn in (DejaVu Sans), built into the program.

#include <span>

namespace diskcompact::picture {

extern const std::span<const unsigned char> fontData;

}  // namespace diskcompact::picture
