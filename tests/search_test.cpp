// Tests of the two cell searches.

#include "compaction.hpp"
#include "disk_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace diskcompact {

namespace {

using Positions = std::vector<std::int64_t>;

// The map's digits are file and gap lengths in turn, so "12345" gives file 0 cell 0, file 1 cells
// 3 to 5 and file 2 cells 10 to 14, with cells 1, 2 and 6 to 9 free. ID 3 owns nothing and gives
// an empty list.
TEST(Search, FindsEveryCellOfAFile) {
    const DiskLayout layout = layOutDisk(parseDiskMap("12345"));
    EXPECT_EQ(findIDpositions(layout.blocks, 1), (Positions{3, 4, 5}));
    EXPECT_EQ(findIDpositions(layout.blocks, 2), (Positions{10, 11, 12, 13, 14}));
    EXPECT_EQ(findIDpositions(layout.blocks, 3), Positions{});

    // ID 10 stands before ID 1 here, so a search that relied on ascending IDs or mixed up 1 and 10
    // would miss.
    const std::vector<std::int64_t> blocks = {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, freeCell};
    EXPECT_EQ(findIDpositions(blocks, 1), Positions{2});
    EXPECT_EQ(findIDpositions(blocks, 10), Positions{1});
}

TEST(Search, CollectsTheFreeCellsBehindAnOwner) {
    const DiskLayout layout = layOutDisk(parseDiskMap("12345"));
    struct Case {
        // The owner behind whose cells the search starts; count is the most positions it may
        // return.
        std::int64_t gap;
        std::int64_t count;
        Positions spaces;
    };
    const std::vector<Case> cases = {
        {0, 2, {1, 2}},       {1, 4, {6, 7, 8, 9}},
        {1, 0, {}},           {0, 5, {1, 2, 6, 7, 8}},  // file 1's cells are passed over
        {1, 9, {6, 7, 8, 9}},                           // the list ends first
        {2, 1, {}},                                     // no free cell behind file 2
        {5, 3, {}},                                     // an owner with no cells
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " count " << c.count);
        EXPECT_EQ(findSpacesAfterID(layout.blocks, c.gap, c.count), c.spaces);
    }
}

}  // namespace

}  // namespace diskcompact
