// The viewer's tests' references: for the block map, the grid drawn the
// plain way from the literal pass's trace and the frames of the program's
// own animation, read back by the tests' APNG reader; for the legend, the
// labels' round ticks:
//   grid_reference MAP WIDTH HEIGHT BLOCK STEP...  writes the plain grid's RGB bytes at each step
//   grid_reference apng FILE FRAME...              writes the RGB bytes of each frame
//   grid_reference MAP trace                       writes the literal pass's trace
//   grid_reference ticks FIRST LAST LOW HIGH GAP DIGIT COMMA
//       writes "value place start size" for each tick the labels' rule fits
//       when value v lies at LOW + (2(v - FIRST) + 1)(HIGH - LOW) / 2(LAST - FIRST + 1)
//       and its label is DIGIT pixels a digit and COMMA a comma wide
// The grid and the steps are the shared reference grid's (BLOCK 0 picks the
// side, step 2k is the state after move k).

#include "apng_read.hpp"
#include "literal_pass.hpp"
#include "plain_trace.hpp"
#include "reference_grid.hpp"
#include "ticks.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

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

int writeTicks(char** args) {
    std::int64_t numbers[7];
    for (int i = 0; i < 7; ++i) {
        numbers[i] = std::stoll(args[i]);
    }
    const auto [first, last, low, high, gap, digit, comma] = numbers;
    AxisRule rule;
    rule.first = first;
    rule.last = last;
    rule.low = low;
    rule.high = high;
    rule.gap = gap;
    rule.place = [&](std::int64_t value) {
        return low + (2 * (value - first) + 1) * (high - low) / (2 * (last - first + 1));
    };
    rule.labelSize = [&](std::int64_t value) {
        const std::int64_t digits = static_cast<std::int64_t>(std::to_string(value).size());
        return digit * digits + comma * ((digits - 1) / 3);
    };
    const AxisTicks ticks = fitTicks(rule);
    for (std::size_t i = 0; i < ticks.values.size(); ++i) {
        std::printf("%lld %lld %lld %lld\n", static_cast<long long>(ticks.values[i]),
                    static_cast<long long>(ticks.places[i]),
                    static_cast<long long>(ticks.labels[i].start),
                    static_cast<long long>(ticks.labels[i].size));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int runProgram(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "apng") {
        return writeFrames(argv[2], argc - 3, argv + 3);
    }
    if (argc == 9 && std::string(argv[1]) == "ticks") {
        return writeTicks(argv + 2);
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
    const std::int64_t highest = highestID(*lines);
    const std::vector<PlainCells> states = halfMoveStates(*lines);
    const ReferenceGrid grid =
        referenceGrid(static_cast<std::int64_t>(lines->front().size()), std::stoll(argv[2]),
                      std::stoll(argv[3]), std::stoll(argv[4]));
    for (int arg = 5; arg < argc; ++arg) {
        const std::size_t step = std::stoul(argv[arg]);
        if (step >= states.size()) {
            return refuse("no such step");
        }
        const std::vector<std::uint8_t> pixels = drawGrid(states[step], grid, highest);
        std::fwrite(pixels.data(), 1, pixels.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace diskcompact::picture

int main(int argc, char** argv) { return diskcompact::picture::runProgram(argc, argv); }
