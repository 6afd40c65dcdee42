// Random map texts of every kind of entry.

#include "random_map.hpp"

#include <vector>

namespace diskcompact {

// Builds a map text by drawing an entry count and then, for each entry, a kind that picks a digit,
// a plain zero or an odd string. The draws all come from the caller's generator, so the same seed
// and limit rebuild the same text with the same library. The limit counts entries, not bytes: an
// odd entry can be up to four bytes long, and a count of 0 gives an empty text.
std::string randomMap(std::mt19937_64& random, std::size_t maxEntries) {
    // The NUL entry needs the counted constructor, since a plain literal would end at the NUL and
    // add nothing.
    static const std::vector<std::string> oddEntries = {"a",
                                                        " ",
                                                        "\t",
                                                        "-",
                                                        "\xC3\xA9",
                                                        "\xE2\x82\xAC",
                                                        "\xF0\x9F\x98\x80",
                                                        "\xFF",
                                                        "\xE2\x82",
                                                        std::string(1, '\0'),
                                                        "\r",
                                                        "\n",
                                                        "\r\n"};
    std::uniform_int_distribution<std::size_t> length(0, maxEntries);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<std::size_t> odd(0, oddEntries.size() - 1);
    std::string map;
    const std::size_t entries = length(random);
    for (std::size_t i = 0; i < entries; ++i) {
        const int k = kind(random);
        // Of 20 kinds, 0 to 13 give a digit, 14 and 15 a zero, and 16 to 19 an odd entry. Zeros so
        // make up about 17% of entries: 7% from the digits and 10% from here.
        if (k < 14) {
            map += static_cast<char>('0' + digit(random));
        } else if (k < 16) {
            map += '0';
        } else {
            map += oddEntries[odd(random)];
        }
    }
    return map;
}

}  // namespace diskcompact
