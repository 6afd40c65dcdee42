#pragma once

// Random map texts, for the tests that compare the pass with the literal one.

#include <cstddef>
#include <random>
#include <string>

namespace diskcompact {

// Random map texts of every kind of entry: mostly digits, with empty files,
// non-digits, multi-byte and broken characters, line breaks and CRLF.
std::string randomMap(std::mt19937_64& random, std::size_t maxEntries);

}  // namespace diskcompact
