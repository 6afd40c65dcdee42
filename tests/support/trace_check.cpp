// Runs the trace writer down each of its paths and checks the trace against the literal pass.

#include "trace_check.hpp"

#include "anonymous_file.hpp"

#include "compaction_pass.hpp"
#include "disk_layout.hpp"
#include "literal_pass.hpp"
#include "pipe_capture.hpp"
#include "retry.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace diskcompact {

namespace {

using Cells = std::vector<std::int64_t>;

// Prints a map's trace with the real pass and writer, then judges it in two ways: against the
// literal pass's text, and against the rules of a move. checkTrace drives both. For the rules,
// checkLines parses neighbouring lines and hands each pair to trackChange, which passes the one
// changed cell to trackWrite or trackFree; a MoveTracker carries the state from line to line. The
// checks return a description of the problem, empty when there is none, while failures to print or
// read back a trace are thrown.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Seeks to the start first because writing left the offset at the end, so the descriptor must be
// seekable and not a pipe.
std::string readBack(int fd) {
    std::string text;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("lseek failed");
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return read(fd, chunk, sizeof chunk); });
        if (got < 0) {
            throw std::runtime_error("read failed");
        }
        if (got == 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// One printed line parsed back into cells, or nothing when it is malformed.
std::optional<Cells> parseLine(std::string_view line) {
    // The size test comes first, as front and back need a non-empty view. "[]" passes and gives no
    // cells.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return std::nullopt;
    }
    line = line.substr(1, line.size() - 2);
    Cells cells;
    while (!line.empty()) {
        // The last cell has no blank after it; find then returns npos, which min turns into the
        // line's length.
        const std::size_t end = std::min(line.find(' '), line.size());
        const std::string_view text = line.substr(0, end);
        if (text == ".") {
            cells.push_back(freeCell);
        } else if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0') ||
                   text.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        } else {
            cells.push_back(std::stoll(std::string(text)));
        }
        if (end == line.size()) {
            break;
        }
        line.remove_prefix(end + 1);
        // Without this test the loop would simply end here and accept "[0 ]".
        if (line.empty()) {
            return std::nullopt;  // a trailing blank
        }
    }
    return cells;
}

// The layout built the plain way, straight from the entry values.
Cells expectedLayout(const DiskMap& diskMap) {
    // Even positions are files and odd ones gaps, so the values 2, 3, 1 give 0 0 . . . 1. A file
    // of size 0 adds no cells but still uses up its ID.
    Cells cells;
    for (std::size_t position = 0; position < diskMap.size(); ++position) {
        const std::int64_t cell =
            position % 2 == 0 ? static_cast<std::int64_t>(position / 2) : freeCell;
        cells.insert(cells.end(), static_cast<std::size_t>(diskMap[position]), cell);
    }
    return cells;
}

// Where a file stood in the layout. Tracking a move leaves this unchanged, because the old cells
// are still to be freed from there.
struct FileCells {
    std::int64_t start = 0;
    std::int64_t size = 0;
};

// Follows the trace one change at a time: every move writes a file's cells,
// adjacent and in order, in front of where it stood, then frees its old
// cells in order; files move once at most, from the highest ID down.
struct MoveTracker {
    std::vector<FileCells> files;
    std::vector<bool> moved;
    // Starts above any ID, so that whichever file moves first is accepted.
    std::int64_t lowestMoved = INT64_MAX;
    // The file being moved, or -1 between moves. The three counters after it mean something only
    // while a move is under way.
    std::int64_t current = -1;
    std::int64_t newStart = 0;
    std::int64_t written = 0;
    std::int64_t freed = 0;
    // Grows only when a move is complete; checkLines derives the expected number of lines from it.
    std::int64_t movedCells = 0;
};

// The first write after a finished move opens a new one and fixes where it starts; later writes
// must continue it cell by cell.
std::string trackWrite(MoveTracker& tracker, std::int64_t position, std::int64_t id) {
    if (id < 0 || static_cast<std::size_t>(id) >= tracker.files.size()) {
        return "a cell holds an unknown file ID";
    }
    const FileCells& file = tracker.files[static_cast<std::size_t>(id)];
    if (tracker.current < 0) {
        // IDs must fall from move to move: once file 5 has moved, only files 0 to 4 may follow.
        // Files may be skipped, since not every file finds room.
        if (tracker.moved[static_cast<std::size_t>(id)] || id >= tracker.lowestMoved) {
            return "a file moves twice or out of order";
        }
        if (position >= file.start) {
            return "a file moves toward the end";
        }
        tracker.current = id;
        tracker.newStart = position;
        tracker.written = 0;
        tracker.freed = 0;
    }
    // This also holds for the write that opened the move, where written is 0. Once the file is
    // fully written any further write is refused, so none can slip in among the frees.
    if (id != tracker.current || tracker.written == file.size ||
        position != tracker.newStart + tracker.written) {
        return "a move writes a cell out of place";
    }
    ++tracker.written;
    return {};
}

// Frees are accepted only from the file in motion, from its old start upward.
std::string trackFree(MoveTracker& tracker, std::int64_t position, std::int64_t id) {
    if (tracker.current < 0 || id != tracker.current) {
        return "a cell is freed outside its file's move";
    }
    const FileCells& file = tracker.files[static_cast<std::size_t>(id)];
    // The whole file has to be written before its first old cell goes, so no line shows it with
    // fewer cells than its size.
    if (tracker.written != file.size || position != file.start + tracker.freed) {
        return "a move frees a cell out of order";
    }
    // The last free closes the move. Clearing current is what allows the next write to open
    // another one.
    if (++tracker.freed == file.size) {
        tracker.moved[static_cast<std::size_t>(id)] = true;
        tracker.lowestMoved = id;
        tracker.movedCells += file.size;
        tracker.current = -1;
    }
    return {};
}

// Both lines must have the same number of cells, which checkLines makes sure of before the call.
std::string trackChange(MoveTracker& tracker, const Cells& before, const Cells& after) {
    std::int64_t changed = -1;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) {
            continue;
        }
        if (changed >= 0) {
            return "two cells change between lines";
        }
        changed = static_cast<std::int64_t>(i);
    }
    // Only the last line may repeat the one before, and checkLines handles that line without
    // coming here.
    if (changed < 0) {
        return "a line repeats before the end";
    }
    const std::int64_t was = before[static_cast<std::size_t>(changed)];
    const std::int64_t now = after[static_cast<std::size_t>(changed)];
    if (was == freeCell) {
        return trackWrite(tracker, changed, now);
    }
    if (now == freeCell) {
        return trackFree(tracker, changed, was);
    }
    return "a cell changes from one file to another";
}

// fileCount must exceed every ID in the layout. Files without cells keep start 0 and size 0, and
// trackWrite refuses any write for them.
MoveTracker trackerFor(const Cells& layout, std::int64_t fileCount) {
    MoveTracker tracker;
    tracker.files.resize(static_cast<std::size_t>(fileCount));
    tracker.moved.resize(static_cast<std::size_t>(fileCount));
    // Walking backward leaves start at the lowest cell of each file, because the last assignment
    // wins.
    for (std::size_t i = layout.size(); i-- > 0;) {
        if (layout[i] != freeCell) {
            FileCells& file = tracker.files[static_cast<std::size_t>(layout[i])];
            file.start = static_cast<std::int64_t>(i);
            ++file.size;
        }
    }
    return tracker;
}

// The lines are views into the trace, so its text must outlive them.
std::vector<std::string_view> splitLines(std::string_view trace) {
    std::vector<std::string_view> lines;
    while (!trace.empty()) {
        const std::size_t end = trace.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(trace);  // unterminated: parseLine rejects it below
            break;
        }
        lines.push_back(trace.substr(0, end));
        trace.remove_prefix(end + 1);
    }
    return lines;
}

std::string checkLines(std::string_view trace, std::string_view mapText) {
    if (trace.empty() || trace.back() != '\n') {
        return "the trace does not end with a newline";
    }
    const std::vector<std::string_view> lines = splitLines(trace);
    // Even a map where nothing moves prints its layout and then the repeated final line.
    if (lines.size() < 2) {
        return "fewer than two lines";
    }
    const DiskMap diskMap = parseDiskMap(mapText);
    const Cells layout = expectedLayout(diskMap);
    std::optional<Cells> before = parseLine(lines.front());
    if (!before || *before != layout) {
        return "the first line is not the layout";
    }
    // Rounding up counts a file at the end without a gap after it: 3 entries make 2 files, and so
    // do 4.
    MoveTracker tracker = trackerFor(layout, static_cast<std::int64_t>((diskMap.size() + 1) / 2));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::optional<Cells> after = parseLine(lines[i]);
        if (!after) {
            return "line " + std::to_string(i + 1) + " is malformed";
        }
        if (after->size() != before->size()) {
            return "line " + std::to_string(i + 1) + " has another number of cells";
        }
        // The final line repeats the finished state, so it must equal its predecessor and no move
        // may be left half done.
        if (i + 1 == lines.size()) {
            if (*after != *before || tracker.current >= 0) {
                return "the last two lines differ";
            }
            break;
        }
        if (std::string problem = trackChange(tracker, *before, *after); !problem.empty()) {
            return "line " + std::to_string(i + 1) + ": " + problem;
        }
        before = std::move(after);
    }
    // Each moved cell costs one line to write and one to free, besides the first line and the
    // repeated last. One file of 3 cells moved makes 2 + 2 x 3 = 8 lines.
    if (static_cast<std::int64_t>(lines.size()) != 2 + 2 * tracker.movedCells) {
        return "the number of lines is not 2 + 2 x the moved cells";
    }
    return {};
}

}  // namespace

// The first three print into an in-memory file, the last three through a pipe.
const std::vector<WriterPath> everyWriterPath = {
    {TraceSettings{}, false}, {TraceSettings{64, 0}, false}, {TraceSettings{1, 8}, false},
    {TraceSettings{}, true},  {TraceSettings{64, 0}, true},  {TraceSettings{4096, 0, false}, true},
};

namespace {

// The steps run in this order and stop at the first that fails, so true means that the flush
// succeeded too.
bool printTrace(std::string_view mapText, int fd, const TraceSettings& settings) {
    DiskLayout layout = layOutMap(parseDiskMap(mapText));
    TraceWriter trace = makeTraceWriter(fd, settings);
    return printLayout(trace, layout) && compactDisk(layout, trace) && flushTrace(trace);
}

}  // namespace

std::string fastTrace(std::string_view mapText, const WriterPath& path) {
    if (path.throughPipe) {
        PipeCapture capture = capturePipe();
        const bool printed = printTrace(mapText, capture.writeEnd, path.settings);
        // The capture is finished before the result is looked at, so a failed print does not leave
        // it open.
        std::string bytes = finishCapture(capture);
        if (!printed) {
            throw std::runtime_error("writing the trace failed");
        }
        return bytes;
    }
    // Owned, so that the descriptor is closed on the throwing paths as well.
    const OwnedFd output{openAnonymousFile()};
    if (output.fd < 0) {
        throw std::runtime_error("no file to write the trace to");
    }
    if (!printTrace(mapText, output.fd, path.settings)) {
        throw std::runtime_error("writing the trace failed");
    }
    return readBack(output.fd);
}

namespace {

// The map read from a file a part at a time, with the ends of parts
// anywhere, is the map read whole.
std::string checkReadingInParts(std::string_view mapText) {
    const DiskMap whole = parseDiskMap(mapText);
    // Parts of one byte cut every multi-byte character and every CRLF; 3 and 64 put the cuts
    // elsewhere, and a short map fits whole into 64.
    for (const std::size_t partBytes : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        const int fd = openAnonymousFile();
        if (fd < 0) {
            return "no file to read the map from";
        }
        // The offset must go back to 0, or the reader would start behind the text just written.
        const bool written =
            write(fd, mapText.data(), mapText.size()) == static_cast<ssize_t>(mapText.size()) &&
            lseek(fd, 0, SEEK_SET) == 0;
        const MapInput map = readDiskMap(fd, partBytes);
        // Closed before the results are judged, so the early returns below leave nothing open.
        close(fd);
        if (!written || failed(map.failure)) {
            return "the map could not be written and read back";
        }
        if (map.diskMap != whole) {
            return "read " + std::to_string(partBytes) + " bytes at a time, the map differs";
        }
    }
    return "";
}

}  // namespace

std::string checkTrace(std::string_view mapText) {
    if (std::string problem = checkReadingInParts(mapText); !problem.empty()) {
        return problem;
    }
    const std::string trace = literalTrace(mapText);
    for (const WriterPath& path : everyWriterPath) {
        if (fastTrace(mapText, path) != trace) {
            return "the real pass and the literal pass print different traces";
        }
    }
    // By now each path has printed this same text, so checking the rules once covers them all. It
    // also catches a mistake that both passes share.
    return checkLines(trace, mapText);
}

}  // namespace diskcompact
