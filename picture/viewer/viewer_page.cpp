// Writes the viewer page: its parts in order, with the data between them.
#include "viewer_page.hpp"

#include "colour_map.hpp"
#include "drawing.hpp"
#include "page_constants.hpp"
#include "png_file.hpp"
#include "viewer_assets.hpp"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

namespace {

constexpr std::size_t flushBytes = std::size_t{1} << 16;

struct PageOut {
    std::FILE* file = nullptr;
    int error = 0;  // of the first write that failed
};

void put(PageOut& out, std::string_view text) {
    if (out.error == 0 && !text.empty() &&
        std::fwrite(text.data(), 1, text.size(), out.file) != text.size()) {
        out.error = errno != 0 ? errno : EIO;
    }
}

// Writes the text once it is long, so that a large page is never held.
void putWhenLong(PageOut& out, std::string& text) {
    if (text.size() >= flushBytes) {
        put(out, text);
        text.clear();
    }
}

// The template's text up to the marker, which it then skips.
std::string_view takeUntil(std::string_view& page, std::string_view marker) {
    const std::size_t at = page.find(marker);
    const std::string_view before = page.substr(0, at);
    page.remove_prefix(at == std::string_view::npos ? page.size() : at + marker.size());
    return before;
}

struct Counts {
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = freeCell;
    std::int64_t moves = 0;
    std::int64_t cellsMoved = 0;
};

// The page's data is one JSON object; each field is written with the
// comma after it, and the last comma closes the object.
void addNumberField(std::string& text, std::string_view name, std::int64_t value) {
    text += '"';
    text += name;
    text += "\":";
    text += std::to_string(value);
    text += ',';
}

void addTextField(std::string& text, std::string_view name, std::string_view value) {
    text += '"';
    text += name;
    text += "\":\"";
    text += value;
    text += "\",";
}

void addListField(std::string& text, std::string_view name, std::span<const std::int64_t> values) {
    text += '"';
    text += name;
    text += "\":[";
    for (const std::int64_t value : values) {
        text += std::to_string(value);
        text += ',';
    }
    if (values.empty()) {
        text += ']';
    } else {
        text.back() = ']';
    }
    text += ',';
}

void addColourField(std::string& text, std::string_view name, Rgb colour) {
    const std::int64_t channels[] = {colour.red, colour.green, colour.blue};
    addListField(text, name, channels);
}

// What the script needs before the rest of the data, to lay the page out
// while the browser reads the rest: the counts, the grid asked for, the
// program's rules it would otherwise copy, and the colours as the pictures
// compute them (each file's in the palette, after the layout), so that its
// pixels are theirs to the byte.
std::string meta(const Counts& counts, const ViewerGrid& grid, const Picture& overview,
                 const PageConstants& constants, const std::string& software) {
    std::string text = "{";
    addTextField(text, "software", software);
    addTextField(text, "legend", constants.legend);
    addNumberField(text, "legendSamples", legendSamples);
    addListField(text, "levels", constants.levelStarts);
    addListField(text, "blockSides", constants.blockSides);
    addTextField(text, "numberCode", std::string_view(moveAlphabet, sizeof moveAlphabet - 1));
    addTextField(text, "emptyRun", std::string{emptyRunOpen, emptyRunClose});
    addNumberField(text, "linearOne", linearOne);
    addNumberField(text, "cells", counts.cells);
    addNumberField(text, "lines", counts.lines);
    addNumberField(text, "highestID", counts.highestID);
    addNumberField(text, "moves", counts.moves);
    addNumberField(text, "cellsMoved", counts.cellsMoved);
    text += "\"grid\":";
    if (grid.width > 0 || grid.height > 0 || grid.block > 0) {
        text += '{';
        addNumberField(text, "width", grid.width);
        addNumberField(text, "height", grid.height);
        addNumberField(text, "block", grid.block);
        text.back() = '}';
    } else {
        text += "null";
    }
    text += ",\"overview\":{";
    addNumberField(text, "width", overview.width);
    addNumberField(text, "height", overview.height);
    text.back() = '}';
    text += ',';
    addColourField(text, "free", freeColour);
    addColourField(text, "background", backgroundColour);
    addListField(text, "linear", constants.linear);
    text.back() = '}';
    return text;
}

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void putBase64(PageOut& out, std::span<const unsigned char> bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        const std::uint32_t group = std::uint32_t{bytes[at]} << 16 |
                                    (left > 1 ? std::uint32_t{bytes[at + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[at + 2]} : 0);
        for (std::size_t digit = 0; digit < 4; ++digit) {
            text.push_back(digit <= left ? base64Alphabet[(group >> (18 - 6 * digit)) & 63] : '=');
        }
        putWhenLong(out, text);
    }
    put(out, text);
}

// The picture as a PNG file's bytes, made in memory: the overview is small,
// and a page that cannot have it is not begun. Throws std::bad_alloc.
std::vector<unsigned char> pngBytes(const Picture& picture) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* const file = open_memstream(&buffer, &size);
    if (file == nullptr) {
        throw std::bad_alloc();
    }
    const bool written = !failed(writePng(file, picture, {}));
    const bool closed = std::fclose(file) == 0;
    std::vector<unsigned char> bytes;
    if (written && closed) {
        bytes.assign(buffer, buffer + size);
    }
    std::free(buffer);
    if (!written || !closed) {
        throw std::bad_alloc();  // nothing but memory can fail a stream in memory
    }
    return bytes;
}

// What the page holds, made before any of it is written, so that a page
// begun is only ever cut short by a failed write: the layout's shortest
// map and its files' colours, from one pass over its runs, and the moves
// as text and the overview, from one pass over the changes.
struct PageParts {
    Counts counts;
    std::string layout;
    std::string palette;
    std::vector<std::string> moves;  // the move text, in MoveText's pieces
    Picture overview;                // its size; its bytes as a PNG file in png
    std::vector<unsigned char> png;
    PageConstants constants;
};

PageParts makeParts(const MoveSource& source, Compression compression) {
    Drawing drawing = drawLayout(source, {overviewWidth, overviewHeight}, nullptr, compression);
    PageParts parts;
    parts.constants = pageConstants(source.highestID);
    MoveText moves = startMoveText(source.highestID);
    ShortestMap layout;
    Palette palette;
    palette.highestID = source.highestID;
    forEachLayoutRun(source, [&](const CellRun& run) {
        addMapRun(layout, run.to, run.count);  // the source was checked to have a map
        if (run.to != freeCell) {
            addPaletteFile(palette, run.to);
        }
    });
    finishShortestMap(layout);
    parts.layout = std::move(layout.digits);
    parts.palette = std::move(palette.runs.text);
    forEachRun(source, [&](const CellRun& run) {
        if (run.from == freeCell) {
            addMoveText(moves, run.to, run.first, run.count);
        }
        drawRun(drawing, run);
        return true;
    });
    parts.counts = {source.cells, source.lines, source.highestID, moves.moves, moves.cellsMoved};
    parts.moves = std::move(moves.pieces);
    parts.overview = finishDrawing(drawing);
    parts.png = pngBytes(parts.overview);
    parts.overview.imageData = {};
    return parts;
}

int writeParts(std::FILE* file, const PageParts& parts, const ViewerGrid& grid,
               const std::string& software) {
    PageOut out{file};
    std::string_view page = viewerHtml;
    put(out, takeUntil(page, "/*@STYLE@*/"));
    put(out, viewerCss);
    put(out, takeUntil(page, "<!--@META@-->"));
    put(out, meta(parts.counts, grid, parts.overview, parts.constants, software));
    put(out, takeUntil(page, "/*@SCRIPT@*/"));
    put(out, viewerJs);
    put(out, takeUntil(page, "<!--@LAYOUT@-->"));
    put(out, parts.layout);
    put(out, takeUntil(page, "<!--@PALETTE@-->"));
    put(out, parts.palette);
    put(out, takeUntil(page, "<!--@MOVES@-->"));
    for (const std::string& piece : parts.moves) {
        put(out, piece);
    }
    put(out, takeUntil(page, "<!--@OVERVIEW@-->"));
    putBase64(out, parts.png);
    put(out, page);
    if (out.error != 0) {
        return out.error;
    }
    return std::fflush(file) == 0 ? 0 : errno;
}

}  // namespace

int writePage(std::FILE* file, const MoveSource& source, const ViewerGrid& grid,
              const std::string& software, Compression compression) {
    return writeParts(file, makeParts(source, compression), grid, software);
}

Failure writeViewerPage(const MoveSource& source, const FormatFile& file, const ViewerGrid& grid,
                        Compression compression) {
    const std::string problem = checkPageSource(source);
    if (!problem.empty()) {
        return {0, file.input, problem};
    }
    PageParts parts;
    try {
        parts = makeParts(source, compression);
    } catch (const std::bad_alloc&) {
        return {ENOMEM, "the page of " + file.input, {}};
    }
    Failure opened;
    std::FILE* const out = file.open(opened);
    if (out == nullptr) {
        return opened;
    }
    if (const int error = writeParts(out, parts, grid, file.software); error != 0) {
        return {error, file.label, {}};
    }
    return {};
}

}  // namespace diskcompact::picture
