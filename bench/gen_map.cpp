// Writes a disk map to stdout, the same for the same arguments on any machine.
//
//   gen_map usual  DIGITS SEED [LINE]   files of 1 to 9 cells, gaps of 0 to 9
//   gen_map dense  DIGITS SEED [LINE]   gaps almost all empty: few moves
//   gen_map nomove DIGITS SEED [LINE]   all gaps empty: nothing moves
//
// LINE breaks the map into lines of that many digits (default: one line).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace diskcompact {

namespace {

struct SplitMix64 {
    std::uint64_t state;
};

std::uint64_t nextRandom(SplitMix64& random) {
    std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int below(SplitMix64& random, int bound) {
    return static_cast<int>(nextRandom(random) % static_cast<std::uint64_t>(bound));
}

char gapDigit(std::string_view shape, SplitMix64& random) {
    if (shape == "nomove") {
        return '0';
    }
    if (shape == "dense") {
        return below(random, 1000) == 0 ? static_cast<char>('1' + below(random, 9)) : '0';
    }
    return static_cast<char>('0' + below(random, 10));
}

int usage() {
    std::fputs("usage: gen_map usual|dense|nomove DIGITS SEED [LINE]\n", stderr);
    return 2;
}

}  // namespace

int runProgram(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        return usage();
    }
    const std::string_view shape = argv[1];
    if (shape != "usual" && shape != "dense" && shape != "nomove") {
        return usage();
    }
    const long long digits = std::atoll(argv[2]);
    SplitMix64 random{static_cast<std::uint64_t>(std::atoll(argv[3]))};
    const long long lineLength = argc == 5 ? std::atoll(argv[4]) : 0;

    std::string map;
    map.reserve(
        static_cast<std::size_t>(digits + digits / (lineLength > 0 ? lineLength : digits + 1) + 1));
    for (long long i = 0; i < digits; ++i) {
        if (lineLength > 0 && i > 0 && i % lineLength == 0) {
            map += '\n';
        }
        map += i % 2 == 0 ? static_cast<char>('1' + below(random, 9)) : gapDigit(shape, random);
    }
    map += '\n';
    if (std::fwrite(map.data(), 1, map.size(), stdout) != map.size() || std::fflush(stdout) != 0) {
        std::perror("gen_map: write error");
        return 1;
    }
    return 0;
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
