// Writes the viewer page where the command line says.
#include "viewer_output.hpp"

#include <cstring>

namespace {

WriteFailure failure(const std::string& what, int error) {
    return {true, what, std::strerror(error)};
}

}  // namespace

WriteFailure writeViewer(PictureOutput& output, const ViewerSource& source, const ViewerGrid& grid,
                         const std::string& software) {
    // A null stream means the opening was left until now; a stream that is already open is written
    // to as it is.
    if (output.file.file == nullptr) {
        if (const int error = openOutput(output.target, output.file); error != 0) {
            return failure(output.label, error);
        }
    }
    if (const int error = writeViewerPage(output.file.file, source, grid, software); error != 0) {
        return failure(output.label, error);
    }
    // Reached only when the whole page was written without error, so a page cut short is never
    // committed.
    if (const int error = commitOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}
