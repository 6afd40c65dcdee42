#include "write_picture.hpp"

#include "output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

WriteFailure failure(const std::string& what, int error) {
    return {true, what, std::strerror(error)};
}

WriteFailure pngFailure(const std::string& what, const PngResult& result) {
    return result.error != 0 ? failure(what, result.error)
                             : WriteFailure{true, what, result.message};
}

}  // namespace

WriteFailure writePictureToStandardOutput(const Picture& picture, std::span<const PngText> texts) {
    const PngResult result = writePng(stdout, picture, texts);
    if (!result.written) {
        return pngFailure("write error", result);
    }
    if (std::fclose(stdout) != 0) {
        return failure("write error", errno);
    }
    return {};
}

WriteFailure writePictureToFile(const std::string& name, const Picture& picture,
                                std::span<const PngText> texts) {
    OutputTarget target;
    if (const int error = resolveOutput(name, target); error != 0) {
        return failure(name, error);
    }
    OutputFile output;
    if (const int error = openOutput(target, output); error != 0) {
        return failure(name, error);
    }
    const PngResult result = writePng(output.file, picture, texts);
    if (!result.written) {
        return pngFailure(name, result);
    }
    if (const int error = commitOutput(target, output); error != 0) {
        return failure(name, error);
    }
    return {};
}

WriteFailure openStreamedOutput(const std::string& name, StreamedOutput& streamed) {
    streamed.name = name;
    if (name.empty()) {
        streamed.file = stdout;
        return {};
    }
    if (const int error = resolveOutput(name, streamed.target); error != 0) {
        return failure(name, error);
    }
    if (const int error = openOutput(streamed.target, streamed.output); error != 0) {
        return failure(name, error);
    }
    streamed.file = streamed.output.file;
    return {};
}

WriteFailure commitStreamedOutput(StreamedOutput& streamed, int writeError) {
    const std::string what = streamed.name.empty() ? "write error" : streamed.name;
    if (writeError != 0) {
        return failure(what, writeError);
    }
    if (streamed.name.empty()) {
        return std::fclose(stdout) != 0 ? failure(what, errno) : WriteFailure{};
    }
    if (const int error = commitOutput(streamed.target, streamed.output); error != 0) {
        return failure(what, error);
    }
    return {};
}
