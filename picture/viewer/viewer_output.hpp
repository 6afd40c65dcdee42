#pragma once

// Writes the viewer page to standard output or to a file named on the
// command line, by the same rules as a picture (output_file), and says
// what failed and why when it could not.

#include "viewer_page.hpp"
#include "write_picture.hpp"

#include <string>

WriteFailure writeViewerToStandardOutput(const ViewerSource& source, const ViewerGrid& grid,
                                         const std::string& software);

// May throw std::bad_alloc, and leaves no temporary file behind when it does.
WriteFailure writeViewerToFile(const std::string& name, const ViewerSource& source,
                               const ViewerGrid& grid, const std::string& software);
