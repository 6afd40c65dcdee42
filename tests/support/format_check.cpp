// Checks the picture tool's formats on any bytes, from a trace and from a map.

#include "format_check.hpp"

#include "animation.hpp"
#include "disk_layout.hpp"
#include "drawing.hpp"
#include "literal_pass.hpp"
#include "move_source.hpp"
#include "page_data.hpp"
#include "plain_trace.hpp"
#include "png_file.hpp"
#include "trace_input.hpp"
#include "viewer_page.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <unistd.h>

namespace diskcompact::picture {

namespace {

// Past this many cells a map's literal trace takes too long to make for
// every input; its formats are still made, only not compared.
constexpr std::int64_t mostComparedCells = 256;

struct Choice {
    PictureBounds bounds;
    Compression compression = Compression::zlib;
    AnimationOptions animation;
    AnimationOptions labelled;  // bounds that have room for the labels
    ViewerGrid grid;
};

// Small frames and bounds, so that scaling, blending and blocks of every
// size are reached; a block that fits no frame is left to the rule.
Choice choose(unsigned char first, unsigned char second) {
    Choice choice;
    const std::int64_t width = 1 + (second & 15) * 4;
    const std::int64_t height = 1 + ((second >> 4) & 15) * 4;
    std::int64_t block = (first >> 2) & 7;
    if (block > width || block > height) {
        block = 0;
    }
    choice.bounds = {width, height};
    choice.compression = (first & 2) != 0 ? Compression::fast : Compression::zlib;
    choice.animation.width = width;
    choice.animation.height = height;
    choice.animation.block = block;
    choice.animation.frames = 2 + ((first >> 5) & 7) * 3;
    choice.labelled = choice.animation;
    choice.labelled.width = leastLabelledWidth + (second & 15) * 16;
    choice.labelled.height = leastLabelledHeight + ((second >> 4) & 15) * 16;
    if ((first >> 5) != 0) {
        choice.grid = {width, height, block};
    }
    return choice;
}

// What write wrote into a stream in memory, or nothing when it failed.
template <typename Write>
std::optional<std::string> written(Write write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* const out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        std::abort();
    }
    const bool wrote = write(out);
    const bool closed = std::fclose(out) == 0;
    std::string bytes(buffer, size);
    std::free(buffer);
    if (!wrote || !closed) {
        return std::nullopt;
    }
    return bytes;
}

// The bytes in a file of their own, at its start, as the tool reads input.
std::FILE* asFile(std::string_view bytes) {
    std::FILE* const file = std::tmpfile();
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0 || lseek(fileno(file), 0, SEEK_SET) != 0) {
        std::abort();
    }
    return file;
}

std::optional<TraceRecord> readAsTrace(std::string_view bytes) {
    std::FILE* const file = asFile(bytes);
    TraceRecord record;
    Progress quiet;
    const bool read = !failed(readTrace(fileno(file), record, quiet).failure);
    std::fclose(file);
    return read ? std::optional<TraceRecord>(std::move(record)) : std::nullopt;
}

std::optional<DiskLayout> readAsMap(std::string_view bytes) {
    std::FILE* const file = asFile(bytes);
    MapInput map = readDiskMap(fileno(file));
    std::fclose(file);
    if (failed(map.failure)) {
        return std::nullopt;
    }
    DiskLayout layout = layOutMap(std::move(map.diskMap));
    return layout.cellCount > 0 ? std::optional<DiskLayout>(std::move(layout)) : std::nullopt;
}

// The three files of one input, as the program makes them; a format the
// input has none of (no block fits, a trace the page refuses) is absent.
struct Files {
    std::optional<std::string> png;
    std::optional<std::string> apng;
    std::optional<std::string> labelledApng;
    std::optional<std::string> page;
};

template <typename Draw>
std::optional<std::string> pngOf(const Picture& size, Draw draw) {
    return written([&](std::FILE* out) {
        PngStream png;
        if (!startPng(png, out, size.width, size.height, {})) {
            return false;
        }
        draw(&png);
        return finishPng(png);
    });
}

// Every format from the one source, as the program writes them.
Files filesOf(MoveSource& source, const Choice& choice, bool pageTakesIt) {
    Files files;
    files.png = pngOf(sizePicture(source.cells, source.lines, choice.bounds), [&](PngStream* png) {
        drawPicture(source, choice.bounds, png, choice.compression);
    });
    if (const auto summary = summarize(source, choice.animation)) {
        files.apng = written([&](std::FILE* out) {
            return animate(source, *summary, choice.animation, {}, out, choice.compression) == 0;
        });
    }
    if (const auto labels = labelAnimation(source, "check", choice.labelled)) {
        const std::optional<CompactionSummary> summary =
            summarize(source, plotOptions(*labels, choice.labelled));
        files.labelledApng = written([&](std::FILE* out) {
            return summary && animate(source, *summary, choice.labelled, {}, out,
                                      choice.compression, &*labels) == 0;
        });
    }
    if (pageTakesIt) {
        files.page = written([&](std::FILE* out) {
            return writePage(out, source, choice.grid, "check", choice.compression) == 0;
        });
    }
    return files;
}

Files filesOfTrace(const TraceRecord& record, const Choice& choice) {
    MoveSource source = traceSource(record);
    ShortestMap layout;
    const bool pageTakesIt = record.cells <= maxViewerID && shortestMapOf(source, layout) &&
                             checkTraceMoves(record).problem.empty();
    return filesOf(source, choice, pageTakesIt);
}

Files filesOfMap(DiskLayout& layout, const Choice& choice) {
    MoveSource source = mapSource(layout);
    return filesOf(source, choice, true);
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Each file whole: the PNG of the size the rule gives, the APNG and the
// page to their ends.
std::string checkWhole(const Files& files, std::int64_t cells, std::int64_t lines,
                       const Choice& choice) {
    constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
    constexpr std::string_view end{"\0\0\0\0IEND\xae\x42\x60\x82", 12};
    if (!files.png) {
        return "the PNG failed";
    }
    const Picture size = sizePicture(cells, lines, choice.bounds);
    const std::string& png = *files.png;
    if (!png.starts_with(signature) || png.size() < 24 + end.size() || !png.ends_with(end) ||
        bigEndian(png, 16) != size.width || bigEndian(png, 20) != size.height) {
        return "the PNG is not a whole picture of the size the rule gives";
    }
    for (const std::optional<std::string>* apng : {&files.apng, &files.labelledApng}) {
        if (*apng && (!(*apng)->starts_with(signature) || !(*apng)->ends_with(end))) {
            return "an APNG is not whole";
        }
    }
    if (files.page && !files.page->ends_with("</html>\n")) {
        return "the page is not whole";
    }
    return "";
}

std::string compare(const Files& fromMap, const Files& fromTrace) {
    if (fromMap.png != fromTrace.png) {
        return "the PNG of the map differs from that of its trace";
    }
    if (fromMap.apng != fromTrace.apng) {
        return "the APNG of the map differs from that of its trace";
    }
    if (fromMap.labelledApng != fromTrace.labelledApng) {
        return "the labelled APNG of the map differs from that of its trace";
    }
    if (fromMap.page != fromTrace.page) {
        return "the page of the map differs from that of its trace";
    }
    return "";
}

std::string mapText(const DiskMap& diskMap) {
    std::string text;
    for (std::size_t entry = 0; entry < diskMap.size(); ++entry) {
        text.push_back(static_cast<char>('0' + diskMap[entry]));
    }
    return text;
}

// Whether the moves, replayed one cell a line on the first line's cells,
// give every line of the trace: each a file's whole run of cells, the
// files from the highest down, the new cells written and then the old
// ones freed, and the final list once more at the end.
std::string checkReplay(const std::vector<PlainCells>& lines, std::span<const FileMove> moves) {
    PlainCells cells = lines[0];
    std::size_t line = 1;
    const auto next = [&](std::int64_t cell, std::int64_t value) {
        cells[static_cast<std::size_t>(cell)] = value;
        return line < lines.size() && lines[line++] == cells;
    };
    std::int64_t last = std::numeric_limits<std::int64_t>::max();
    for (const FileMove& move : moves) {
        const auto held = std::count(lines[0].begin(), lines[0].end(), move.file);
        const auto end = static_cast<std::int64_t>(cells.size()) - move.size;
        if (move.file >= last || held != move.size || move.from > end || move.to > end) {
            return "the page takes a move that is not of a whole file, from the highest down";
        }
        for (std::int64_t i = 0; i < move.size; ++i) {
            if (lines[0][static_cast<std::size_t>(move.from + i)] != move.file ||
                cells[static_cast<std::size_t>(move.to + i)] != freeCell ||
                !next(move.to + i, move.file)) {
                return "the page takes a move its trace does not show";
            }
        }
        for (std::int64_t i = 0; i < move.size; ++i) {
            if (!next(move.from + i, freeCell)) {
                return "the page takes a move its trace does not show";
            }
        }
        last = move.file;
    }
    if (line + 1 != lines.size() || lines.back() != cells) {
        return "the page takes a trace whose lines its moves do not give";
    }
    return "";
}

// The moves the page takes from the source: each file's new cells
// written, where its old ones are freed next.
std::vector<FileMove> pageMoves(const MoveSource& source) {
    std::vector<FileMove> moves;
    forEachRun(source, [&](const CellRun& run) {
        if (run.from == freeCell) {
            moves.push_back({run.to, 0, run.count, 0, run.first});
        } else if (!moves.empty()) {
            moves.back().from = run.first;
        }
        return true;
    });
    return moves;
}

std::string checkTrace(std::string_view bytes, const Choice& choice) {
    const std::optional<TraceRecord> record = readAsTrace(bytes);
    if (!record) {
        return "";  // no trace: the reading's own fuzz target checks what it says
    }
    const Files fromTrace = filesOfTrace(*record, choice);
    if (std::string problem = checkWhole(fromTrace, record->cells, record->lines, choice);
        !problem.empty()) {
        return problem;
    }
    if (!fromTrace.page) {
        return "";
    }
    return checkReplay(*plainTrace(bytes), pageMoves(traceSource(*record)));
}

std::string checkMap(std::string_view bytes, const Choice& choice) {
    std::optional<DiskLayout> layout = readAsMap(bytes);
    if (!layout) {
        return "";
    }
    const Files fromMap = filesOfMap(*layout, choice);
    if (!fromMap.page) {
        return "the page of a map failed";
    }
    if (layout->cellCount > mostComparedCells) {
        return checkWhole(fromMap, layout->cellCount, mapSource(*layout).lines, choice);
    }
    const std::optional<TraceRecord> record = readAsTrace(literalTrace(mapText(layout->diskMap)));
    if (!record) {
        return "the literal trace of a map is not read as a trace";
    }
    const Files fromTrace = filesOfTrace(*record, choice);
    if (!fromTrace.page) {
        return "the page refuses the literal trace of a map";
    }
    if (std::string problem = checkWhole(fromMap, record->cells, record->lines, choice);
        !problem.empty()) {
        return problem;
    }
    return compare(fromMap, fromTrace);
}

}  // namespace

std::string checkFormats(std::string_view bytes) {
    if (bytes.size() < 2) {
        return "";
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    const Choice choice = choose(first, static_cast<unsigned char>(bytes[1]));
    bytes.remove_prefix(2);
    return (first & 1) != 0 ? checkMap(bytes, choice) : checkTrace(bytes, choice);
}

}  // namespace diskcompact::picture
