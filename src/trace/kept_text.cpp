// The kept text of the cell list: its chunks, their marks, the arena they
// live in, and the pieces of every line printed from them.

#include "kept_text.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace diskcompact {

namespace {

constexpr std::size_t blockBytes = hugePageSize;
constexpr std::size_t firstBlockBytes = blockBytes / 8;

std::size_t freeSlot(TextArena& arena) {
    for (std::size_t slot = 0; slot < arena.blocks.size(); ++slot) {
        if (arena.blocks[slot].pages.data == nullptr) {
            return slot;
        }
    }
    arena.blocks.emplace_back();
    return arena.blocks.size() - 1;
}

constexpr std::size_t spareLimit = 64;

void retireBlock(TextArena& arena, const SinkState& sink, std::size_t block) {
    arena.retired.push_back({std::move(arena.blocks[block].pages), sink.writes});
    arena.blocks[block] = ArenaBlock{};
}

// Retired blocks that nothing pending refers to become spare; where anything
// was spliced a pipe may still hold their pages, so they are emptied first.
void spareWrittenBlocks(TextArena& arena, const SinkState& sink) {
    std::size_t kept = 0;
    for (RetiredBlock& block : arena.retired) {
        if (block.writes >= sink.writes) {
            arena.retired[kept++] = std::move(block);
        } else if (arena.spare.size() < spareLimit) {
            if (sink.spliced) {
                discardPages(block.pages, block.pages.size);
            }
            arena.spare.push_back(std::move(block.pages));
        }
    }
    arena.retired.resize(kept);
}

enum class NewPages { plain, hugeWhereOffered };

// Pages of at least size bytes that nothing refers to: spare ones, or new.
// With hugeWhereOffered, new pages of hugePageSize bytes are one huge page
// where the system offers them.
PageBlock takePages(TextArena& arena, std::size_t size, NewPages fresh = NewPages::plain) {
    const auto fits = std::find_if(arena.spare.begin(), arena.spare.end(),
                                   [size](const PageBlock& pages) { return pages.size >= size; });
    if (fits != arena.spare.end()) {
        PageBlock pages = std::move(*fits);
        arena.spare.erase(fits);
        return pages;
    }
    if (fresh == NewPages::hugeWhereOffered && size == hugePageSize && hugePagesOffered()) {
        return hugePageBlock(1);
    }
    return PageBlock(size);
}

// A block no longer cut from: retired once no chunk lives in it, noted
// when it is sparse.
void settleBlock(TextArena& arena, const SinkState& sink, std::size_t block) {
    if (arena.blocks[block].live == 0) {
        retireBlock(arena, sink, block);
    } else if (blockIsSparse(arena, block)) {
        arena.sparse.push_back(block);
    }
}

// The first block is small, of plain pages: a small text is spared the
// first fault of a huge page, which costs more than plain pages' faults
// for a text that small (docs/performance.md). Later ones are a
// huge page each, from the spare pages when a retired one is there. Under
// a memory limit, where a huge page's aligned mapping cannot be had, a
// small block still can: the run then needs little more than writing to a
// file does.
PageBlock newBlockPages(TextArena& arena) {
    if (arena.blocksMade > 0) {
        try {
            PageBlock pages = takePages(arena, blockBytes, NewPages::hugeWhereOffered);
            if (!hugePagesOffered()) {
                populatePages(pages, 0, pages.size);  // plain pages: at once, not a fault each
            }
            return pages;
        } catch (const std::bad_alloc&) {
        }
    }
    return takePages(arena, firstBlockBytes);
}

void startBlock(TextArena& arena, const SinkState& sink) {
    const std::size_t slot = freeSlot(arena);
    arena.blocks[slot].pages = newBlockPages(arena);
    ++arena.blocksMade;
    const std::size_t previous = std::exchange(arena.current, slot);
    if (previous != noArenaBlock) {
        settleBlock(arena, sink, previous);
    }
}

bool currentHasRoom(const TextArena& arena, std::size_t capacity) {
    return arena.current != noArenaBlock &&
           arena.blocks[arena.current].used + capacity <= arena.blocks[arena.current].pages.size;
}

}  // namespace

ChunkSpace takeChunkSpace(TextArena& arena, const SinkState& sink, std::size_t bytes) {
    spareWrittenBlocks(arena, sink);  // before any pages are taken (takePages)
    const std::size_t capacity = roundUpToPage(std::max<std::size_t>(bytes, 1));
    if (capacity > blockBytes / 4) {
        return adoptChunkSpace(arena, takePages(arena, capacity));
    }
    if (!currentHasRoom(arena, capacity)) {
        startBlock(arena, sink);
    }
    if (!currentHasRoom(arena, capacity)) {
        return adoptChunkSpace(arena, takePages(arena, capacity));  // more than a small block holds
    }
    ArenaBlock& block = arena.blocks[arena.current];
    const ChunkSpace space{block.pages.data + block.used, capacity, arena.current};
    block.used += capacity;
    block.live += capacity;
    return space;
}

ChunkSpace adoptChunkSpace(TextArena& arena, PageBlock pages) {
    const std::size_t slot = freeSlot(arena);
    ArenaBlock& block = arena.blocks[slot];
    block.pages = std::move(pages);
    block.used = block.pages.size;
    block.live = block.pages.size;
    return {block.pages.data, block.pages.size, slot};
}

void giveBackChunkSpace(TextArena& arena, const SinkState& sink, const ChunkSpace& space) {
    ArenaBlock& block = arena.blocks[space.block];
    block.live -= space.capacity;
    if (space.block != arena.current) {
        settleBlock(arena, sink, space.block);
    }
}

bool blockIsSparse(const TextArena& arena, std::size_t block) {
    const ArenaBlock& candidate = arena.blocks[block];
    return block != arena.current && candidate.pages.data != nullptr && candidate.live > 0 &&
           candidate.live < candidate.pages.size / 4;
}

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

// Rendered into room for the longest cell texts there are, 20 bytes, each
// with its blank, and cut to what it takes.
void renderRange(std::string& out, std::span<const std::int64_t> blocks, CellRange range) {
    out.resize(static_cast<std::size_t>(range.end - range.begin) * 21);
    out.resize(static_cast<std::size_t>(renderCells(out.data(), blocks, range) - out.data()));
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
std::int64_t chunkCellsFor(std::int64_t cells, const RenderedLayout& layout, bool splicing) {
    if (!splicing) {
        return std::max<std::int64_t>((cells + cellsPerMark - 1) / cellsPerMark, 1) * cellsPerMark;
    }
    const auto cellBytes = static_cast<std::int64_t>(layout.longestID + 1);
    const auto chunkCells = static_cast<std::int64_t>(chunkTextBytes(layout.size)) / cellBytes;
    return std::max(cellsPerMark, chunkCells / cellsPerMark * cellsPerMark);
}

// The room a chunk of `size` bytes is given. Edited in place, it has room
// to grow, so that the next version may take the same room. Into a pipe by
// vmsplice every version is made anew, so room it never uses would only be
// fresh memory faulted in for nothing.
std::size_t chunkRoom(const SinkState& sink, std::size_t size) {
    return sink.splicing ? size : size + size / 8;
}

// A chunk's part of the layout's text, in pages of its own.
TextChunk copyChunk(KeptText& kept, const SinkState& sink, const char* text, std::size_t size) {
    TextChunk chunk;
    chunk.size = size;
    chunk.space = takeChunkSpace(kept.arena, sink, chunkRoom(sink, chunk.size));
    std::memcpy(chunk.space.data, text, chunk.size);
    return chunk;
}

void dropChunks(KeptText& kept, const SinkState& sink) {
    for (const TextChunk& chunk : kept.list.chunks) {
        giveBackChunkSpace(kept.arena, sink, chunk.space);
    }
    kept.list.chunks.clear();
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
void addSpan(std::vector<OutputPiece>& pieces, const CellListText& list, TextPosition from,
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

void addCopy(std::vector<OutputPiece>& pieces, const std::string& text) {
    if (!text.empty()) {
        pieces.push_back({text.data(), text.size(), false});
    }
}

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
// room, in place (nothing pending refers to them: editNeedsPendingWritten);
// otherwise into fresh pages, and the old ones are retired.
void editChunk(KeptText& kept, const SinkState& sink, std::span<const std::int64_t> blocks,
               std::span<const Replacement> replacements) {
    CellListText& list = kept.list;
    const std::size_t chunkIndex = replacements.front().chunk;
    TextChunk& chunk = list.chunks[chunkIndex];
    const std::vector<std::ptrdiff_t> shifts = shiftsAfter(blocks, replacements);
    const std::size_t newSize = shifted(chunk.size, shifts.back());
    const bool inPlace = !sink.splicing && !sink.spliced && newSize <= chunk.space.capacity;
    if (inPlace) {
        editInPlace(chunk, blocks, replacements, shifts);
    } else {
        const ChunkSpace space = takeChunkSpace(kept.arena, sink, chunkRoom(sink, newSize));
        copyEdited(space.data, chunk, blocks, replacements);
        giveBackChunkSpace(kept.arena, sink, std::exchange(chunk.space, space));
    }
    chunk.size = newSize;
    const CellRange chunkCells =
        cellsOfChunk(list, chunkIndex, static_cast<std::int64_t>(blocks.size()));
    moveMarks(list, blocks, chunkCells, replacements, shifts);
}

// The rendering's pages wholly inside its first `bytes` bytes become a
// block of their own, which goes, address space and all: their text is in
// chunks now. The rendering then starts after them.
void dropFrontPages(PageBlock& rendering, std::size_t bytes) {
    PageBlock front;
    front.size = std::min(bytes / pageSize() * pageSize(), rendering.size);
    front.data = front.size > 0 ? rendering.data : nullptr;
    rendering.size -= front.size;
    rendering.data = rendering.size > 0 ? rendering.data + front.size : nullptr;
}

// Copies the chunks of sparse blocks into the block cut from, so that the
// sparse ones are let go.
void emptySparseBlocks(KeptText& kept, const SinkState& sink) {
    TextArena& arena = kept.arena;
    while (!arena.sparse.empty()) {
        const std::size_t block = arena.sparse.back();
        arena.sparse.pop_back();
        for (TextChunk& chunk : kept.list.chunks) {
            if (!blockIsSparse(arena, block)) {
                break;
            }
            if (chunk.space.block != block) {
                continue;
            }
            const ChunkSpace space = takeChunkSpace(arena, sink, chunk.space.capacity);
            std::memcpy(space.data, chunk.space.data, chunk.size);
            giveBackChunkSpace(arena, sink, std::exchange(chunk.space, space));
        }
    }
}

}  // namespace
void keepText(KeptText& kept, const SinkState& sink, const LayoutSource& source) {
    CellListText& list = kept.list;
    const auto cells = static_cast<std::int64_t>(source.cells);
    RenderedLayout layout =
        renderLayoutText(source, static_cast<std::size_t>(cellsPerMark), list.marks);
    list.cellsPerChunk = chunkCellsFor(cells, layout, sink.splicing);
    dropChunks(kept, sink);
    if (list.cellsPerChunk >= cells) {
        list.chunks.push_back(
            TextChunk{adoptChunkSpace(kept.arena, std::move(layout.pages)), layout.size});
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
            copyChunk(kept, sink, layout.pages.data + (begin - dropped), end - begin));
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

TraceEdit editPositions(const KeptText& kept, std::span<const std::int64_t> blocks, CellRange first,
                        CellRange second) {
    TraceEdit edit;
    edit.first = first;
    edit.second = second;
    edit.firstBegin = cellPosition(kept.list, blocks, first.begin);
    edit.firstEnd = rangeEnd(kept.list, blocks, first);
    edit.secondBegin = cellPosition(kept.list, blocks, second.begin);
    edit.secondEnd = rangeEnd(kept.list, blocks, second);
    return edit;
}

std::span<const OutputPiece> keptLine(KeptText& kept) {
    kept.pieces.clear();
    addSpan(kept.pieces, kept.list, {}, textEnd(kept.list));
    return kept.pieces;
}

std::span<const OutputPiece> editedLine(KeptText& kept, const TraceEdit& edit,
                                        std::span<const std::int64_t> blocks) {
    renderRange(kept.firstText, blocks, edit.first);
    renderRange(kept.secondText, blocks, edit.second);
    std::vector<OutputPiece>& pieces = kept.pieces;
    pieces.clear();
    addSpan(pieces, kept.list, {}, edit.firstBegin);
    addCopy(pieces, kept.firstText);
    addSpan(pieces, kept.list, edit.firstEnd, edit.secondBegin);
    addCopy(pieces, kept.secondText);
    addSpan(pieces, kept.list, edit.secondEnd, textEnd(kept.list));
    return pieces;
}

bool editNeedsPendingWritten(const SinkState& sink) {
    return !sink.splicing && !sink.spliced && sink.referencesPending;
}

void takeEdit(KeptText& kept, const SinkState& sink, const TraceEdit& edit,
              std::span<const std::int64_t> blocks) {
    const auto cells = static_cast<std::int64_t>(blocks.size());
    std::vector<Replacement> replacements;
    addReplacements(replacements, kept.list, cells, edit.first, edit.firstBegin, edit.firstEnd);
    addReplacements(replacements, kept.list, cells, edit.second, edit.secondBegin, edit.secondEnd);
    for (std::size_t first = 0; first < replacements.size();) {
        std::size_t end = first;
        while (end < replacements.size() && replacements[end].chunk == replacements[first].chunk) {
            ++end;
        }
        editChunk(kept, sink, blocks, std::span(replacements).subspan(first, end - first));
        first = end;
    }
    emptySparseBlocks(kept, sink);
}

}  // namespace diskcompact
