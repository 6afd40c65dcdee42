// The PNG format's entry: the picture's header, its rows, its end.

#include "png_picture.hpp"

#include "png_file.hpp"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

Failure pngFailure(const std::string& what, const Failure& result) {
    return {result.error, what, result.error != 0 ? std::string() : result.reason};
}

}  // namespace

Failure writePngPicture(const MoveSource& source, const FormatFile& file,
                        const PngOptions& options) {
    const std::vector<PngText> texts = describe(source, file.software);
    const Picture size = sizePicture(source.cells, source.lines, options.bounds);
    Failure opened;
    std::FILE* const out = file.open(opened);
    if (out == nullptr) {
        return opened;
    }
    PngStream png;
    if (!startPng(png, out, size.width, size.height, texts)) {
        return pngFailure(file.label, png.result);
    }
    try {
        drawPicture(source, options.bounds, &png, options.compression);
    } catch (const std::bad_alloc&) {
        return {ENOMEM,
                "a picture of " + std::to_string(size.width) + "x" + std::to_string(size.height),
                {}};
    }
    if (!finishPng(png)) {
        return pngFailure(file.label, png.result);
    }
    return {};
}

}  // namespace diskcompact::picture
