// Reading the disk map, laying out its cells and the printed form of a cell.

#include "disk_layout.hpp"

#include "retry.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskcompact {

namespace {

constexpr std::size_t readChunk = std::size_t{1} << 16;
// The most bytes a part of a map may leave for the next: the rest of a
// character, or a carriage return.
constexpr std::size_t longestPending = 3;
constexpr std::size_t largestEntry = 9;

std::size_t sizeHint(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(status.st_size);
}

// Reads to the end of the file; returns 0 or the errno of the failed read.
int readAll(int fd, std::string& text) {
    const std::size_t hint = sizeHint(fd);
    // A file larger than a string can ever hold (a sparse one, say) is out
    // of memory as surely as one too large for the memory there is.
    if (hint > text.max_size() - readChunk) {
        return ENOMEM;
    }
    // Room for one more chunk, so that the read that finds the end needs no
    // reallocation.
    text.reserve(hint + readChunk);
    std::size_t used = 0;
    for (;;) {
        if (text.size() - used < readChunk) {
            text.resize(used + readChunk);
        }
        const ssize_t got =
            retryInterrupted([&] { return read(fd, text.data() + used, text.size() - used); });
        if (got < 0) {
            text.resize(used);
            return errno;
        }
        if (got == 0) {
            text.resize(used);
            return 0;
        }
        used += static_cast<std::size_t>(got);
    }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 character at the front of bytes, or 1 when
// no well-formed character starts there: such a byte is an entry by itself.
std::size_t characterLength(std::string_view bytes) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(0);
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        secondHigh = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 1;
    }
    if (bytes.size() < length || byteAt(1) < secondLow || byteAt(1) > secondHigh) {
        return 1;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byteAt(i))) {
            return 1;
        }
    }
    return length;
}

std::int8_t entryValue(unsigned char character) {
    if (character >= '0' && character <= '9') {
        return static_cast<std::int8_t>(character - '0');
    }
    return 0;
}

constexpr std::size_t asciiBlock = 32;

bool isAsciiBlock(const char* bytes) {
    unsigned char highBits = 0;
    for (std::size_t i = 0; i < asciiBlock; ++i) {
        highBits |= static_cast<unsigned char>(bytes[i]);
    }
    return (highBits & 0x80) == 0;
}

// In a loop without branches, which the compiler makes wide.
void writeAsciiBlock(const char* bytes, std::int8_t* out) {
    for (std::size_t i = 0; i < asciiBlock; ++i) {
        const auto digit = static_cast<unsigned char>(bytes[i] - '0');
        out[i] = static_cast<std::int8_t>(digit < 10 ? digit : 0);
    }
}

// Writes the entry values of the characters of `bytes` that start before
// stop at out, which moves on; returns where the next character starts. A
// line has at most as many entries as bytes. Maps are mostly ASCII, so they
// are taken a block at a time, and a block with any other byte character by
// character.
std::size_t writeEntries(std::string_view bytes, std::size_t stop, std::int8_t*& out) {
    const char* const data = bytes.data();
    std::size_t at = 0;
    while (at < stop) {
        if (at + asciiBlock <= stop && isAsciiBlock(data + at)) {
            writeAsciiBlock(data + at, out);
            out += asciiBlock;
            at += asciiBlock;
            continue;
        }
        for (const std::size_t blockEnd = std::min(stop, at + asciiBlock); at < blockEnd;) {
            const auto byte = static_cast<unsigned char>(data[at]);
            if (byte < 0x80) {
                *out++ = entryValue(byte);
                ++at;
                continue;
            }
            *out++ = 0;
            at += characterLength(bytes.substr(at));
        }
    }
    return at;
}

// A map being read: its entries so far, and where they end.
struct MapParser {
    DiskMap diskMap;
    std::size_t used = 0;
};

// Takes the entries of text's lines into the map and returns how many
// bytes it took. Unless the text is the last, its end may hold a line's
// first bytes only: the last three bytes of a line it does not end are left
// for the next text, where a character they start, or a carriage return
// before the line end, is whole.
std::size_t parseLines(MapParser& parser, std::string_view text, bool last) {
    if (parser.diskMap.size() < parser.used + text.size()) {
        parser.diskMap.resize(parser.used + text.size());
    }
    std::int8_t* const start = parser.diskMap.data();
    std::int8_t* out = start + parser.used;
    std::size_t taken = 0;
    while (taken < text.size()) {
        std::string_view line = text.substr(taken);
        const std::size_t lineEnd = line.find('\n');
        if (lineEnd == std::string_view::npos && !last) {
            const std::size_t stop =
                line.size() > longestPending ? line.size() - longestPending : 0;
            taken += writeEntries(line, stop, out);
            break;
        }
        if (lineEnd != std::string_view::npos) {
            line = line.substr(0, lineEnd);
        }
        taken += line.size() + (lineEnd != std::string_view::npos ? 1 : 0);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        writeEntries(line, line.size(), out);
    }
    parser.used = static_cast<std::size_t>(out - start);
    return taken;
}

DiskMap finishMap(MapParser& parser) {
    parser.diskMap.resize(parser.used);
    return std::move(parser.diskMap);
}

// Entries are 0 to 9, so eight of them sum to less than a byte holds: one
// multiplication sums a word's bytes into its top byte, whatever their order.
std::int64_t cellsOfMap(const DiskMap& diskMap) {
    const std::int8_t* const values = diskMap.data();
    const std::size_t size = diskMap.size();
    std::uint64_t cells = 0;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, values + at, 8);
        cells += (word * 0x0101010101010101) >> 56;
    }
    for (; at < size; ++at) {
        cells += static_cast<std::uint64_t>(values[at]);
    }
    return static_cast<std::int64_t>(cells);
}

}  // namespace

InputText readInputFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return InputText{{}, {errno, path, {}}};
    }
    InputText input;
    const int error = readAll(fd, input.text);
    if (error != 0) {
        input.failure = {error, path, {}};
    }
    close(fd);  // read-only: a failed close loses nothing
    return input;
}

DiskMap parseDiskMap(std::string_view text) {
    MapParser parser;
    parseLines(parser, text, true);
    return finishMap(parser);
}

MapInput readDiskMap(int fd, std::size_t partBytes) {
    partBytes = std::max<std::size_t>(partBytes, 1);
    MapInput input;
    const std::size_t hint = sizeHint(fd);
    MapParser parser;
    // A file larger than a map can ever be (a sparse one, say) is out of
    // memory as surely as one too large for the memory there is.
    if (hint > parser.diskMap.max_size() - readChunk) {
        input.failure.error = ENOMEM;
        return input;
    }
    parser.diskMap.reserve(hint + readChunk);
    // Each read asks for a whole chunk, behind what the last one left.
    std::string buffer(longestPending + partBytes, '\0');
    std::size_t pending = 0;  // bytes at the buffer's start left by the last part
    for (;;) {
        const ssize_t got =
            retryInterrupted([&] { return read(fd, buffer.data() + pending, partBytes); });
        if (got < 0) {
            input.failure.error = errno;
            return input;
        }
        const std::size_t size = pending + static_cast<std::size_t>(got);
        const std::string_view text(buffer.data(), size);
        const std::size_t taken = parseLines(parser, text, got == 0);
        if (got == 0) {
            input.diskMap = finishMap(parser);
            return input;
        }
        pending = size - taken;
        std::memmove(buffer.data(), buffer.data() + taken, pending);
    }
}

MapInput readDiskMapFile(const char* path, std::size_t partBytes) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return MapInput{{}, {errno, path, {}}};
    }
    MapInput input = readDiskMap(fd, partBytes);
    if (failed(input.failure)) {
        input.failure.what = path;
    }
    close(fd);  // read-only: a failed close loses nothing
    return input;
}

DiskLayout layOutMap(DiskMap diskMap) {
    DiskLayout layout;
    layout.diskMap = std::move(diskMap);
    layout.cellCount = cellsOfMap(layout.diskMap);
    layout.fileCount = static_cast<std::int64_t>((layout.diskMap.size() + 1) / 2);
    return layout;
}

void layOutGaps(DiskLayout& layout) {
    const std::size_t entries = layout.diskMap.size();
    layout.fileStarts.resize((entries + 1) / 2);
    layout.freeSpaces.resize(entries / 2);
    const std::int8_t* const values = layout.diskMap.data();
    std::int64_t cell = 0;
    for (std::size_t position = 0; position < entries; position += 2) {
        const std::size_t fileID = position / 2;
        layout.fileStarts[fileID] = cell;
        cell += values[position];
        if (position + 1 < entries) {
            layout.freeSpaces[fileID] = values[position + 1];
            cell += values[position + 1];
        }
    }
    layout.gapsLaidOut = true;
}

void layOutCells(DiskLayout& layout) {
    if (!layout.gapsLaidOut) {
        layOutGaps(layout);
    }
    // Every entry stores nine cells, at a fixed cost, and keeps as many as
    // its value; the surplus lands in the slack or is overwritten.
    const auto files = static_cast<std::size_t>(layout.fileCount);
    const std::size_t entries = layout.diskMap.size();
    const auto cells = static_cast<std::size_t>(layout.cellCount);
    layout.blocks.resize(cells + largestEntry);
    const std::int8_t* const values = layout.diskMap.data();
    std::int64_t* const blocks = layout.blocks.data();
    const std::int64_t* const starts = layout.fileStarts.data();
    for (std::size_t fileID = 0; fileID < files; ++fileID) {
        const auto start = static_cast<std::size_t>(starts[fileID]);
        std::fill_n(blocks + start, largestEntry, static_cast<std::int64_t>(fileID));
        if (2 * fileID + 1 < entries) {
            // The gap behind the file; what spills over, the next file overwrites.
            const std::size_t gap = start + static_cast<std::size_t>(values[2 * fileID]);
            std::fill_n(blocks + gap, largestEntry, freeCell);
        }
    }
    layout.blocks.resize(cells);
    layout.cellsLaidOut = true;
}

DiskLayout layOutDisk(DiskMap diskMap) {
    DiskLayout layout = layOutMap(std::move(diskMap));
    layOutCells(layout);
    return layout;
}

char* writeCellText(char* out, std::int64_t cell) {
    if (cell == freeCell) {
        *out = '.';
        return out + 1;
    }
    return std::to_chars(out, out + 20, cell).ptr;
}

void appendCellList(std::string& out, std::span<const std::int64_t> blocks) {
    out += '[';
    char digits[20];
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i != 0) {
            out += ' ';
        }
        out.append(digits, writeCellText(digits, blocks[i]));
    }
    out += "]\n";
}

std::string formatCellList(std::span<const std::int64_t> blocks) {
    std::string line;
    appendCellList(line, blocks);
    return line;
}

}  // namespace diskcompact
