// Writes a picture as a PNG to its target and says what failed.

#include "write_picture.hpp"

#include "interrupt_cleanup.hpp"
#include "quote_name.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace diskcompact::picture {

namespace {

WriteFailure failure(const std::string& what, int error) {
    return {true, what, std::strerror(error)};
}

WriteFailure pngFailure(const std::string& what, const PngResult& result) {
    return result.error != 0 ? failure(what, result.error)
                             : WriteFailure{true, what, result.message};
}

}  // namespace

WriteFailure prepareOutput(const std::optional<std::string>& name, PictureOutput& output) {
    watchSignals();
    const bool plain = !name || *name == "-";
    output.label = plain ? "write error" : quoteName(*name);
    if (plain) {
        output.target = standardOutput();
    } else if (const int error = resolveOutput(*name, output.target); error != 0) {
        return failure(output.label, error);
    }
    if (const int error = checkOutput(output.target); error != 0) {
        return failure(output.label, error);
    }
    if (outputIsTerminal(output.target)) {
        return {true, plain ? "standard output" : output.label,
                "is a terminal; write the picture with -o FILE or redirect it"};
    }
    if (opensLate(output.target)) {
        return {};
    }
    if (const int error = openOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

WriteFailure openPictureFile(PictureOutput& output) {
    if (output.file.file != nullptr) {
        return {};
    }
    if (const int error = openOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

WriteFailure commitPictureFile(PictureOutput& output, int writeError) {
    if (writeError != 0) {
        return failure(output.label, writeError);
    }
    if (const int error = commitOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

WriteFailure startPicture(PictureOutput& output, const Picture& size,
                          std::span<const PngText> texts) {
    if (WriteFailure opened = openPictureFile(output); opened.failed) {
        return opened;
    }
    if (!startPng(output.png, output.file.file, size.width, size.height, texts)) {
        return pngFailure(output.label, output.png.result);
    }
    return {};
}

WriteFailure finishPicture(PictureOutput& output) {
    if (!finishPng(output.png)) {
        return pngFailure(output.label, output.png.result);
    }
    if (const int error = commitOutput(output.target, output.file); error != 0) {
        return failure(output.label, error);
    }
    return {};
}

WriteFailure writePictureToFile(const std::string& name, const Picture& picture,
                                std::span<const PngText> texts) {
    PictureOutput output;
    if (WriteFailure prepared = prepareOutput(name, output); prepared.failed) {
        return prepared;
    }
    if (WriteFailure started = startPicture(output, picture, texts); started.failed) {
        return started;
    }
    if (!writeImageData(output.png, picture.imageData)) {
        return pngFailure(output.label, output.png.result);
    }
    return finishPicture(output);
}

}  // namespace diskcompact::picture
