// The block map's grid and frames as rules: the side, blocks to a row and
// rows chosen for the cells, the cells of each block, and the half moves
// each frame shows.

#include "block_grid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

TEST(BlockGrid, GridsAndSamplingFollowTheRules) {
    struct Case {
        std::int64_t cells;
        AnimationOptions options;
        std::int64_t side, perRow, rows, blocks;
    };
    const std::vector<Case> cases = {
        {7, {}, 16, 7, 1, 7},                   // one row is as wide as its cells
        {1980, {}, 16, 60, 33, 1980},           // 60 x 33 blocks of 16 in 960 x 540
        {1981, {}, 15, 64, 31, 1981},           // one more cell takes blocks of 15
        {9382, {}, 7, 137, 69, 9382},           // 959 x 483 of 960 x 540
        {129600, {}, 2, 480, 270, 129600},      // the whole frame at 2
        {129601, {}, 1, 960, 136, 129601},      // and one more cell at 1
        {518401, {}, 1, 960, 540, 518400},      // none fits: blended at 1
        {10, {5, 5, 2, 3000, 25}, 2, 2, 2, 4},  // a given side blends when it must
        {3, {5, 5, 2, 3000, 25}, 2, 2, 2, 3},   // and the last row may be short
        {3, {50, 5, 2, 3000, 25}, 2, 3, 1, 3},  // a given side in one row
        {1, {1, 1, 0, 3000, 25}, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " cells");
        const std::optional<BlockGrid> grid = chooseGrid(c.cells, c.options);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->side, c.side);
        EXPECT_EQ(grid->perRow, c.perRow);
        EXPECT_EQ(grid->rows, c.rows);
        EXPECT_EQ(grid->blocks, c.blocks);
        for (std::int64_t cell = 0; cell < c.cells; cell += 1 + c.cells / 97) {
            const std::int64_t block = blockOfCell(*grid, cell);
            EXPECT_LE(firstCellOfBlock(*grid, block), cell);
            EXPECT_GT(firstCellOfBlock(*grid, block + 1), cell);
        }
    }
    EXPECT_FALSE(chooseGrid(5, {3, 3, 4, 3000, 25}));  // no block of 4 in 3 x 3
    // 2M half moves in F frames: frame f shows floor(f x 2M / (F - 1)).
    EXPECT_EQ(frameCount(2512, 3000), 2513);
    EXPECT_EQ(frameCount(2512, 600), 600);
    EXPECT_EQ(halfMovesShown(0, 600, 2512), 0);
    EXPECT_EQ(halfMovesShown(1, 600, 2512), 4);
    EXPECT_EQ(halfMovesShown(599, 600, 2512), 2512);
    EXPECT_EQ(halfMovesShown(0, 1, 0), 0);
}

}  // namespace

}  // namespace diskcompact::picture
