// The viewer page's colours, levels and block sides, as the program has them.
#include "page_constants.hpp"

#include "block_grid.hpp"
#include "colour_map.hpp"
#include "page_data.hpp"

#include <utility>

namespace diskcompact::picture {

namespace {

// Entry n is the smallest linear value whose nearest level is at least n. If the nearest level
// jumps from 4 to 6, the inner loop gives levels 5 and 6 the same start, so the index stays equal
// to the level.
std::vector<std::int64_t> levelStarts() {
    std::vector<std::int64_t> starts{0};
    for (std::uint32_t value = 0; value <= linearOne; ++value) {
        const int nearest = toSrgb({value, 0, 0}, 1).red;
        while (std::cmp_less(starts.size(), nearest + 1)) {
            starts.push_back(value);
        }
    }
    return starts;
}

std::vector<std::int64_t> blockSides() {
    std::vector<std::int64_t> sides;
    for (std::int64_t side = largestChosenSide; side >= 1; --side) {
        sides.push_back(side);
    }
    return sides;
}

std::vector<std::int64_t> linearLevels() {
    std::vector<std::int64_t> levels;
    for (int level = 0; level < 256; ++level) {
        // The level travels in the red channel alone, and only that channel is read back.
        levels.push_back(toLinear(Rgb{static_cast<std::uint8_t>(level), 0, 0})[0]);
    }
    return levels;
}

}  // namespace

void addPaletteFile(Palette& palette, std::int64_t id) {
    // IDs must come in rising order; one that the last run already covers adds nothing.
    if (id > palette.sameUntil) {
        addColourRun(palette.runs, id, fileColour(id, palette.highestID));
        palette.sameUntil = id + filesOfTheSameColour(id, palette.highestID);
    }
}

std::string legendText(std::int64_t highestID) {
    ColourRuns runs;
    for (std::int64_t sample = 0; sample < legendSamples; ++sample) {
        // The file nearest the sample's place; with an odd number of gaps
        // between samples, never half way between two.
        const std::int64_t id = highestID <= 0 ? 0
                                               : (2 * sample * highestID + legendSamples - 1) /
                                                     (2 * (legendSamples - 1));
        const Rgb colour = highestID < 0 ? freeColour : fileColour(id, highestID);
        addColourRun(runs, sample, colour);
    }
    return std::move(runs.text);
}

PageConstants pageConstants(std::int64_t highestID) {
    // The order must match the fields, since three of them share one type.
    return {legendText(highestID), levelStarts(), blockSides(), linearLevels()};
}

}  // namespace diskcompact::picture
