// Checks the picture tool's reading of any bytes against the plain reading.

#include "picture_check.hpp"

#include "drawing.hpp"
#include "plain_trace.hpp"
#include "trace_input.hpp"
#include "trace_lines.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace diskcompact::picture {

namespace {

// The bytes go through the tool's own reader, from a file of this process.
const std::string& scratchFile() {
    // The initialiser runs once per process, so all checks share one file. mkstemp writes the
    // chosen name over the X's, which is why the name is a writable array.
    static const std::string path = [] {
        char name[] = "/tmp/diskcompact-picture-check-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        close(fd);
        return std::string(name);
    }();
    return path;
}

bool writeBytes(const std::string& path, std::string_view bytes) {
    // Without O_TRUNC a shorter input would keep the tail of the one before it. There is no
    // O_CREAT, so the file must already exist.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close comes first in the condition so that the descriptor is released even after a failed or
    // short write.
    return close(fd) == 0 && written;
}

// Replays the record's changes over its first line and compares every rebuilt line with the plain
// one. Needs at least one line with at least one cell, which plainTrace guarantees.
std::string compareLines(const TraceRecord& record, const std::vector<PlainCells>& lines) {
    if (record.lines != static_cast<std::int64_t>(lines.size()) ||
        record.cells != static_cast<std::int64_t>(lines[0].size())) {
        return "the record's size differs from the trace's";
    }
    PlainCells cells = firstLineCells(record);
    // Free cells count as -1, so a trace without any file must have -1 as its highest ID.
    std::int64_t highest = -1;
    ChangeCursor cursor = startChanges(record);
    CellRun change;
    bool pending = nextChange(record, cursor, change);
    for (std::size_t line = 0; line < lines.size(); ++line) {
        // Changes must come in line order. One that names an earlier line never matches again,
        // stays pending and is reported after the loop.
        for (; pending && change.line == static_cast<std::int64_t>(line);
             pending = nextChange(record, cursor, change)) {
            if (change.first < 0 || change.first >= record.cells) {
                return "a change outside the line";
            }
            std::int64_t& cell = cells[static_cast<std::size_t>(change.first)];
            if (cell != change.from) {
                return "a change from a cell the line did not hold";
            }
            cell = change.to;
        }
        if (cells != lines[line]) {
            return "line " + std::to_string(line + 1) + " rebuilt differs";
        }
        highest = std::max(highest, *std::max_element(cells.begin(), cells.end()));
    }
    if (pending) {
        return "a change after the last line";
    }
    return highest == record.highestID ? "" : "the highest ID differs";
}

// The bytes a zlib stream holds, by zlib's own reading; -1 if it is no
// whole stream or has bytes after its end.
std::int64_t inflatedSize(const std::vector<std::uint8_t>& stream) {
    // Zeroed allocator fields make zlib use its own memory functions.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return -1;
    }
    std::vector<Bytef> out(std::size_t{1} << 16);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::int64_t size = 0;
    int status = Z_OK;
    // The output block is overwritten on each round, since only the byte count matters. A
    // truncated stream cannot loop forever: inflate reports Z_BUF_ERROR once it can make no
    // progress.
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        size += static_cast<std::int64_t>(out.size() - z.avail_out);
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? size : -1;
}

std::string checkPicture(const TraceRecord& record, PictureBounds bounds, Compression compression) {
    const Picture picture = drawPicture(traceSource(record), bounds, nullptr, compression);
    // A trace of 10 cells and 3 lines within bounds of 4 by 5 must give a picture of 4 by 3, and
    // so 3 * (1 + 12) = 39 bytes of image data.
    if (picture.width != std::min(record.cells, bounds.width) ||
        picture.height != std::min(record.lines, bounds.height)) {
        return "the picture has the wrong size";
    }
    // A filter byte and three bytes a pixel in every row.
    if (inflatedSize(picture.imageData) != picture.height * (1 + 3 * picture.width)) {
        return "the picture's image data has the wrong size";
    }
    return "";
}

}  // namespace

std::string checkPictureReading(std::string_view bytes) {
    if (!writeBytes(scratchFile(), bytes)) {
        return "could not write the scratch file";
    }
    const int fd = open(scratchFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "could not read the scratch file";
    }
    TraceRecord record;
    Progress quiet;
    const TraceFailure failure = readTrace(fd, record, quiet);
    close(fd);
    const std::optional<std::vector<PlainCells>> plain = plainTrace(bytes);
    // Equal values mean that the two readings disagree: either the reader failed on a trace the
    // plain reading accepts, or it took bytes that are none.
    if (failed(failure.failure) == plain.has_value()) {
        return plain ? "a trace refused: " + failure.failure.reason : "no trace, taken";
    }
    if (!plain) {
        // Both readings refuse the bytes, but the refusal must come from their content; a nonzero
        // error means that reading the input itself went wrong.
        return failure.failure.error == 0 ? "" : "an input error on a scratch file";
    }
    if (std::string problem = compareLines(record, *plain); !problem.empty()) {
        return problem;
    }
    // Bounds from the input, so that scaling in both directions is drawn.
    const auto side = [&](std::size_t salt) {
        // Gives 1 to 9, never 0. An input of 10 bytes has 70 % 9 + 1 = 8 for the width and 50 % 9
        // + 1 = 6 for the height.
        return static_cast<std::int64_t>(1 + (bytes.size() * salt) % 9);
    };
    // Four pictures in all: the default bounds and the small ones, each with both compressions.
    for (const PictureBounds bounds : {PictureBounds{}, PictureBounds{side(7), side(5)}}) {
        for (const Compression compression : {Compression::zlib, Compression::fast}) {
            if (std::string problem = checkPicture(record, bounds, compression); !problem.empty()) {
                return problem;
            }
        }
    }
    return "";
}

}  // namespace diskcompact::picture
