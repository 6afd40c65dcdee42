// Writes the viewer page: its parts in order, with the data between them.
#include "viewer_page.hpp"

#include "colour_map.hpp"
#include "compaction.hpp"
#include "drawing.hpp"
#include "map_drawing.hpp"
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

std::int64_t highestFileWithCells(const DiskLayout& layout) {
    for (std::int64_t id = layout.fileCount - 1; id >= 0; --id) {
        if (fileSize(layout, id) > 0) {
            return id;
        }
    }
    return freeCell;
}

struct Counts {
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = freeCell;
    std::int64_t moves = 0;
    std::int64_t cellsMoved = 0;
};

void putLayout(PageOut& out, const std::string& text) { put(out, text); }

// The moves as nextMove decides them, written as they come.
Counts putMapMoves(PageOut& out, DiskLayout& layout) {
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // an earlier pass lowered the gaps' counts
    }
    Counts counts;
    counts.cells = layout.cellCount;
    counts.highestID = highestFileWithCells(layout);
    MoveText moves = startMoveText(counts.highestID);
    Compaction compaction = startCompaction(layout);
    FileMove move;
    while (nextMove(compaction, layout, move)) {
        addMoveText(moves, move.file, move.to, move.size);
        putWhenLong(out, moves.text);
    }
    put(out, moves.text);
    counts.moves = moves.moves;
    counts.cellsMoved = moves.cellsMoved;
    counts.lines = 2 + 2 * moves.cellsMoved;
    return counts;
}

Counts putTraceMoves(PageOut& out, const TraceRecord& record, std::span<const TraceMove> list) {
    Counts counts;
    counts.cells = record.cells;
    counts.lines = record.lines;
    counts.highestID = record.highestID;
    MoveText moves = startMoveText(counts.highestID);
    for (const TraceMove& move : list) {
        addMoveText(moves, move.file, move.to, move.size);
        putWhenLong(out, moves.text);
    }
    put(out, moves.text);
    counts.moves = moves.moves;
    counts.cellsMoved = moves.cellsMoved;
    return counts;
}

std::string number(std::int64_t value) { return std::to_string(value); }

void addColour(std::string& text, Rgb colour) {
    text += '[';
    text += number(colour.red);
    text += ',';
    text += number(colour.green);
    text += ',';
    text += number(colour.blue);
    text += ']';
}

// What the script needs besides the layout and the moves: the counts, the
// grid asked for, and the colours as the pictures compute them, so that
// its pixels are theirs to the byte.
std::string meta(const Counts& counts, const ViewerGrid& grid, const Picture& overview,
                 std::string_view palette, const std::string& software) {
    std::string text = "{\"software\":\"";
    text += software;
    text += "\",";
    text += pageConstants(palette, counts.highestID);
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
    text += ",\"free\":";
    addColour(text, freeColour);
    text += ",\"background\":";
    addColour(text, backgroundColour);
    text += ",\"linear\":[";
    for (int level = 0; level < 256; ++level) {
        if (level > 0) {
            text += ',';
        }
        text += number(toLinear(Rgb{static_cast<std::uint8_t>(level), 0, 0})[0]);
    }
    text += "]}";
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

}  // namespace

int writeViewerPage(std::FILE* file, const ViewerSource& source, const ViewerGrid& grid,
                    const std::string& software, Compression compression) {
    // The overview first: nothing of the page is written before it is had.
    const PictureBounds bounds{overviewWidth, overviewHeight};
    const Picture overview = source.layout != nullptr
                                 ? drawMap(*source.layout, bounds, compression).picture
                                 : drawTrace(*source.record, bounds, nullptr, compression);
    const std::vector<unsigned char> png = pngBytes(overview);
    PageOut out{file};
    std::string_view page = viewerHtml;
    put(out, takeUntil(page, "/*@STYLE@*/"));
    put(out, viewerCss);
    put(out, takeUntil(page, "<!--@LAYOUT@-->"));
    Counts counts;
    std::string palette;
    if (source.layout != nullptr) {
        const std::string layoutText = layoutTextOfMap(source.layout->diskMap);
        putLayout(out, layoutText);
        palette = paletteText(layoutText, highestFileWithCells(*source.layout));
        put(out, takeUntil(page, "<!--@MOVES@-->"));
        counts = putMapMoves(out, *source.layout);
    } else {
        putLayout(out, *source.layoutText);
        palette = paletteText(*source.layoutText, source.record->highestID);
        put(out, takeUntil(page, "<!--@MOVES@-->"));
        counts = putTraceMoves(out, *source.record, source.moves);
    }
    put(out, takeUntil(page, "<!--@META@-->"));
    put(out, meta(counts, grid, overview, palette, software));
    put(out, takeUntil(page, "<!--@OVERVIEW@-->"));
    putBase64(out, png);
    put(out, takeUntil(page, "/*@SCRIPT@*/"));
    put(out, viewerJs);
    put(out, page);
    if (out.error != 0) {
        return out.error;
    }
    return std::fflush(file) == 0 ? 0 : errno;
}

}  // namespace diskcompact::picture
