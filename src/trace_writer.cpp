#include "trace_writer.hpp"

#include "disk_layout.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifdef IOV_MAX
constexpr std::size_t iovLimit = IOV_MAX;
#else
constexpr std::size_t iovLimit = 16;
#endif

// Cell texts are copied in fixed-size blocks, so the text keeps room for a
// block past its end.
constexpr std::size_t cellCopySize = 24;
constexpr std::size_t textSlack = 2 * cellCopySize;

std::size_t index(std::int64_t position) { return static_cast<std::size_t>(position); }

std::size_t shifted(std::size_t offset, std::ptrdiff_t delta) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
}

std::ptrdiff_t difference(std::size_t after, std::size_t before) {
    return static_cast<std::ptrdiff_t>(after) - static_cast<std::ptrdiff_t>(before);
}

// ---- output sink ----

void waitUntilWritable(int fd) {
    pollfd request{fd, POLLOUT, 0};
    poll(&request, 1, -1);
}

void advance(std::vector<iovec>& pending, std::size_t& first, std::size_t written) {
    while (written > 0) {
        iovec& piece = pending[first];
        if (written < piece.iov_len) {
            piece.iov_base = static_cast<char*>(piece.iov_base) + written;
            piece.iov_len -= written;
            return;
        }
        written -= piece.iov_len;
        ++first;
    }
}

bool flush(OutputSink& sink) {
    if (sink.error != 0) {
        return false;
    }
    std::size_t first = 0;
    while (first < sink.pending.size()) {
        const std::size_t count = std::min(sink.pending.size() - first, iovLimit);
        const ssize_t written = writev(sink.fd, &sink.pending[first], static_cast<int>(count));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitUntilWritable(sink.fd);
            continue;
        }
        if (written <= 0) {
            sink.error = written < 0 ? errno : EIO;
            return false;
        }
        advance(sink.pending, first, static_cast<std::size_t>(written));
    }
    sink.pending.clear();
    sink.bufferUsed = 0;
    sink.pendingBytes = 0;
    sink.pendingReferencesText = false;
    return true;
}

// Room for size bytes at the end of the buffer, or nullptr after a failed write.
char* reserve(OutputSink& sink, std::size_t size) {
    if (sink.bufferUsed + size > sink.buffer.size()) {
        if (!flush(sink)) {
            return nullptr;
        }
        if (size > sink.buffer.size()) {
            sink.buffer.resize(size);
        }
    }
    return sink.buffer.data() + sink.bufferUsed;
}

bool addPiece(OutputSink& sink, const char* data, std::size_t size) {
    sink.pendingBytes += size;
    if (!sink.pending.empty()) {
        iovec& last = sink.pending.back();
        if (static_cast<const char*>(last.iov_base) + last.iov_len == data) {
            last.iov_len += size;
            return true;
        }
    }
    sink.pending.push_back(iovec{const_cast<char*>(data), size});
    return sink.pending.size() < iovLimit || flush(sink);
}

// Marks size bytes written at the buffer's end as pending.
bool commitCopy(OutputSink& sink, const char* data, std::size_t size) {
    sink.bufferUsed += size;
    return addPiece(sink, data, size);
}

bool appendCopy(OutputSink& sink, const char* data, std::size_t size) {
    char* out = reserve(sink, size);
    if (out == nullptr) {
        return false;
    }
    std::memcpy(out, data, size);
    return commitCopy(sink, out, size);
}

bool appendReference(OutputSink& sink, const char* data, std::size_t size) {
    sink.pendingReferencesText = true;
    return addPiece(sink, data, size);
}

// ---- one printed line ----

struct Piece {
    const char* data = nullptr;
    std::size_t size = 0;
    bool fromText = false;  // kept text, which stays put until flushed
};

bool emitCopied(OutputSink& sink, std::span<const Piece> pieces, std::size_t lineSize) {
    char* const start = reserve(sink, lineSize);
    if (start == nullptr) {
        return false;
    }
    char* out = start;
    for (const Piece& piece : pieces) {
        if (piece.size != 0) {
            std::memcpy(out, piece.data, piece.size);
            out += piece.size;
        }
    }
    return commitCopy(sink, start, lineSize);
}

bool emitReferenced(OutputSink& sink, std::span<const Piece> pieces) {
    for (const Piece& piece : pieces) {
        if (piece.size == 0) {
            continue;
        }
        const bool added = piece.fromText ? appendReference(sink, piece.data, piece.size)
                                          : appendCopy(sink, piece.data, piece.size);
        if (!added) {
            return false;
        }
    }
    return true;
}

bool emitLine(OutputSink& sink, std::span<const Piece> pieces) {
    if (sink.error != 0) {
        return false;
    }
    std::size_t lineSize = 0;
    for (const Piece& piece : pieces) {
        lineSize += piece.size;
    }
    const bool emitted = lineSize <= sink.settings.copyLimit ? emitCopied(sink, pieces, lineSize)
                                                             : emitReferenced(sink, pieces);
    if (!emitted) {
        return false;
    }
    return sink.pendingBytes < sink.settings.flushBytes || flush(sink);
}

// ---- the kept text ----

// Room for the layout's text: every cell as long as the longest file ID.
// Pages never written are never touched, so the surplus costs nothing.
std::size_t layoutTextBound(const LayoutSource& layout) {
    const auto files = static_cast<std::int64_t>((layout.diskMap.size() + 1) / 2);
    const std::size_t longestID = cellTextLength(std::max<std::int64_t>(files - 1, 0));
    return 3 + layout.cells * (longestID + 1) + textSlack;
}

// A blank and the text of the current file ID. File IDs rise by one from
// file to file, so each is made by incrementing the digits of the last.
struct IDText {
    std::array<char, cellCopySize> text{' ', '0'};
    std::size_t length = 2;
};

void incrementID(IDText& idText) {
    std::size_t digit = idText.length;
    while (digit > 1 && idText.text[digit - 1] == '9') {
        idText.text[--digit] = '0';
    }
    if (digit > 1) {
        ++idText.text[digit - 1];
        return;
    }
    idText.text[1] = '1';  // all nines: a one and zeros, one digit longer
    idText.text[idText.length++] = '0';
}

// Writes `cells` copies of the cell text at out.
char* writeCopies(char* out, const char* cellText, std::size_t cellLength, std::size_t cells) {
    std::array<char, cellCopySize> copied;  // held in registers: out cannot alias it
    std::memcpy(copied.data(), cellText, cellCopySize);
    for (std::size_t copy = 0; copy < cells; ++copy) {
        std::memcpy(out + copy * cellLength, copied.data(), cellCopySize);
    }
    return out + cells * cellLength;
}

// Where rendering the layout has got to: the next map entry, always a file's.
struct LayoutRendering {
    IDText idText;
    std::size_t position = 0;
    std::size_t cell = 0;
    std::size_t nextChunk = 0;
};

// Writes map entries at out as a blank and a cell text per cell, until out
// has passed stop or the map ends. A part may take up to renderSlack bytes
// past stop. For a kept text, which starts at out, the text offsets of every
// cellsPerChunk-th cell are recorded in chunkStarts; a streamed line passes
// none.
template <bool forKeptText>
char* renderEntries(char* out, const char* stop, std::span<const std::int8_t> diskMap,
                    LayoutRendering& rendering, std::vector<std::size_t>* chunkStarts) {
    static constexpr std::array<char, cellCopySize> freeText = {
        ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.'};
    // Worked on in locals: the text is written through char pointers, which
    // would otherwise make the compiler reload all of this after every copy.
    LayoutRendering state = rendering;
    const std::int8_t* const values = diskMap.data();
    const std::size_t entries = diskMap.size();
    const char* const start = out;
    const auto passCells = [&](std::size_t cells, std::size_t cellLength) {
        if (!forKeptText) {
            return;
        }
        if (state.cell + cells > state.nextChunk) {
            chunkStarts->push_back(static_cast<std::size_t>(out - start) +
                                   (state.nextChunk - state.cell) * cellLength + 1);
            state.nextChunk += cellsPerChunk;
        }
        state.cell += cells;
    };
    // A file and the gap behind it at a time.
    for (; state.position < entries && out < stop; state.position += 2) {
        if (state.position != 0) {
            incrementID(state.idText);
        }
        const auto fileCells = static_cast<std::size_t>(values[state.position]);
        passCells(fileCells, state.idText.length);
        out = writeCopies(out, state.idText.text.data(), state.idText.length, fileCells);
        if (state.position + 1 == entries) {
            continue;
        }
        const auto gapCells = static_cast<std::size_t>(values[state.position + 1]);
        passCells(gapCells, 2);
        std::memcpy(out, freeText.data(), freeText.size());  // nine free cells at most
        out += 2 * gapCells;
    }
    state.position = std::min(state.position, entries);
    rendering = state;
    return out;
}

constexpr std::size_t renderSlack = 9 * 20 + 2 * 9 + 2 * cellCopySize;

// Renders the layout into the kept text.
void keepLayoutText(CellListText& list, const LayoutSource& layout) {
    list.text.resize(layoutTextBound(layout));
    list.chunkStarts.clear();
    list.chunkStarts.reserve(layout.cells / cellsPerChunk + 1);
    char* const text = list.text.data();
    LayoutRendering rendering;
    const char* const end = renderEntries<true>(text, text + list.text.size(), layout.diskMap,
                                                rendering, &list.chunkStarts);
    // "[" takes the place of the first cell's blank.
    const std::size_t cellsSize = std::max<std::size_t>(static_cast<std::size_t>(end - text), 1);
    text[0] = '[';
    text[cellsSize] = ']';
    text[cellsSize + 1] = '\n';
    list.size = cellsSize + 2;
}

// Prints the layout's line without keeping its text, a buffer at a time.
bool streamLayout(OutputSink& sink, const LayoutSource& layout) {
    const std::size_t partSize = std::max<std::size_t>(sink.settings.flushBytes, 1);
    LayoutRendering rendering;
    bool first = true;
    while (first || rendering.position < layout.diskMap.size()) {
        char* const out = reserve(sink, partSize + renderSlack);
        if (out == nullptr) {
            return false;
        }
        char* end = renderEntries<false>(out, out + partSize, layout.diskMap, rendering, nullptr);
        if (first) {
            out[0] = '[';  // in place of the first cell's blank
            end = std::max(end, out + 1);
            first = false;
        }
        if (!commitCopy(sink, out, static_cast<std::size_t>(end - out)) ||
            (sink.pendingBytes >= sink.settings.flushBytes && !flush(sink))) {
            return false;
        }
    }
    return appendCopy(sink, "]\n", 2) &&
           (sink.pendingBytes < sink.settings.flushBytes || flush(sink));
}

std::size_t cellOffset(const CellListText& list, std::span<const std::int64_t> blocks,
                       std::int64_t cell) {
    const std::int64_t chunk = cell / cellsPerChunk;
    std::size_t offset = list.chunkStarts[index(chunk)];
    for (std::int64_t i = chunk * cellsPerChunk; i < cell; ++i) {
        offset += cellTextLength(blocks[index(i)]) + 1;
    }
    return offset;
}

std::size_t rangeTextLength(std::span<const std::int64_t> blocks, CellRange range) {
    std::size_t length = 0;
    for (std::int64_t i = range.begin; i < range.end; ++i) {
        length += cellTextLength(blocks[index(i)]) + 1;
    }
    return length - 1;
}

void renderRange(std::string& out, std::span<const std::int64_t> blocks, CellRange range) {
    out.clear();
    char cellText[20];
    for (std::int64_t i = range.begin; i < range.end; ++i) {
        if (i != range.begin) {
            out += ' ';
        }
        out.append(cellText, writeCellText(cellText, blocks[index(i)]));
    }
}

void growText(CellListText& list, std::size_t size) {
    if (size + textSlack > list.text.size()) {
        list.text.resize(std::max(size + textSlack, list.text.size() + list.text.size() / 2));
    }
}

// Moves the text between and after the two ranges so that the new range
// texts fit, without overwriting anything still to be moved.
void shiftAround(CellListText& list, const TraceEdit& edit, std::ptrdiff_t firstDelta,
                 std::ptrdiff_t secondDelta) {
    char* const text = list.text.data();
    const std::size_t middleBegin = edit.firstOffset + edit.firstLength;
    const std::size_t middleSize = edit.secondOffset - middleBegin;
    const std::size_t suffixBegin = edit.secondOffset + edit.secondLength;
    const std::size_t suffixSize = list.size - suffixBegin;
    const auto moveMiddle = [&] {
        std::memmove(text + shifted(middleBegin, firstDelta), text + middleBegin, middleSize);
    };
    const auto moveSuffix = [&] {
        std::memmove(text + shifted(suffixBegin, firstDelta + secondDelta), text + suffixBegin,
                     suffixSize);
    };
    if (firstDelta + secondDelta > 0) {
        moveSuffix();
        moveMiddle();
    } else {
        moveMiddle();
        moveSuffix();
    }
}

void shiftChunks(CellListText& list, std::int64_t fromCell, std::int64_t toCell,
                 std::ptrdiff_t delta) {
    if (delta == 0) {
        return;
    }
    const std::int64_t firstChunk = (fromCell + cellsPerChunk - 1) / cellsPerChunk;
    const std::int64_t endChunk =
        std::min<std::int64_t>((toCell + cellsPerChunk - 1) / cellsPerChunk,
                               static_cast<std::int64_t>(list.chunkStarts.size()));
    for (std::int64_t chunk = firstChunk; chunk < endChunk; ++chunk) {
        list.chunkStarts[index(chunk)] = shifted(list.chunkStarts[index(chunk)], delta);
    }
}

// Chunks that start strictly inside a range, whose new text starts at offset.
void restartChunksInside(CellListText& list, std::span<const std::int64_t> blocks, CellRange range,
                         std::size_t offset) {
    for (std::int64_t cell = range.begin; cell < range.end; ++cell) {
        if (cell != range.begin && cell % cellsPerChunk == 0) {
            list.chunkStarts[index(cell / cellsPerChunk)] = offset;
        }
        offset += cellTextLength(blocks[index(cell)]) + 1;
    }
}

void commitEdit(TraceWriter& writer, const TraceEdit& edit, std::span<const std::int64_t> blocks) {
    CellListText& list = writer.list;
    renderRange(writer.firstText, blocks, edit.first);
    renderRange(writer.secondText, blocks, edit.second);
    const std::ptrdiff_t firstDelta = difference(writer.firstText.size(), edit.firstLength);
    const std::ptrdiff_t secondDelta = difference(writer.secondText.size(), edit.secondLength);
    const std::size_t newSize = shifted(list.size, firstDelta + secondDelta);
    growText(list, newSize);
    shiftAround(list, edit, firstDelta, secondDelta);
    const std::size_t newSecondOffset = shifted(edit.secondOffset, firstDelta);
    std::memcpy(list.text.data() + edit.firstOffset, writer.firstText.data(),
                writer.firstText.size());
    std::memcpy(list.text.data() + newSecondOffset, writer.secondText.data(),
                writer.secondText.size());
    list.size = newSize;

    restartChunksInside(list, blocks, edit.first, edit.firstOffset);
    shiftChunks(list, edit.first.end, edit.second.begin + 1, firstDelta);
    restartChunksInside(list, blocks, edit.second, newSecondOffset);
    shiftChunks(list, edit.second.end, static_cast<std::int64_t>(blocks.size()),
                firstDelta + secondDelta);
}

}  // namespace

TraceWriter makeTraceWriter(int fd, TraceSettings settings) {
    TraceWriter writer;
    writer.sink.fd = fd;
    writer.sink.settings = settings;
    writer.sink.buffer.resize(settings.flushBytes + settings.copyLimit);
    return writer;
}

bool printLayout(TraceWriter& writer, const DiskLayout& layout) {
    writer.layout = LayoutSource{layout.diskMap, layout.blocks.size()};
    writer.textKept = false;
    return streamLayout(writer.sink, writer.layout);
}

bool printCellList(TraceWriter& writer) {
    if (!writer.textKept) {
        return streamLayout(writer.sink, writer.layout);  // nothing has changed
    }
    const Piece whole{writer.list.text.data(), writer.list.size, true};
    return emitLine(writer.sink, std::span(&whole, 1));
}

TraceEdit beginEdit(TraceWriter& writer, std::span<const std::int64_t> blocks, CellRange first,
                    CellRange second) {
    if (!writer.textKept) {
        keepLayoutText(writer.list, writer.layout);
        writer.textKept = true;
    }
    TraceEdit edit;
    edit.first = first;
    edit.second = second;
    edit.firstOffset = cellOffset(writer.list, blocks, first.begin);
    edit.firstLength = rangeTextLength(blocks, first);
    edit.secondOffset = cellOffset(writer.list, blocks, second.begin);
    edit.secondLength = rangeTextLength(blocks, second);
    return edit;
}

bool printEditStep(TraceWriter& writer, const TraceEdit& edit,
                   std::span<const std::int64_t> blocks) {
    renderRange(writer.firstText, blocks, edit.first);
    renderRange(writer.secondText, blocks, edit.second);
    const char* const text = writer.list.text.data();
    const std::size_t middleBegin = edit.firstOffset + edit.firstLength;
    const std::size_t suffixBegin = edit.secondOffset + edit.secondLength;
    const std::array<Piece, 5> pieces{{
        {text, edit.firstOffset, true},
        {writer.firstText.data(), writer.firstText.size(), false},
        {text + middleBegin, edit.secondOffset - middleBegin, true},
        {writer.secondText.data(), writer.secondText.size(), false},
        {text + suffixBegin, writer.list.size - suffixBegin, true},
    }};
    return emitLine(writer.sink, pieces);
}

bool endEdit(TraceWriter& writer, const TraceEdit& edit, std::span<const std::int64_t> blocks) {
    if (writer.sink.pendingReferencesText && !flush(writer.sink)) {
        return false;
    }
    commitEdit(writer, edit, blocks);
    return writer.sink.error == 0;
}

bool flushTrace(TraceWriter& writer) { return flush(writer.sink); }

void enlargePipe(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return;
    }
    constexpr int wanted = 1 << 20;
    if (fcntl(fd, F_GETPIPE_SZ) >= wanted) {
        return;
    }
    for (int size = wanted; size >= (1 << 17); size /= 2) {
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) {
            return;
        }
    }
}
