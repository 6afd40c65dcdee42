// Writes the viewer page where the command line says.
#include "viewer_output.hpp"

#include "output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

WriteFailure failure(const std::string& what, int error) {
    return {true, what, std::strerror(error)};
}

}  // namespace

WriteFailure writeViewerToStandardOutput(const ViewerSource& source, const ViewerGrid& grid,
                                         const std::string& software) {
    if (const int error = writeViewerPage(stdout, source, grid, software); error != 0) {
        return failure("write error", error);
    }
    if (std::fclose(stdout) != 0) {
        return failure("write error", errno);
    }
    return {};
}

WriteFailure writeViewerToFile(const std::string& name, const ViewerSource& source,
                               const ViewerGrid& grid, const std::string& software) {
    OutputTarget target;
    if (const int error = resolveOutput(name, target); error != 0) {
        return failure(name, error);
    }
    OutputFile output;
    if (const int error = openOutput(target, output); error != 0) {
        return failure(name, error);
    }
    if (const int error = writeViewerPage(output.file, source, grid, software); error != 0) {
        return failure(name, error);
    }
    if (const int error = commitOutput(target, output); error != 0) {
        return failure(name, error);
    }
    return {};
}
