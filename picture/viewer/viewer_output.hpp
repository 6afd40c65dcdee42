#pragma once

// Writes the viewer page to the output prepared for it (write_picture's
// prepareOutput), by output_file's rules, and says what failed and why
// when it could not.

#include "viewer_page.hpp"
#include "write_picture.hpp"

#include <string>

// Opens an output that opens late, writes the page and puts the file in
// place. May throw std::bad_alloc, and leaves no temporary file behind
// when it does.
WriteFailure writeViewer(PictureOutput& output, const ViewerSource& source, const ViewerGrid& grid,
                         const std::string& software);
