// A held picture written to a named file through the output file's rules.

#include "held_picture.hpp"

#include "write_picture.hpp"

namespace diskcompact::picture {

Failure writePictureToFile(const std::string& name, const Picture& picture,
                           std::span<const PngText> texts) {
    PictureOutput output;
    if (Failure prepared = prepareOutput(name, output); failed(prepared)) {
        return prepared;
    }
    if (Failure opened = openPictureFile(output); failed(opened)) {
        return opened;
    }
    PngStream png;
    if (!startPng(png, output.file.file, picture.width, picture.height, texts) ||
        !writeImageData(png, picture.imageData) || !finishPng(png)) {
        return streamFailure(png, output.label);
    }
    return commitPictureFile(output, 0);
}

}  // namespace diskcompact::picture
