#pragma once

// The kept text of the cell list: its chunks, their marks and the arena they
// live in, owned here alone, and the pieces of every line printed from it.
//
// From the first edit on, the printed text of the cell list is kept in
// chunks of cellsPerChunk cells, each in whole pages of its own. While a
// file moves only two cell ranges change: each line renders those two
// ranges afresh and takes everything around them from the kept chunks, as
// pieces the sink may hand out by reference.
//
// A spliced chunk is never written again: when an edit ends, the chunks it
// touched are made anew in pages never written before, and the old ones go
// back to the arena, whose emptied blocks the sink lets go once nothing
// pending refers to them. Where nothing is spliced, writev has copied every
// byte handed over once the pending pieces are written, so there the text
// is one chunk, edited in place once nothing pending refers to it.
//
// The arena: into a pipe by vmsplice, a chunk's text is made anew in pages
// never written before on every move that touches it, since the pipe may
// still hold the old ones. Taken a block at a time, one page at a time, every page of every version
// would cost a fault and a zeroing. Here versions are cut from blocks of one huge page, each in
// whole pages of its own, so most cost no fault, and the pipe takes references into huge pages,
// which it pins and the reader copies from more cheaply.
//
// A block is let go once no chunk lives in it: retired, and held until the
// sink has written what was pending then, which may refer to it; then it is
// spare, emptied where anything was spliced, for the next block. A block
// whose living chunks take less than a quarter of it is sparse: its chunks
// are copied out, so that blocks never hold much more than four times the
// text.
//
// The kept text is not handed the sink: it is told the sink's state
// (sinkState), and the writer writes what is pending before an edit in
// place where the state asks for it (editNeedsPendingWritten).

#include "layout_text.hpp"
#include "output_sink.hpp"
#include "page_block.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace diskcompact {

struct ChunkSpace {
    char* data = nullptr;
    std::size_t capacity = 0;  // whole pages
    std::size_t block = 0;
};

struct ArenaBlock {
    PageBlock pages;  // empty: a free slot
    std::size_t used = 0;
    std::size_t live = 0;  // capacity of the chunks that live here
};

inline constexpr std::size_t noArenaBlock = SIZE_MAX;

struct RetiredBlock {
    PageBlock pages;
    std::uint64_t writes = 0;  // the sink's writes when it was let go
};

struct TextArena {
    std::vector<ArenaBlock> blocks;
    std::size_t current = noArenaBlock;  // the block cut from
    std::size_t blocksMade = 0;
    std::vector<std::size_t> sparse;    // blocks found sparse, to be emptied
    std::vector<RetiredBlock> retired;  // until the sink has written what was pending
    std::vector<PageBlock> spare;       // retired and written: fresh pages for reuse
};

// Room for at least `bytes`, in whole pages that nothing has written. A
// chunk of more than a quarter of a block gets a block of its own. Throws
// std::bad_alloc.
ChunkSpace takeChunkSpace(TextArena& arena, const SinkState& sink, std::size_t bytes);

// Pages of their own (the rendered layout) become a chunk's space as they are.
ChunkSpace adoptChunkSpace(TextArena& arena, PageBlock pages);

// The space no longer holds a chunk's text. A block left without chunks is
// retired; one left sparse is noted in arena.sparse.
void giveBackChunkSpace(TextArena& arena, const SinkState& sink, const ChunkSpace& space);

// Whether the block is sparse now: not the one cut from, and its chunks
// take less than a quarter of it.
bool blockIsSparse(const TextArena& arena, std::size_t block);

// Every cellsPerMark-th cell's offset within its chunk is kept, so that any
// cell's offset is found quickly.
inline constexpr std::int64_t cellsPerMark = 64;

struct TextChunk {
    ChunkSpace space;
    std::size_t size = 0;
};

// "[" cells separated by blanks "]\n": chunk k holds cells
// k * cellsPerChunk to (k + 1) * cellsPerChunk - 1, each followed by its
// blank, or by "]\n" for the last cell; the first chunk starts with "[".
struct CellListText {
    std::vector<TextChunk> chunks;
    std::int64_t cellsPerChunk = 0;
    std::vector<std::size_t> marks;
};

struct CellRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

struct TextPosition {
    std::size_t chunk = 0;
    std::size_t offset = 0;
};

// Two non-empty cell ranges, first before second, that change together,
// with where their kept text begins and ends.
struct TraceEdit {
    CellRange first;
    CellRange second;
    TextPosition firstBegin;
    TextPosition firstEnd;
    TextPosition secondBegin;
    TextPosition secondEnd;
};

// The kept text and what a line is made of. The sink is given the pieces
// of a line; it never sees chunks.
struct KeptText {
    TextArena arena;
    CellListText list;
    std::string firstText;  // the edit's ranges, as the line being made shows them
    std::string secondText;
    std::vector<OutputPiece> pieces;  // the line being made
};

// Renders the layout's text whole from its map and keeps it, cut into
// chunks where they are spliced; the text kept before goes.
void keepText(KeptText& kept, const SinkState& sink, const LayoutSource& source);

// Where the two ranges' text lies; blocks must still be as the kept text
// shows them.
TraceEdit editPositions(const KeptText& kept, std::span<const std::int64_t> blocks, CellRange first,
                        CellRange second);

// The kept text as one line's pieces, valid until the next call.
std::span<const OutputPiece> keptLine(KeptText& kept);

// The line blocks now show, which may differ from the kept text only inside
// the edit's ranges, as pieces valid until the next call.
std::span<const OutputPiece> editedLine(KeptText& kept, const TraceEdit& edit,
                                        std::span<const std::int64_t> blocks);

// Whether the sink must write what is pending before takeEdit: the text is
// edited in place where nothing was ever spliced, and pending bytes may
// refer to it.
bool editNeedsPendingWritten(const SinkState& sink);

// Takes the edit's ranges, as blocks now has them, into the kept text.
void takeEdit(KeptText& kept, const SinkState& sink, const TraceEdit& edit,
              std::span<const std::int64_t> blocks);

}  // namespace diskcompact
