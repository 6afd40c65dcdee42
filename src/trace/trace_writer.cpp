// The trace writer: the kept text of the cell list and the lines made from it.

#include "trace_writer.hpp"

#include "spliced_layout.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace diskcompact {

namespace {

// A chunk's text, between four and eight pages: each chunk's last page is a
// pipe slot of its own, part full, and each move makes two chunks anew in
// fresh memory. A long line is printed many times over for each move, so
// there the slots weigh more, and its chunks are longer.
constexpr std::size_t shortestChunkText = std::size_t{16} << 10;
constexpr std::size_t longestChunkText = std::size_t{32} << 10;

std::size_t chunkTextBytes(std::size_t lineBytes) {
    return std::clamp(lineBytes / 16, shortestChunkText, longestChunkText);
}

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

// Into a pipe by vmsplice, so many cells that a chunk of the longest IDs
// there are holds about chunkTextBytes, in whole marks: a move makes two
// chunks anew. Written with writev, where bytes handed over are copied at
// once, the whole text is one chunk, which a move edits in place, and a
// line is a few pieces.
std::int64_t chunkCellsFor(const LayoutSource& layout, std::size_t lineBytes, bool splicing) {
    const auto cells = static_cast<std::int64_t>(layout.cells);
    if (!splicing) {
        return std::max<std::int64_t>((cells + cellsPerMark - 1) / cellsPerMark, 1) * cellsPerMark;
    }
    const auto cellBytes = static_cast<std::int64_t>(longestIDLength(layout) + 1);
    const auto chunkCells = static_cast<std::int64_t>(chunkTextBytes(lineBytes)) / cellBytes;
    return std::max(cellsPerMark, chunkCells / cellsPerMark * cellsPerMark);
}

// The room a chunk of `size` bytes is given. Edited in place, it has room
// to grow, so that the next version may take the same room. Into a pipe by
// vmsplice every version is made anew, so room it never uses would only be
// fresh memory faulted in for nothing.
std::size_t chunkRoom(const OutputSink& sink, std::size_t size) {
    return sink.splicing ? size : size + size / 8;
}

// A chunk's part of the layout's text, in pages of its own.
TextChunk copyChunk(TraceWriter& writer, const char* text, std::size_t size) {
    TextChunk chunk;
    chunk.size = size;
    chunk.space = takeChunkSpace(writer.arena, writer.sink, chunkRoom(writer.sink, chunk.size));
    std::memcpy(chunk.space.data, text, chunk.size);
    return chunk;
}

void dropChunks(TraceWriter& writer) {
    for (const TextChunk& chunk : writer.list.chunks) {
        giveBackChunkSpace(writer.arena, writer.sink, chunk.space);
    }
    writer.list.chunks.clear();
}

// The first edit starts from the layout, which is rendered from the map in
// one go and, for splicing, cut into chunks.
void keepText(TraceWriter& writer) {
    writer.splicer.reset();  // no layout line is printed again: its memory goes first
    CellListText& list = writer.list;
    const auto cells = static_cast<std::int64_t>(writer.layout.cells);
    RenderedLayout layout =
        renderLayoutText(writer.layout, static_cast<std::size_t>(cellsPerMark), list.marks);
    list.cellsPerChunk = chunkCellsFor(writer.layout, layout.size, writer.sink.splicing);
    dropChunks(writer);
    writer.textKept = true;
    if (list.cellsPerChunk >= cells) {
        list.chunks.push_back(
            TextChunk{adoptChunkSpace(writer.arena, std::move(layout.pages)), layout.size});
        return;
    }
    const auto marks = static_cast<std::int64_t>(list.marks.size());
    const std::int64_t marksPerChunk = list.cellsPerChunk / cellsPerMark;
    std::size_t dropped = 0;  // the rendering's bytes before this are gone
    for (std::int64_t firstMark = 0; firstMark < marks; firstMark += marksPerChunk) {
        const std::int64_t endMark = std::min(firstMark + marksPerChunk, marks);
        // The first chunk starts with "[", the others with their first cell.
        const std::size_t begin = firstMark == 0 ? 0 : list.marks[index(firstMark)];
        const std::size_t end = endMark < marks ? list.marks[index(endMark)] : layout.size;
        list.chunks.push_back(
            copyChunk(writer, layout.pages.data + (begin - dropped), end - begin));
        // The rendering goes as its chunks take it, so that neither the
        // text nor its address space is held twice.
        const std::size_t before = dropped;
        dropped = end / pageSize() * pageSize();
        dropFrontPages(layout.pages, dropped - before);
        for (std::int64_t mark = firstMark; mark < endMark; ++mark) {
            list.marks[index(mark)] -= begin;
        }
    }
}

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
        const std::size_t begin = chunk == from.chunk ? from.offset : 0;
        const std::size_t end = chunk == to.chunk ? to.offset : text.size;
        if (end > begin) {
            pieces.push_back({text.space.data + begin, end - begin, true});
        }
    }
}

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
    if (failed(sink.failure)) {
        return false;
    }
    std::size_t lineSize = 0;
    for (const LinePiece& piece : writer.pieces) {
        lineSize += piece.size;
    }
    const std::size_t copyLimit =
        sink.splicing ? std::min(writer.copyLimit, writer.splicedCopyLimit) : writer.copyLimit;
    const bool emitted = lineSize <= copyLimit ? emitCopied(sink, writer.pieces, lineSize)
                                               : emitReferenced(sink, writer.pieces);
    return emitted && flushWhenFull(sink);
}

// Where a range's old text lies in one chunk, and which of its cells.
struct Replacement {
    std::size_t chunk = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    CellRange cells;
};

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
    const std::int64_t first = (fromCell + cellsPerMark - 1) / cellsPerMark * cellsPerMark;
    for (std::int64_t mark = first; mark <= lastCell; mark += cellsPerMark) {
        std::size_t& offset = list.marks[index(mark / cellsPerMark)];
        offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
    }
}

// How far the text behind each replacement moves: the sum of the changes
// in length of it and every replacement before it.
std::vector<std::ptrdiff_t> shiftsAfter(std::span<const std::int64_t> blocks,
                                        std::span<const Replacement> replacements) {
    std::vector<std::ptrdiff_t> shifts;
    std::ptrdiff_t shift = 0;
    for (const Replacement& replacement : replacements) {
        shift += static_cast<std::ptrdiff_t>(renderedLength(blocks, replacement.cells)) -
                 static_cast<std::ptrdiff_t>(replacement.to - replacement.from);
        shifts.push_back(shift);
    }
    return shifts;
}

std::size_t shifted(std::size_t offset, std::ptrdiff_t shift) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + shift);
}

// Writes the chunk's new text at out, from its old text and the cells.
void copyEdited(char* out, const TextChunk& chunk, std::span<const std::int64_t> blocks,
                std::span<const Replacement> replacements) {
    const char* const old = chunk.space.data;
    std::size_t copiedUpTo = 0;
    for (const Replacement& replacement : replacements) {
        std::memcpy(out, old + copiedUpTo, replacement.from - copiedUpTo);
        out = renderCells(out + (replacement.from - copiedUpTo), blocks, replacement.cells);
        copiedUpTo = replacement.to;
    }
    std::memcpy(out, old + copiedUpTo, chunk.size - copiedUpTo);
}

// The same within the chunk's own pages, which have room: the stretches
// between replacements that move right are moved from the last one back,
// then those that move left from the first one on, so that none is written
// over before it has moved.
void editInPlace(TextChunk& chunk, std::span<const std::int64_t> blocks,
                 std::span<const Replacement> replacements,
                 std::span<const std::ptrdiff_t> shifts) {
    char* const text = chunk.space.data;
    const auto moveStretch = [&](std::size_t after) {
        const std::size_t begin = replacements[after].to;
        const std::size_t end =
            after + 1 < replacements.size() ? replacements[after + 1].from : chunk.size;
        std::memmove(text + shifted(begin, shifts[after]), text + begin, end - begin);
    };
    for (std::size_t after = replacements.size(); after-- > 0;) {
        if (shifts[after] > 0) {
            moveStretch(after);
        }
    }
    for (std::size_t after = 0; after < replacements.size(); ++after) {
        if (shifts[after] < 0) {
            moveStretch(after);
        }
    }
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        renderCells(text + shifted(replacements[i].from, shift), blocks, replacements[i].cells);
        shift = shifts[i];
    }
}

// The marks of the chunk's cells after its replacements.
void moveMarks(CellListText& list, std::span<const std::int64_t> blocks, CellRange chunkCells,
               std::span<const Replacement> replacements, std::span<const std::ptrdiff_t> shifts) {
    std::int64_t unmarked = chunkCells.begin;
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        const Replacement& replacement = replacements[i];
        shiftMarks(list, unmarked, replacement.cells.begin, shift);
        std::size_t offset = shifted(replacement.from, shift);
        for (std::int64_t cell = replacement.cells.begin + 1; cell < replacement.cells.end;
             ++cell) {
            offset += cellLength(blocks, cell - 1) + 1;
            if (cell % cellsPerMark == 0) {
                list.marks[index(cell / cellsPerMark)] = offset;
            }
        }
        shift = shifts[i];
        unmarked = replacement.cells.end;
    }
    shiftMarks(list, unmarked, chunkCells.end - 1, shift);
}

// Takes the chunk's replacements, with their cells as blocks now has them,
// into its text. Where nothing was ever spliced and the chunk's pages have
// room, once nothing pending refers to them, in place; otherwise into fresh
// pages, and the old ones are retired.
bool editChunk(TraceWriter& writer, std::span<const std::int64_t> blocks,
               std::span<const Replacement> replacements) {
    CellListText& list = writer.list;
    OutputSink& sink = writer.sink;
    const std::size_t chunkIndex = replacements.front().chunk;
    TextChunk& chunk = list.chunks[chunkIndex];
    const std::vector<std::ptrdiff_t> shifts = shiftsAfter(blocks, replacements);
    const std::size_t newSize = shifted(chunk.size, shifts.back());
    const bool inPlace = !sink.splicing && !sink.spliced && newSize <= chunk.space.capacity;
    if (inPlace) {
        if (sink.pendingReferences && !flush(sink)) {
            return false;
        }
        editInPlace(chunk, blocks, replacements, shifts);
    } else {
        const ChunkSpace space = takeChunkSpace(writer.arena, sink, chunkRoom(sink, newSize));
        copyEdited(space.data, chunk, blocks, replacements);
        giveBackChunkSpace(writer.arena, sink, std::exchange(chunk.space, space));
    }
    chunk.size = newSize;
    const CellRange chunkCells =
        cellsOfChunk(list, chunkIndex, static_cast<std::int64_t>(blocks.size()));
    moveMarks(list, blocks, chunkCells, replacements, shifts);
    return true;
}

// Copies the chunks of sparse blocks into the block cut from, so that the
// sparse ones are let go.
void emptySparseBlocks(TraceWriter& writer) {
    TextArena& arena = writer.arena;
    while (!arena.sparse.empty()) {
        const std::size_t block = arena.sparse.back();
        arena.sparse.pop_back();
        for (TextChunk& chunk : writer.list.chunks) {
            if (!blockIsSparse(arena, block)) {
                break;
            }
            if (chunk.space.block != block) {
                continue;
            }
            const ChunkSpace space = takeChunkSpace(arena, writer.sink, chunk.space.capacity);
            std::memcpy(space.data, chunk.space.data, chunk.size);
            giveBackChunkSpace(arena, writer.sink, std::exchange(chunk.space, space));
        }
    }
}

// The splicer is made for the first line and kept for every one after it.
LayoutSplicer* layoutSplicer(TraceWriter& writer) {
    if (writer.splicer == nullptr && !writer.layoutCopied) {
        writer.layoutParts = splicedLayoutParts(writer.layout);
        if (writer.layoutParts.size() >= fewestSplicedParts) {
            writer.splicer =
                startLayoutSplicer(writer.layout, writer.layoutParts, writer.layoutWorkers);
        }
        writer.layoutCopied = writer.splicer == nullptr;
    }
    return writer.splicer.get();
}

bool printLayoutLine(TraceWriter& writer) {
    if (layoutCanBeSpliced(writer.sink)) {
        LayoutSplicer* const splicer = layoutSplicer(writer);
        if (splicer != nullptr) {
            return spliceLayout(writer.sink, *splicer);
        }
    }
    return streamLayout(writer.sink, writer.layout, writer.sink.settings.flushBytes);
}

}  // namespace

TraceWriter makeTraceWriter(int fd, TraceSettings settings) {
    TraceWriter writer;
    const SinkSettings sinkSettings{settings.flushBytes, settings.splice};
    writer.sink = makeOutputSink(fd, sinkSettings,
                                 settings.flushBytes + settings.copyLimit + layoutRenderSlack());
    writer.copyLimit = settings.copyLimit;
    writer.splicedCopyLimit = settings.splicedCopyLimit;
    writer.layoutWorkers = settings.layoutWorkers;
    return writer;
}

bool printLayout(TraceWriter& writer, const DiskLayout& layout) {
    writer.layout = LayoutSource{layout.diskMap, static_cast<std::size_t>(layout.cellCount)};
    writer.layoutParts.clear();
    writer.splicer.reset();
    writer.layoutCopied = false;
    writer.textKept = false;
    // Handed over at once, so that the reader has it while the cells and
    // the kept text are laid out for the first move.
    return printLayoutLine(writer) && flush(writer.sink);
}

bool printCellList(TraceWriter& writer) {
    if (!writer.textKept) {
        // Nothing has changed.
        return printLayoutLine(writer);
    }
    writer.pieces.clear();
    addSpan(writer.pieces, writer.list, {}, textEnd(writer.list));
    return emitLine(writer);
}

TraceEdit beginEdit(TraceWriter& writer, std::span<const std::int64_t> blocks, CellRange first,
                    CellRange second) {
    if (!writer.textKept) {
        keepText(writer);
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
    renderRange(writer.firstText, blocks, edit.first);
    renderRange(writer.secondText, blocks, edit.second);
    std::vector<LinePiece>& pieces = writer.pieces;
    pieces.clear();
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
    for (std::size_t first = 0; first < replacements.size();) {
        std::size_t end = first;
        while (end < replacements.size() && replacements[end].chunk == replacements[first].chunk) {
            ++end;
        }
        if (!editChunk(writer, blocks, std::span(replacements).subspan(first, end - first))) {
            return false;
        }
        first = end;
    }
    emptySparseBlocks(writer);
    return !failed(writer.sink.failure);
}

bool flushTrace(TraceWriter& writer) { return flush(writer.sink); }

}  // namespace diskcompact
