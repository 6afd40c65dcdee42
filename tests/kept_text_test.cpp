// The chunk arena hands out only pages that nothing has written: cut from a
// block past everything cut before, or from retired pages emptied once the
// sink wrote what was pending when they were let go.

#include "kept_text.hpp"
#include "output_sink.hpp"
#include "page_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace diskcompact {

namespace {

TEST(KeptText, EverySpaceIsInPagesNothingHasWritten) {
    SinkState sink;
    sink.spliced = true;  // as once anything went out by reference
    TextArena arena;
    std::mt19937_64 random(80);
    std::vector<ChunkSpace> held;
    struct PageRange {
        const char* data;
        std::size_t size;
    };
    std::vector<PageRange> unwritten;  // retired since the sink last wrote
    for (int round = 0; round < 4000; ++round) {
        // Mostly chunk-sized, now and then one with a block of its own.
        const std::size_t bytes =
            round % 97 == 0 ? std::size_t{600} << 10
                            : std::uniform_int_distribution<std::size_t>(1, 40000)(random);
        const ChunkSpace space = takeChunkSpace(arena, sink, bytes);
        ASSERT_GE(space.capacity, bytes);
        for (const PageRange& pages : unwritten) {
            ASSERT_FALSE(space.data >= pages.data && space.data < pages.data + pages.size)
                << "round " << round << ": retired pages taken before the sink wrote";
        }
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(space.data) % pageSize(), 0U);
        ASSERT_TRUE(std::all_of(space.data, space.data + space.capacity,
                                [](char byte) { return byte == 0; }))
            << "round " << round;
        std::memset(space.data, 0xAB, space.capacity);
        held.push_back(space);
        if (held.size() > 12) {
            const auto which =
                std::uniform_int_distribution<std::size_t>(0, held.size() - 1)(random);
            giveBackChunkSpace(arena, sink, held[which]);
            held[which] = held.back();
            held.pop_back();
            for (const RetiredBlock& block : arena.retired) {
                if (block.writes == sink.writes) {
                    unwritten.push_back({block.pages.data, block.pages.size});
                }
            }
        }
        if (round % 100 == 0) {
            ++sink.writes;  // retired pages may go, emptied
            unwritten.clear();
        }
    }
}

}  // namespace

}  // namespace diskcompact
