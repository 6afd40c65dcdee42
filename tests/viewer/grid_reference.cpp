// The viewer's browser tests' references for the block map: the grid drawn
// the plain way from the literal pass's trace, and the frames of the
// program's own animation, read back by the tests' APNG reader:
//   grid_reference MAP WIDTH HEIGHT BLOCK STEP...  writes the plain grid's RGB bytes at each step
//   grid_reference apng FILE FRAME...              writes the RGB bytes of each frame
//   grid_reference MAP trace                       writes the literal pass's trace
// BLOCK 0 picks the largest side from 16 down to 1 at which every cell fits;
// cells that fit in one row make it no wider.
// Step 2k is the state after move k, step 2k - 1 the one with move k's new
// cells written and its old ones not yet freed.

#include "apng_read.hpp"
#include "colour_map.hpp"
#include "literal_pass.hpp"
#include "plain_trace.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

constexpr Rgb background{255, 255, 255};

// The trace's line after every half move: a half move is a run of lines
// that write one file's cells, or free them.
std::vector<std::size_t> stepLines(const std::vector<PlainCells>& lines) {
    std::vector<std::size_t> steps{0};
    int lastKind = 0;  // 1 written, 2 freed
    std::int64_t lastFile = -2;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        for (std::size_t cell = 0; cell < lines[line].size(); ++cell) {
            const std::int64_t before = lines[line - 1][cell];
            const std::int64_t after = lines[line][cell];
            if (before == after) {
                continue;
            }
            const int kind = before == -1 ? 1 : 2;
            const std::int64_t file = kind == 1 ? after : before;
            if (kind == lastKind && file == lastFile) {
                steps.back() = line;
            } else {
                steps.push_back(line);
            }
            lastKind = kind;
            lastFile = file;
        }
    }
    return steps;
}

Rgb colourOf(std::int64_t cell, std::int64_t highest) {
    return cell == -1 ? freeColour : fileColour(cell, highest);
}

std::string grid(const PlainCells& cells, std::int64_t highest, std::int64_t width,
                 std::int64_t height, std::int64_t block) {
    const auto count = static_cast<std::int64_t>(cells.size());
    if (block == 0) {
        block = 1;
        for (std::int64_t b = 16; b >= 1; --b) {
            if ((width / b) * (height / b) >= count) {
                block = b;
                break;
            }
        }
    }
    const std::int64_t perRow = std::min(width / block, count);
    const bool fits = count <= perRow * (height / block);
    const std::int64_t blocks = fits ? count : perRow * (height / block);
    const std::int64_t rows = fits ? (count + perRow - 1) / perRow : height / block;
    const std::int64_t pixelsWide = perRow * block;
    std::string out(static_cast<std::size_t>(pixelsWide * rows * block * 3), '\0');
    for (std::int64_t b = 0; b < perRow * rows; ++b) {
        Rgb colour = background;
        if (b < blocks) {
            const std::int64_t first = b * count / blocks;
            const std::int64_t end = (b + 1) * count / blocks;
            std::array<std::uint64_t, 3> sum{};
            for (std::int64_t cell = first; cell < end; ++cell) {
                const LinearRgb linear =
                    toLinear(colourOf(cells[static_cast<std::size_t>(cell)], highest));
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    sum[channel] += linear[channel];
                }
            }
            colour = toSrgb(sum, static_cast<std::uint64_t>(end - first));
        }
        const std::int64_t x = (b % perRow) * block;
        const std::int64_t y = (b / perRow) * block;
        for (std::int64_t dy = 0; dy < block; ++dy) {
            for (std::int64_t dx = 0; dx < block; ++dx) {
                const auto at = static_cast<std::size_t>(((y + dy) * pixelsWide + x + dx) * 3);
                out[at] = static_cast<char>(colour.red);
                out[at + 1] = static_cast<char>(colour.green);
                out[at + 2] = static_cast<char>(colour.blue);
            }
        }
    }
    return out;
}

int refuse(const char* why) {
    std::fprintf(stderr, "grid_reference: %s\n", why);
    return 2;
}

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int writeFrames(const char* path, int count, char** frames) {
    const DecodedApng apng = readApng(readAll(path));
    if (!apng.error.empty()) {
        return refuse(apng.error.c_str());
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t frame = std::stoul(frames[i]);
        if (frame >= apng.frames.size()) {
            return refuse("no such frame");
        }
        const std::vector<std::uint8_t>& rgb = apng.frames[frame].rgb;
        std::fwrite(rgb.data(), 1, rgb.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int runProgram(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "apng") {
        return writeFrames(argv[2], argc - 3, argv + 3);
    }
    if (argc != 3 && argc < 6) {
        return refuse("usage: grid_reference MAP WIDTH HEIGHT BLOCK STEP..., or MAP trace");
    }
    const std::string trace = literalTrace(readAll(argv[1]));
    if (argc == 3) {
        std::fwrite(trace.data(), 1, trace.size(), stdout);
        return 0;
    }
    const std::optional<std::vector<PlainCells>> lines = plainTrace(trace);
    if (!lines) {
        return refuse("the literal pass printed no trace");
    }
    std::int64_t highest = -1;
    for (const std::int64_t cell : lines->front()) {
        highest = std::max(highest, cell);
    }
    const std::vector<std::size_t> steps = stepLines(*lines);
    for (int arg = 5; arg < argc; ++arg) {
        const std::size_t step = std::stoul(argv[arg]);
        if (step >= steps.size()) {
            return refuse("no such step");
        }
        const std::string pixels = grid((*lines)[steps[step]], highest, std::stoll(argv[2]),
                                        std::stoll(argv[3]), std::stoll(argv[4]));
        std::fwrite(pixels.data(), 1, pixels.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace diskcompact::picture

int main(int argc, char** argv) { return diskcompact::picture::runProgram(argc, argv); }
