// The layout's printed text, rendered straight from the disk map.

#include "layout_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace diskcompact {

namespace {

// Cell texts are copied in fixed-size blocks, so every part keeps room for
// a block past its end.
constexpr std::size_t cellCopySize = 24;

// A blank and the text of the current file ID, held as machine words. File
// IDs rise by one from file to file, so each is made by incrementing the
// digits of the last: nine times in ten by adding one to the word that
// holds the last digit. Were the digits changed byte by byte, every file's
// copies would wait for those bytes to reach the wide load that copies
// them, and that wait, not the copying, would set the pace.
struct IDText {
    std::array<std::uint64_t, cellCopySize / 8> words{};  // the bytes in memory order
    std::size_t length = 2;
};

IDText firstIDText() {
    const std::array<char, cellCopySize> bytes{' ', '0'};
    IDText idText;
    std::memcpy(idText.words.data(), bytes.data(), bytes.size());
    return idText;
}

IDText idTextOf(std::size_t id) {
    std::array<char, cellCopySize> bytes{' '};
    const char* const end = writeCellText(bytes.data() + 1, static_cast<std::int64_t>(id));
    IDText idText;
    std::memcpy(idText.words.data(), bytes.data(), bytes.size());
    idText.length = static_cast<std::size_t>(end - bytes.data());
    return idText;
}

// Where byte `byte` of the text sits in its word.
constexpr unsigned shiftOfByte(std::size_t byte) {
    const auto inWord = static_cast<unsigned>(byte % 8);
    return 8 * (std::endian::native == std::endian::little ? inWord : 7 - inWord);
}

// A carry, one file in ten: digit by digit, out of the way of the loop.
[[gnu::noinline]] void carryID(IDText& idText) {
    std::array<char, cellCopySize> text;
    std::memcpy(text.data(), idText.words.data(), text.size());
    std::size_t digit = idText.length;
    while (digit > 1 && text[digit - 1] == '9') {
        text[--digit] = '0';
    }
    if (digit > 1) {
        ++text[digit - 1];
    } else {
        text[1] = '1';  // all nines: a one and zeros, one digit longer
        text[idText.length++] = '0';
    }
    std::memcpy(idText.words.data(), text.data(), text.size());
}

inline void incrementID(IDText& idText) {
    const std::size_t last = idText.length - 1;
    std::uint64_t& word = idText.words[last / 8];
    const unsigned shift = shiftOfByte(last);
    if (((word >> shift) & 0xFF) != '9') {
        word += std::uint64_t{1} << shift;
        return;
    }
    // A nine after a digit that is none, in the same word: nine carries in ten.
    if (last % 8 != 0 && last > 1) {
        const unsigned before = shiftOfByte(last - 1);
        if (((word >> before) & 0xFF) != '9') {
            word = word - (std::uint64_t{9} << shift) + (std::uint64_t{1} << before);
            return;
        }
    }
    carryID(idText);
}

// An entry has at most nine cells.
constexpr std::size_t mostCells = 9;

// Writes `cells` copies of the cell text at out, `words` machine words of
// it a copy. Nine are always written, which costs the same for every file
// and takes no branch on its size; the surplus lands where the next text
// overwrites it, or in the slack.
template <std::size_t words>
char* writeWordCopies(char* out, const IDText& idText, std::size_t cells) {
    const std::size_t length = idText.length;
    for (std::size_t copy = 0; copy < mostCells; ++copy) {
        for (std::size_t word = 0; word < words; ++word) {
            std::memcpy(out + copy * length + 8 * word, &idText.words[word], 8);
        }
    }
    return out + cells * length;
}

inline char* writeCopies(char* out, const IDText& idText, std::size_t cells) {
    if (idText.length <= 8) {  // IDs of up to seven digits: one word a copy
        return writeWordCopies<1>(out, idText, cells);
    }
    if (idText.length <= 16) {
        return writeWordCopies<2>(out, idText, cells);
    }
    return writeWordCopies<3>(out, idText, cells);
}

// "[" takes the place of the line's first blank, at its start; a line of no
// cells is "[" alone. Returns the rendered text's end.
char* openLine(char* start, char* end) {
    start[0] = '[';
    return std::max(end, start + 1);
}

// Where rendering the layout has got to: the next map entry, always a file's.
struct LayoutRendering {
    IDText idText = firstIDText();
    std::size_t position = 0;
    std::size_t cell = 0;
    std::size_t nextMark = 0;
};

// Writes map entries at out as a blank and a cell text per cell, until out
// has passed stop or the entries up to endPosition (even, or the map's end)
// are written. For a kept text, which starts at out,
// the offset of every marksEvery-th cell's text is recorded in marks; a
// streamed line passes none.
template <bool forKeptText>
char* renderEntries(char* out, const char* stop, std::span<const std::int8_t> diskMap,
                    std::size_t endPosition, LayoutRendering& rendering, std::size_t marksEvery,
                    std::vector<std::size_t>* marks) {
    static constexpr std::array<char, cellCopySize> freeText = {
        ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.', ' ', '.'};
    // Worked on in locals: the text is written through char pointers, which
    // would otherwise make the compiler reload all of this after every copy.
    LayoutRendering state = rendering;
    const std::int8_t* const values = diskMap.data();
    const std::size_t entries = diskMap.size();
    const char* const start = out;
    // An entry has at most nine cells, and marks are further apart.
    const auto passCells = [&](std::size_t cells, std::size_t cellLength) {
        if (!forKeptText) {
            return;
        }
        if (state.cell + cells > state.nextMark) {
            marks->push_back(static_cast<std::size_t>(out - start) +
                             (state.nextMark - state.cell) * cellLength + 1);
            state.nextMark += marksEvery;
        }
        state.cell += cells;
    };
    // A file and the gap behind it at a time.
    for (; state.position < endPosition && out < stop; state.position += 2) {
        if (state.position != 0) {
            incrementID(state.idText);
        }
        const auto fileCells = static_cast<std::size_t>(values[state.position]);
        passCells(fileCells, state.idText.length);
        out = writeCopies(out, state.idText, fileCells);
        if (state.position + 1 == entries) {
            continue;
        }
        const auto gapCells = static_cast<std::size_t>(values[state.position + 1]);
        passCells(gapCells, 2);
        std::memcpy(out, freeText.data(), freeText.size());  // nine free cells at most
        out += 2 * gapCells;
    }
    state.position = std::min(state.position, entries);
    rendering = state;
    return out;
}

}  // namespace

std::size_t longestIDLength(const LayoutSource& layout) {
    const auto files = static_cast<std::int64_t>((layout.diskMap.size() + 1) / 2);
    return cellTextLength(std::max<std::int64_t>(files - 1, 0));
}

std::size_t layoutRenderSlack() { return 9 * 20 + 2 * 9 + 2 * cellCopySize; }

bool streamLayout(OutputSink& sink, const LayoutSource& layout, std::size_t partSize) {
    partSize = std::max<std::size_t>(partSize, 1);
    LayoutRendering rendering;
    bool first = true;
    while (first || rendering.position < layout.diskMap.size()) {
        char* const out = reserve(sink, partSize + layoutRenderSlack());
        if (out == nullptr) {
            return false;
        }
        char* end = renderEntries<false>(out, out + partSize, layout.diskMap, layout.diskMap.size(),
                                         rendering, 0, nullptr);
        if (first) {
            end = openLine(out, end);
            first = false;
        }
        if (!commitCopy(sink, out, static_cast<std::size_t>(end - out))) {
            return false;
        }
    }
    return appendCopy(sink, "]\n", 2);
}

RenderedLayout renderLayoutText(const LayoutSource& layout, std::size_t marksEvery,
                                std::vector<std::size_t>& marks) {
    // Every cell as long as the longest file ID, and room to grow by an
    // eighth: pages never written are never touched.
    const std::size_t bound = 3 + layout.cells * (longestIDLength(layout) + 1);
    RenderedLayout rendered;
    rendered.pages = PageBlock(bound + bound / 8 + layoutRenderSlack());
    char* const text = rendered.pages.data;
    marks.clear();
    marks.reserve(layout.cells / marksEvery + 1);
    LayoutRendering rendering;
    char* const end =
        openLine(text, renderEntries<true>(text, text + rendered.pages.size, layout.diskMap,
                                           layout.diskMap.size(), rendering, marksEvery, &marks));
    const auto cellsSize = static_cast<std::size_t>(end - text);
    text[cellsSize] = ']';
    text[cellsSize + 1] = '\n';
    rendered.size = cellsSize + 2;
    rendered.longestID = longestIDLength(layout);
    return rendered;
}

namespace {

// Pairs of a file and its gap are counted a block at a time, where the
// block's IDs all have as many digits: one pass over it, which the compiler
// makes wide, instead of a step a file.
constexpr std::size_t blockEntries = 128;

std::size_t blockBytes(const std::int8_t* entries, std::size_t cellBytes) {
    std::size_t fileCells = 0;
    std::size_t gapCells = 0;
    for (std::size_t i = 0; i < blockEntries; i += 2) {
        fileCells += static_cast<std::uint8_t>(entries[i]);
        gapCells += static_cast<std::uint8_t>(entries[i + 1]);
    }
    return cellBytes * fileCells + 2 * gapCells;
}

struct PartCutter {
    std::vector<LayoutPart> parts;
    LayoutPart part;
    std::size_t partBytes = 0;
};

// Adds the entries from position up to end, of `bytes` bytes of text, to
// the part, or starts the next part with them.
void addEntries(PartCutter& cutter, std::size_t position, std::size_t end, std::size_t bytes) {
    if (cutter.part.bytes + bytes > cutter.partBytes && cutter.part.end > cutter.part.begin) {
        cutter.parts.push_back(cutter.part);
        cutter.part = LayoutPart{position, position, 0};
    }
    cutter.part.end = end;
    cutter.part.bytes += bytes;
}

}  // namespace

std::vector<LayoutPart> layoutParts(const LayoutSource& layout, std::size_t partBytes) {
    const std::int8_t* const values = layout.diskMap.data();
    const std::size_t entries = layout.diskMap.size();
    PartCutter cutter;
    cutter.partBytes = partBytes;
    std::size_t cellBytes = 2;  // a blank and the ID's digits
    std::size_t nextLonger = 10;
    for (std::size_t position = 0; position < entries;) {
        const std::size_t id = position / 2;
        if (id == nextLonger) {
            ++cellBytes;
            nextLonger *= 10;
        }
        if (position + blockEntries <= entries && id + blockEntries / 2 <= nextLonger) {
            const std::size_t bytes = blockBytes(values + position, cellBytes);
            if (cutter.part.bytes + bytes <= partBytes) {
                position += blockEntries;
                cutter.part.end = position;
                cutter.part.bytes += bytes;
                continue;
            }
        }
        std::size_t bytes = cellBytes * static_cast<std::size_t>(values[position]);
        if (position + 1 < entries) {
            bytes += 2 * static_cast<std::size_t>(values[position + 1]);
        }
        addEntries(cutter, position, std::min(position + 2, entries), bytes);
        position += 2;
    }
    cutter.parts.push_back(cutter.part);
    return std::move(cutter.parts);
}

char* renderLayoutPart(char* out, const LayoutSource& layout, const LayoutPart& part) {
    LayoutRendering rendering;
    rendering.position = part.begin;
    const char* const stop = out + part.bytes + 1;
    if (part.begin == 0) {
        return openLine(
            out, renderEntries<false>(out, stop, layout.diskMap, part.end, rendering, 0, nullptr));
    }
    // Each file's ID is made from the one before it, so the rendering starts
    // from the ID before the part's first.
    rendering.idText = idTextOf(part.begin / 2 - 1);
    return renderEntries<false>(out, stop, layout.diskMap, part.end, rendering, 0, nullptr);
}

}  // namespace diskcompact
