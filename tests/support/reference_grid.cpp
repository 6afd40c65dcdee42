// The block map's grid drawn the plain way from a trace's cells.

#include "reference_grid.hpp"

#include "colour_map.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace diskcompact::picture {

namespace {

// The reference's own white, so that a wrong background in the program
// shows.
constexpr Rgb background{255, 255, 255};

// Works out, by direct arithmetic, what the block map should look like. referenceGrid picks the
// block size and layout, halfMoveStates picks the trace lines that deserve a picture, and drawGrid
// paints one such line into pixels, using the highest ID of the whole trace to choose file
// colours. Cells below zero count as free throughout.
Rgb referenceColour(std::int64_t cell, std::int64_t highestID) {
    return cell < 0 ? freeColour : fileColour(cell, highestID);
}

// Two changes compare equal when they swap the same values, wherever the cells are. That is what
// lets halfMoveStates see neighbouring lines as one run.
struct HalfMove {
    std::int64_t from = 0;
    std::int64_t to = 0;
    friend bool operator==(const HalfMove&, const HalfMove&) = default;
};

// How the line changes the one before: one cell, from what to what.
std::optional<HalfMove> changeOf(const PlainCells& before, const PlainCells& after) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            return HalfMove{before[i], after[i]};
        }
    }
    return std::nullopt;
}

}  // namespace

// Tries the sides from large to small and takes the first with room for each cell. For 10 cells in
// 64 by 32, sides 16 to 13 hold 4 x 2 = 8 blocks, and side 12 holds 5 x 2 = 10, giving 5 a row in
// 2 rows. There must be at least one cell, as the row count divides by the blocks used in a row.
ReferenceGrid referenceGrid(std::int64_t cells, std::int64_t width, std::int64_t height,
                            std::int64_t block) {
    std::vector<std::int64_t> sides{block};
    if (block == 0) {
        sides.clear();
        for (std::int64_t side = 16; side >= 1; --side) {
            sides.push_back(side);
        }
    }
    for (const std::int64_t side : sides) {
        const std::int64_t perRow = width / side;
        if (perRow * (height / side) >= cells) {
            const std::int64_t used = std::min(perRow, cells);
            return {side, used, (cells + used - 1) / used, cells};
        }
    }
    // Reached only when the cells outnumber the blocks, so each block here stands for one cell or
    // more.
    const std::int64_t side = block > 0 ? block : 1;
    const std::int64_t perRow = width / side;
    return {side, perRow, height / side, perRow * (height / side)};
}

// Needs at least one line. Moving a two-cell file 9 changes free to 9 twice, then 9 to free twice;
// the states kept are those after the second and the fourth change.
std::vector<PlainCells> halfMoveStates(const std::vector<PlainCells>& lines) {
    std::vector<PlainCells> states{lines.front()};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::optional<HalfMove> change = changeOf(lines[i - 1], lines[i]);
        // A line equal to the one before, such as the repeated last line of a trace, adds no
        // state.
        if (!change) {
            continue;
        }
        const std::optional<HalfMove> next =
            i + 1 < lines.size() ? changeOf(lines[i], lines[i + 1]) : std::nullopt;
        // A missing next change also differs from this one, so the last run is kept as well.
        if (next != change) {
            states.push_back(lines[i]);
        }
    }
    return states;
}

std::int64_t highestID(const std::vector<PlainCells>& lines) {
    std::int64_t highest = -1;
    for (const PlainCells& line : lines) {
        for (const std::int64_t cell : line) {
            highest = std::max(highest, cell);
        }
    }
    return highest;
}

std::vector<std::uint8_t> drawGrid(const PlainCells& cells, const ReferenceGrid& grid,
                                   std::int64_t highestID) {
    const auto count = static_cast<std::int64_t>(cells.size());
    const std::int64_t width = grid.perRow * grid.side;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(3 * width * grid.rows * grid.side));
    for (std::int64_t block = 0; block < grid.perRow * grid.rows; ++block) {
        Rgb colour = background;
        if (block < grid.blocks) {
            std::array<std::uint64_t, 3> sum{};
            // Integer division spreads the remainder: 10 cells over 4 blocks begin at 0, 2, 5 and
            // 7, for shares of 2, 3, 2 and 3. With no more blocks than cells, no share is empty
            // and the mean has a divisor above 0.
            const std::int64_t first = block * count / grid.blocks;
            const std::int64_t end = (block + 1) * count / grid.blocks;
            for (std::int64_t cell = first; cell < end; ++cell) {
                const LinearRgb linear =
                    toLinear(referenceColour(cells[static_cast<std::size_t>(cell)], highestID));
                for (std::size_t c = 0; c < 3; ++c) {
                    sum[c] += linear[c];
                }
            }
            colour = toSrgb(sum, static_cast<std::uint64_t>(end - first));
        }
        const std::int64_t x0 = block % grid.perRow * grid.side;
        const std::int64_t y0 = block / grid.perRow * grid.side;
        for (std::int64_t y = y0; y < y0 + grid.side; ++y) {
            for (std::int64_t x = x0; x < x0 + grid.side; ++x) {
                const auto at = static_cast<std::size_t>(3 * (y * width + x));
                rgb[at] = colour.red;
                rgb[at + 1] = colour.green;
                rgb[at + 2] = colour.blue;
            }
        }
    }
    return rgb;
}

}  // namespace diskcompact::picture
