#pragma once

// Writes a finished picture as a PNG to standard output or to a file named
// on the command line, and says what failed and why when it could not.

#include "drawing.hpp"
#include "output_file.hpp"
#include "png_file.hpp"

#include <cstdio>
#include <span>
#include <string>

struct WriteFailure {
    bool failed = false;
    std::string what;  // the file's name, or "write error" for standard output
    std::string reason;
};

WriteFailure writePictureToStandardOutput(const Picture& picture, std::span<const PngText> texts);

// Through output_file's rules: a temporary file renamed into place, or the
// special file written directly. May throw std::bad_alloc, and leaves no
// temporary file behind when it does.
WriteFailure writePictureToFile(const std::string& name, const Picture& picture,
                                std::span<const PngText> texts);

// A file written as it is made (an animation): opened here, written to
// file, then committed, by the same rules.
struct StreamedOutput {
    std::string name;  // empty for standard output
    OutputTarget target;
    OutputFile output;
    std::FILE* file = nullptr;
};

WriteFailure openStreamedOutput(const std::string& name, StreamedOutput& streamed);

// After the file is written whole; writeError is the errno of a failed
// write, or 0.
WriteFailure commitStreamedOutput(StreamedOutput& streamed, int writeError);
