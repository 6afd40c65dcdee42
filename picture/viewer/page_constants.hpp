#pragma once

// What the viewer page's script would otherwise hold a copy of, taken
// into the page's data from the program's own rules: the colours of the
// files and of the legend, the nearest level of every linear value and
// the block sides the grid may take. The script keeps only the procedures
// that must run in the browser.

#include "colour_map.hpp"
#include "page_data.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

// The legend's colour bar, in samples from file 0 to the highest file.
inline constexpr std::int64_t legendSamples = 512;

// The colours of the layout's files with cells, as runs in the number code
// of the moves: for each run, how far its first file lies past the first
// of the run before (from file 0 for the first run), then how much red,
// green and blue change from that run's, each as 2n when n >= 0 and
// -2n - 1 below. A file without cells takes the colour of the run it
// falls in, which nothing draws.
struct Palette {
    ColourRuns runs;
    std::int64_t highestID = -1;
    std::int64_t sameUntil = -1;  // the files up to it have the last run's colour
};

// The layout's next file with cells, in the order of their IDs.
void addPaletteFile(Palette& palette, std::int64_t id);

// The legend's colours, sample by sample, as runs in the same code.
std::string legendText(std::int64_t highestID);

// What the page's data says of the program's rules besides the palette,
// as plain data for the page to write: the legend's colours, the linear
// value at which each of the 256 levels starts to be nearest, the block
// sides from the largest down, and each level's linear value.
struct PageConstants {
    std::string legend;
    std::vector<std::int64_t> levelStarts;
    std::vector<std::int64_t> blockSides;
    std::vector<std::int64_t> linear;
};

PageConstants pageConstants(std::int64_t highestID);

}  // namespace diskcompact::picture
