#pragma once

// A picture held whole, written to a named file through the output file's
// rules, for the tests of those rules.

#include "failure.hpp"
#include "png_file.hpp"

#include <span>
#include <string>

namespace diskcompact::picture {

// May throw std::bad_alloc, and leaves no temporary file behind when it does.
[[nodiscard]] Failure writePictureToFile(const std::string& name, const Picture& picture,
                                         std::span<const PngText> texts);

}  // namespace diskcompact::picture
