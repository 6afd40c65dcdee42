// The arena that the kept text's chunks are cut from.

#include "text_arena.hpp"

#include <algorithm>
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

void retireBlock(TextArena& arena, OutputSink& sink, std::size_t block) {
    retirePages(sink, std::move(arena.blocks[block].pages));
    arena.blocks[block] = ArenaBlock{};
}

// A block no longer cut from: retired once no chunk lives in it, noted
// when it is sparse.
void settleBlock(TextArena& arena, OutputSink& sink, std::size_t block) {
    if (arena.blocks[block].live == 0) {
        retireBlock(arena, sink, block);
    } else if (blockIsSparse(arena, block)) {
        arena.sparse.push_back(block);
    }
}

// The first block is small, of plain pages: a small text is spared the
// first fault of a huge page, which costs more than plain pages' faults
// for a text that small (docs/performance.md). Later ones are a
// huge page each, from the spare pages when a retired one is there.
PageBlock newBlockPages(const TextArena& arena, OutputSink& sink) {
    if (arena.blocksMade == 0) {
        return takePages(sink, firstBlockBytes);
    }
    PageBlock spare = takeSparePages(sink, blockBytes);
    if (spare.data != nullptr) {
        return spare;
    }
    return hugePagesOffered() ? hugePageBlock(1) : PageBlock(blockBytes);
}

void startBlock(TextArena& arena, OutputSink& sink) {
    const std::size_t slot = freeSlot(arena);
    arena.blocks[slot].pages = newBlockPages(arena, sink);
    ++arena.blocksMade;
    const std::size_t previous = std::exchange(arena.current, slot);
    if (previous != noArenaBlock) {
        settleBlock(arena, sink, previous);
    }
}

}  // namespace

ChunkSpace takeChunkSpace(TextArena& arena, OutputSink& sink, std::size_t bytes) {
    const std::size_t capacity = roundUpToPage(std::max<std::size_t>(bytes, 1));
    if (capacity > blockBytes / 4) {
        return adoptChunkSpace(arena, takePages(sink, capacity));
    }
    if (arena.current == noArenaBlock ||
        arena.blocks[arena.current].used + capacity > arena.blocks[arena.current].pages.size) {
        startBlock(arena, sink);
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

void giveBackChunkSpace(TextArena& arena, OutputSink& sink, const ChunkSpace& space) {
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

}  // namespace diskcompact
