// The PNG format's entry: the picture's header, its rows, its end.

#include "png_picture.hpp"

#include "labelled_picture.hpp"
#include "png_file.hpp"

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace diskcompact::picture {

namespace {

// Writes a picture as a PNG file, with labels around it or bare. The labels are laid out first,
// because they settle the size and the texts that the header needs; then the file is opened, the
// header written, the rows streamed and the end written. Each step that fails returns its Failure
// at once, and an empty Failure means success.
std::string pictureName(std::int64_t width, std::int64_t height) {
    return "a picture of " + std::to_string(width) + "x" + std::to_string(height);
}

// The labels' layout, unless the picture is bare or too small for them
// (which is said once).
std::optional<MarginLayout> labelsOf(MoveSource& source, const FormatFile& file,
                                     const PngOptions& options) {
    // Returning here also spares a bare picture the counting of moves that titleOf does.
    if (options.bare) {
        return std::nullopt;
    }
    std::optional<MarginLayout> layout =
        layOutLabels(titleOf(options.subject, source), source, options.bounds);
    // The warning callback may be empty; the picture is then drawn bare without a word.
    if (!layout && file.warn) {
        file.warn(pictureName(options.bounds.width, options.bounds.height),
                  "too small for labels; drawn bare");
    }
    return layout;
}

}  // namespace

Failure writePngPicture(MoveSource& source, const FormatFile& file, const PngOptions& options) {
    const std::optional<MarginLayout> layout = labelsOf(source, file, options);
    // The labelled size comes from the layout, the bare one from scaling cells and lines into the
    // bounds; either way it must match the rows drawn later.
    const Picture size = layout ? Picture{layout->width, layout->height, {}}
                                : sizePicture(source.cells, source.lines, options.bounds);
    std::vector<PngText> texts = describe(source, file.software);
    if (layout) {
        texts.push_back({"Plot area", plotAreaText(*layout)});
    }
    Failure opened;
    std::FILE* const out = file.open(opened);
    if (out == nullptr) {
        return opened;
    }
    PngStream png;
    // The header has to be in the stream before either drawing call, as both write only image
    // data.
    if (!startPng(png, out, size.width, size.height, texts)) {
        return streamFailure(png, file.label);
    }
    try {
        if (layout) {
            drawLabelled(*layout, source.highestID, &png, options.compression,
                         [&](PictureBounds bounds, RowOut rowOut) {
                             // The inner drawing gets no stream: its rows go through rowOut to the
                             // labelled picture, which adds the margins and alone writes to the
                             // PNG.
                             drawPicture(source, bounds, nullptr, options.compression,
                                         std::move(rowOut));
                         });
        } else {
            drawPicture(source, options.bounds, &png, options.compression);
        }
    } catch (const std::bad_alloc&) {
        return {ENOMEM, pictureName(size.width, size.height), {}};
    }
    // Neither drawing call's result is looked at, so this is the one check on the stream after the
    // header.
    if (!finishPng(png)) {
        return streamFailure(png, file.label);
    }
    return {};
}

}  // namespace diskcompact::picture
