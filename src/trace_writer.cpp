/*
 * Prints the cell list one line at a time, taking unchanged text from memory and rendering afresh
 * the two cell ranges an edit touches. Until the first edit, lines are streamed from the layout's
 * map; beginEdit then renders the list once into chunks, with marks holding cell offsets at
 * regular steps. printEditStep joins kept and fresh pieces into a line, which goes to the sink
 * copied or by reference, depending on its length. endEdit rebuilds the chunks the ranges lie in,
 * which ends the use of that TraceEdit's positions.
 */
#include "trace_writer.hpp"

#include <algorithm>
#include <cstring>

namespace {

// About four pages of text a chunk.
constexpr std::size_t chunkTextBytes = std::size_t{16} << 10;

std::size_t index(std::int64_t position) { return static_cast<std::size_t>(position); }

std::size_t cellLength(std::span<const std::int64_t> blocks, std::int64_t cell) {
    return cellTextLength(blocks[index(cell)]);
}

// Writes the range's cell texts at out, separated by blanks.
char* renderCells(char* out, std::span<const std::int64_t> blocks, CellRange range) {
    for (std::int64_t cell = range.begin; cell < range.end; ++cell) {
        if (cell != range.begin) {
            *out++ = ' ';
        }
        out = writeCellText(out, blocks[index(cell)]);
    }
    return out;
}

// Counts a blank after each cell and takes the last one off again: texts of 1, 2 and 1 bytes give
// 2 + 3 + 2 - 1 = 6. The range must hold a cell, as an empty one would wrap to the largest size_t.
std::size_t renderedLength(std::span<const std::int64_t> blocks, CellRange range) {
    std::size_t length = 0;
    for (std::int64_t cell = range.begin; cell < range.end; ++cell) {
        length += cellLength(blocks, cell) + 1;
    }
    return length - 1;
}

void renderRange(std::string& out, std::span<const std::int64_t> blocks, CellRange range) {
    out.resize(renderedLength(blocks, range));
    renderCells(out.data(), blocks, range);
}

CellRange cellsOfChunk(const CellListText& list, std::size_t chunk, std::int64_t cells) {
    const auto begin = static_cast<std::int64_t>(chunk) * list.cellsPerChunk;
    return {begin, std::min(begin + list.cellsPerChunk, cells)};
}

// So many cells that a chunk of the longest IDs there are holds about
// chunkTextBytes, in whole marks.
std::int64_t chunkCellsFor(std::span<const std::int64_t> blocks) {
    // For no cells max_element returns the end, so blocks must not be empty.
    const std::int64_t highest = *std::max_element(blocks.begin(), blocks.end());
    const auto cellBytes = static_cast<std::int64_t>(cellTextLength(highest) + 1);
    // IDs of 4 bytes take 5 with their blank, so 16384 / 5 gives 3276 cells before the rounding
    // down to whole marks.
    const auto cells = static_cast<std::int64_t>(chunkTextBytes) / cellBytes;
    // Whole marks put a mark on the first cell of each chunk, so cellPosition can count from a
    // mark without crossing into another chunk.
    return std::max(cellsPerMark, cells / cellsPerMark * cellsPerMark);
}

// Renders a chunk from the cells, and records its marks.
TextChunk renderChunk(TraceWriter& writer, std::span<const std::int64_t> blocks,
                      std::size_t chunk) {
    CellListText& list = writer.list;
    const auto cells = static_cast<std::int64_t>(blocks.size());
    const CellRange range = cellsOfChunk(list, chunk, cells);
    TextChunk text;
    // Three bytes beyond the cells and the blanks between them: the opening bracket, the blank or
    // closing bracket after the last cell, and the newline. A middle chunk uses one of them.
    text.pages = takePages(writer.sink, renderedLength(blocks, range) + 3);
    char* const start = text.pages.data;
    char* out = start;
    if (chunk == 0) {
        *out++ = '[';
    }
    for (std::int64_t cell = range.begin; cell < range.end; ++cell) {
        // The offset counts from the chunk's own start, so rebuilding one chunk leaves the marks
        // of the others right.
        if (cell % cellsPerMark == 0) {
            list.marks[index(cell / cellsPerMark)] = static_cast<std::uint32_t>(out - start);
        }
        out = writeCellText(out, blocks[index(cell)]);
        *out++ = ' ';
    }
    if (range.end == cells) {
        out[-1] = ']';
        *out++ = '\n';
    }
    text.size = static_cast<std::size_t>(out - start);
    return text;
}

// cellsPerChunk and the size of marks must be set before the first renderChunk, which finds its
// cells by the one and writes into the other by index.
void keepText(TraceWriter& writer, std::span<const std::int64_t> blocks) {
    CellListText& list = writer.list;
    list.cellsPerChunk = chunkCellsFor(blocks);
    const auto cells = static_cast<std::int64_t>(blocks.size());
    const std::int64_t chunks = (cells + list.cellsPerChunk - 1) / list.cellsPerChunk;
    list.marks.assign(index((cells + cellsPerMark - 1) / cellsPerMark), 0);
    list.chunks.clear();
    for (std::size_t chunk = 0; chunk < index(chunks); ++chunk) {
        list.chunks.push_back(renderChunk(writer, blocks, chunk));
    }
    writer.textKept = true;
}

// Starts at the nearest mark at or before the cell and adds the cells between, each with its
// blank. After the bracket at offset 0, two one-byte cells put cell 2 at 1 + 2 + 2 = 5. The
// lengths come from blocks, which must still match the kept text there.
TextPosition cellPosition(const CellListText& list, std::span<const std::int64_t> blocks,
                          std::int64_t cell) {
    const std::int64_t mark = cell / cellsPerMark * cellsPerMark;
    std::size_t offset = list.marks[index(mark / cellsPerMark)];
    for (std::int64_t i = mark; i < cell; ++i) {
        offset += cellLength(blocks, i) + 1;
    }
    return {index(cell / list.cellsPerChunk), offset};
}

// Just past the text of the range's last cell.
TextPosition rangeEnd(const CellListText& list, std::span<const std::int64_t> blocks,
                      CellRange range) {
    // Goes through the last cell rather than asking for range.end, which may lie in the next chunk
    // or past the list.
    TextPosition last = cellPosition(list, blocks, range.end - 1);
    last.offset += cellLength(blocks, range.end - 1);
    return last;
}

TextPosition textEnd(const CellListText& list) {
    return {list.chunks.size() - 1, list.chunks.back().size};
}

// The kept text from `from` up to `to`, a piece a chunk.
void addSpan(std::vector<LinePiece>& pieces, const CellListText& list, TextPosition from,
             TextPosition to) {
    for (std::size_t chunk = from.chunk; chunk <= to.chunk; ++chunk) {
        const TextChunk& text = list.chunks[chunk];
        // When both ends lie in one chunk, both offsets apply to it; chunks between the ends are
        // taken whole.
        const std::size_t begin = chunk == from.chunk ? from.offset : 0;
        const std::size_t end = chunk == to.chunk ? to.offset : text.size;
        if (end > begin) {
            pieces.push_back({text.pages.data + begin, end - begin, true});
        }
    }
}

// Marked as not kept, because the next edit step overwrites the string; emitReferenced therefore
// copies such a piece.
void addCopy(std::vector<LinePiece>& pieces, const std::string& text) {
    if (!text.empty()) {
        pieces.push_back({text.data(), text.size(), false});
    }
}

bool emitCopied(OutputSink& sink, std::span<const LinePiece> pieces, std::size_t lineSize) {
    char* const start = reserve(sink, lineSize);
    if (start == nullptr) {
        return false;
    }
    char* out = start;
    for (const LinePiece& piece : pieces) {
        std::memcpy(out, piece.data, piece.size);
        out += piece.size;
    }
    return commitCopy(sink, start, lineSize);
}

// Kept text goes by reference, so its bytes must stay unchanged until written; rebuildChunk keeps
// to that by writing into new pages.
bool emitReferenced(OutputSink& sink, std::span<const LinePiece> pieces) {
    for (const LinePiece& piece : pieces) {
        const bool added = piece.kept ? appendReference(sink, piece.data, piece.size)
                                      : appendCopy(sink, piece.data, piece.size);
        if (!added) {
            return false;
        }
    }
    return true;
}

bool emitLine(TraceWriter& writer) {
    OutputSink& sink = writer.sink;
    if (sink.error != 0) {
        return false;
    }
    std::size_t lineSize = 0;
    for (const LinePiece& piece : writer.pieces) {
        lineSize += piece.size;
    }
    const bool emitted = lineSize <= writer.copyLimit ? emitCopied(sink, writer.pieces, lineSize)
                                                      : emitReferenced(sink, writer.pieces);
    return emitted && flushWhenFull(sink);
}

// Where a range's old text lies in one chunk, and which of its cells.
struct Replacement {
    std::size_t chunk = 0;
    // Byte offsets into the chunk's old text, from included and to excluded.
    std::size_t from = 0;
    std::size_t to = 0;
    CellRange cells;
};

// Cuts the range at chunk borders, one replacement a chunk in rising order. Cells 60 up to 70,
// with 64 cells a chunk, give 60 up to 64 and 64 up to 70.
void addReplacements(std::vector<Replacement>& replacements, const CellListText& list,
                     std::int64_t cells, CellRange range, TextPosition begin, TextPosition end) {
    for (std::size_t chunk = begin.chunk; chunk <= end.chunk; ++chunk) {
        const CellRange chunkCells = cellsOfChunk(list, chunk, cells);
        Replacement replacement;
        replacement.chunk = chunk;
        replacement.from = chunk == begin.chunk ? begin.offset : 0;
        // A chunk that the range runs past ends in its last cell's blank.
        replacement.to = chunk == end.chunk ? end.offset : list.chunks[chunk].size - 1;
        replacement.cells = {std::max(range.begin, chunkCells.begin),
                             std::min(range.end, chunkCells.end)};
        replacements.push_back(replacement);
    }
}

// Moves the marks of cells from fromCell up to and including lastCell.
void shiftMarks(CellListText& list, std::int64_t fromCell, std::int64_t lastCell,
                std::ptrdiff_t delta) {
    if (delta == 0) {
        return;
    }
    // Rounds up to the next mark: from cell 70, with a mark every 64 cells, the first one moved is
    // 128.
    const std::int64_t first = (fromCell + cellsPerMark - 1) / cellsPerMark * cellsPerMark;
    for (std::int64_t mark = first; mark <= lastCell; mark += cellsPerMark) {
        std::uint32_t& offset = list.marks[index(mark / cellsPerMark)];
        offset = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(offset) + delta);
    }
}

// Makes a chunk anew, in fresh pages, with its replacements' cells as
// blocks now has them, and retires its old pages.
void rebuildChunk(TraceWriter& writer, std::span<const std::int64_t> blocks,
                  std::span<const Replacement> replacements) {
    // The replacements must belong to one chunk, in rising order without overlap, since the text
    // between them is copied in a single pass.
    CellListText& list = writer.list;
    TextChunk& chunk = list.chunks[replacements.front().chunk];
    const CellRange chunkCells =
        cellsOfChunk(list, replacements.front().chunk, static_cast<std::int64_t>(blocks.size()));
    std::size_t newSize = chunk.size;
    for (const Replacement& replacement : replacements) {
        newSize += renderedLength(blocks, replacement.cells);
        newSize -= replacement.to - replacement.from;
    }
    PageBlock pages = takePages(writer.sink, newSize);
    const char* const old = chunk.pages.data;
    char* const start = pages.data;
    char* out = start;
    std::size_t copiedUpTo = 0;
    std::ptrdiff_t delta = 0;  // how far the text after the last replacement moved
    std::int64_t unmarked = chunkCells.begin;
    for (const Replacement& replacement : replacements) {
        std::memcpy(out, old + copiedUpTo, replacement.from - copiedUpTo);
        out += replacement.from - copiedUpTo;
        // Includes the first replaced cell: its start moves only by what earlier replacements
        // changed, which is why the loop below marks just the later cells.
        shiftMarks(list, unmarked, replacement.cells.begin, delta);
        for (std::int64_t cell = replacement.cells.begin; cell < replacement.cells.end; ++cell) {
            if (cell != replacement.cells.begin) {
                *out++ = ' ';
                if (cell % cellsPerMark == 0) {
                    list.marks[index(cell / cellsPerMark)] =
                        static_cast<std::uint32_t>(out - start);
                }
            }
            out = writeCellText(out, blocks[index(cell)]);
        }
        copiedUpTo = replacement.to;
        // Sums up all replacements so far: if the first puts 9 bytes in place of old offsets 10 up
        // to 22, this is 19 - 22 = -3.
        delta = (out - start) - static_cast<std::ptrdiff_t>(copiedUpTo);
        unmarked = replacement.cells.end;
    }
    // The rest includes the chunk's closing blank, or the bracket and newline.
    std::memcpy(out, old + copiedUpTo, chunk.size - copiedUpTo);
    shiftMarks(list, unmarked, chunkCells.end - 1, delta);
    retirePages(writer.sink, std::move(chunk.pages));
    chunk.pages = std::move(pages);
    chunk.size = newSize;
}

}  // namespace

TraceWriter makeTraceWriter(int fd, TraceSettings settings) {
    TraceWriter writer;
    const SinkSettings sinkSettings{settings.flushBytes, settings.splice};
    writer.sink = makeOutputSink(fd, sinkSettings,
                                 settings.flushBytes + settings.copyLimit + layoutRenderSlack());
    writer.copyLimit = settings.copyLimit;
    return writer;
}

bool printLayout(TraceWriter& writer, const DiskLayout& layout) {
    writer.layout = LayoutSource{layout.diskMap, static_cast<std::size_t>(layout.cellCount)};
    writer.textKept = false;
    return streamLayout(writer.sink, writer.layout, writer.sink.settings.flushBytes);
}

bool printCellList(TraceWriter& writer) {
    if (!writer.textKept) {
        // Nothing has changed.
        return streamLayout(writer.sink, writer.layout, writer.sink.settings.flushBytes);
    }
    writer.pieces.clear();
    addSpan(writer.pieces, writer.list, {}, textEnd(writer.list));
    return emitLine(writer);
}

// Measures where both ranges lie in the kept text while blocks still agrees with it, so it must
// run before the edit changes a cell.
TraceEdit beginEdit(TraceWriter& writer, std::span<const std::int64_t> blocks, CellRange first,
                    CellRange second) {
    if (!writer.textKept) {
        keepText(writer, blocks);
    }
    TraceEdit edit;
    edit.first = first;
    edit.second = second;
    edit.firstBegin = cellPosition(writer.list, blocks, first.begin);
    edit.firstEnd = rangeEnd(writer.list, blocks, first);
    edit.secondBegin = cellPosition(writer.list, blocks, second.begin);
    edit.secondEnd = rangeEnd(writer.list, blocks, second);
    return edit;
}

bool printEditStep(TraceWriter& writer, const TraceEdit& edit,
                   std::span<const std::int64_t> blocks) {
    // Both strings are rendered before a piece points into them, as resizing could move their
    // bytes.
    renderRange(writer.firstText, blocks, edit.first);
    renderRange(writer.secondText, blocks, edit.second);
    std::vector<LinePiece>& pieces = writer.pieces;
    pieces.clear();
    // The offsets from beginEdit hold for each step, since the kept text does not change until
    // endEdit. The fresh texts may therefore be longer or shorter than what they replace.
    addSpan(pieces, writer.list, {}, edit.firstBegin);
    addCopy(pieces, writer.firstText);
    addSpan(pieces, writer.list, edit.firstEnd, edit.secondBegin);
    addCopy(pieces, writer.secondText);
    addSpan(pieces, writer.list, edit.secondEnd, textEnd(writer.list));
    return emitLine(writer);
}

bool endEdit(TraceWriter& writer, const TraceEdit& edit, std::span<const std::int64_t> blocks) {
    const auto cells = static_cast<std::int64_t>(blocks.size());
    std::vector<Replacement> replacements;
    addReplacements(replacements, writer.list, cells, edit.first, edit.firstBegin, edit.firstEnd);
    addReplacements(replacements, writer.list, cells, edit.second, edit.secondBegin,
                    edit.secondEnd);
    // Replacements in one chunk are adjacent, since first lies before second, and go into one
    // rebuild: their offsets refer to the old text, which a separate rebuild would already have
    // shifted. Chunks 2, 2 and 3 make two rebuilds.
    for (std::size_t first = 0; first < replacements.size();) {
        std::size_t end = first;
        while (end < replacements.size() && replacements[end].chunk == replacements[first].chunk) {
            ++end;
        }
        rebuildChunk(writer, blocks, std::span(replacements).subspan(first, end - first));
        first = end;
    }
    // rebuildChunk returns nothing, so a failure on the way shows in the sink's error.
    return writer.sink.error == 0;
}

bool flushTrace(TraceWriter& writer) { return flush(writer.sink); }
