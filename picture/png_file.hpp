#pragma once

// Writes a picture as an 8-bit RGB PNG with text chunks, through libpng.
// libpng reports errors by longjmp; that is kept inside png_file.cpp, in a
// frame that holds nothing to destroy, and comes out as a return value.

#include "drawing.hpp"

#include <cstdio>
#include <span>
#include <string>

struct PngText {
    std::string key;
    std::string value;
};

struct PngResult {
    bool written = false;
    int error = 0;        // errno of a failed write, 0 when libpng itself failed
    std::string message;  // libpng's words when error is 0
};

// Writes to out and flushes it; out stays open.
PngResult writePng(std::FILE* out, const Picture& picture, std::span<const PngText> texts);
