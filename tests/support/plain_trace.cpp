// A trace read the plain way, to check the picture tool's reading against.

#include "plain_trace.hpp"

#include <string>

namespace diskcompact::picture {

namespace {

// Reads a trace by cutting it up: plainTrace splits the bytes into lines, plainCellList splits
// each line into words and plainCell turns a word into a number. A fault at any level refuses the
// whole trace. split keeps empty parts, so doubled blanks and empty lines reach the checks and are
// refused.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::optional<std::int64_t> plainCell(std::string_view word) {
    if (word == ".") {
        return -1;
    }
    // "0" passes and "07" does not. No number that fits has more than 19 digits.
    if (word.empty() || word.size() > 19 || (word[0] == '0' && word.size() > 1)) {
        return std::nullopt;
    }
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Both texts have 19 digits, so comparing them as text orders them as numbers, and stoll below
    // cannot overflow.
    if (word.size() == 19 && word > "9223372036854775807") {
        return std::nullopt;
    }
    return std::stoll(std::string(word));
}

}  // namespace

std::optional<PlainCells> plainCellList(std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return std::nullopt;
    }
    PlainCells cells;
    const std::string_view inside = line.substr(1, line.size() - 2);
    // Splitting nothing would give one empty word, which plainCell refuses. "[]" is thus a valid
    // empty list here, though plainTrace refuses it as a line.
    if (inside.empty()) {
        return cells;
    }
    for (const std::string_view word : split(inside, ' ')) {
        const std::optional<std::int64_t> cell = plainCell(word);
        if (!cell) {
            return std::nullopt;
        }
        cells.push_back(*cell);
    }
    return cells;
}

std::optional<std::vector<PlainCells>> plainTrace(std::string_view bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    // Only one newline is dropped; a second one leaves an empty line, which is refused.
    if (bytes.back() == '\n') {
        bytes.remove_suffix(1);
    }
    std::vector<PlainCells> lines;
    for (const std::string_view line : split(bytes, '\n')) {
        std::optional<PlainCells> cells = plainCellList(line);
        if (!cells || cells->empty() || (!lines.empty() && cells->size() != lines[0].size())) {
            return std::nullopt;
        }
        lines.push_back(std::move(*cells));
    }
    return lines;
}

}  // namespace diskcompact::picture
