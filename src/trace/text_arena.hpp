#pragma once

// Memory for the kept text's chunks. Into a pipe by vmsplice, a chunk's
// text is made anew in pages never written before on every move that
// touches it, since the pipe may still hold the old ones. Taken a block at
// a time, one page at a time, every page of every version would cost a
// fault and a zeroing. Here versions are cut from blocks of one huge page,
// each in whole pages of its own, so most cost no fault, and the pipe takes
// references into huge pages, which it pins and the reader copies from
// more cheaply.
//
// A block is let go (retired to the sink) once no chunk lives in it. A
// block whose living chunks take less than a quarter of it is sparse: the
// writer copies them out, so that blocks never hold much more than four
// times the text.

#include "output_sink.hpp"
#include "page_block.hpp"

#include <cstddef>
#include <cstdint>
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

struct TextArena {
    std::vector<ArenaBlock> blocks;
    std::size_t current = noArenaBlock;  // the block cut from
    std::size_t blocksMade = 0;
    std::vector<std::size_t> sparse;  // blocks found sparse, to be emptied
};

// Room for at least `bytes`, in whole pages that nothing has written. A
// chunk of more than a quarter of a block gets a block of its own. Throws
// std::bad_alloc.
ChunkSpace takeChunkSpace(TextArena& arena, OutputSink& sink, std::size_t bytes);

// Pages of their own (the rendered layout) become a chunk's space as they are.
ChunkSpace adoptChunkSpace(TextArena& arena, PageBlock pages);

// The space no longer holds a chunk's text. A block left without chunks
// goes to the sink, which lets it go once nothing pending refers to it; one
// left sparse is noted in arena.sparse.
void giveBackChunkSpace(TextArena& arena, OutputSink& sink, const ChunkSpace& space);

// Whether the block is sparse now: not the one cut from, and its chunks
// take less than a quarter of it.
bool blockIsSparse(const TextArena& arena, std::size_t block);

}  // namespace diskcompact
