// Reads a descriptor line by line into one block that keeps the line before.

#include "line_reader.hpp"

#include "retry.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace diskcompact::picture {

namespace {

// Each read asks for at most this much, into a block that is small unless
// its lines are long, so that what a read brings, and the lines before,
// are looked at while still in the cache.
constexpr std::size_t readSize = std::size_t{256} << 10;
constexpr std::size_t blockSize = 4 * readSize;
// A block that must grow past this grows by this much at a time: the old
// and the new block are held together while the lines are copied, and
// growing by a share of a line the size of the input would hold more than
// twice the input.
constexpr std::size_t largestGrowth = std::size_t{32} << 20;

// Makes room for a read behind the bytes still needed, from the line
// handed out last on.
void makeRoom(LineReader& reader) {
    if (reader.block.size() - reader.end >= readSize) {
        return;
    }
    const std::size_t keep = reader.end - reader.kept;
    if (reader.kept > 0) {
        std::memmove(reader.block.data(), reader.block.data() + reader.kept, keep);
        reader.lineStart -= reader.kept;
        reader.scanned -= reader.kept;
        reader.end = keep;
        reader.kept = 0;
        reader.beforeLength = 0;  // no longer needed
    }
    if (reader.block.size() - reader.end >= readSize) {
        return;
    }
    const std::size_t needed = keep + readSize;
    std::vector<char> larger(needed + std::min(needed, largestGrowth));
    std::memcpy(larger.data(), reader.block.data(), keep);
    reader.block = std::move(larger);
}

// Reads more behind what is there; false when nothing more can be read.
bool refill(LineReader& reader) {
    if (reader.atEnd) {
        return false;
    }
    makeRoom(reader);
    const std::size_t room = std::min(readSize, reader.block.size() - reader.end);
    const ssize_t got =
        retryInterrupted([&] { return read(reader.fd, reader.block.data() + reader.end, room); });
    if (got > 0) {
        reader.end += static_cast<std::size_t>(got);
        reader.bytesRead += got;
        ++reader.reads;
        return true;
    }
    if (got < 0) {
        reader.error = errno;
    }
    reader.atEnd = true;
    return false;
}

void handOut(LineReader& reader, std::string_view& line, std::size_t length) {
    line = std::string_view(reader.block.data() + reader.lineStart, length);
    takeLine(reader, length);
}

}  // namespace

LineReader makeLineReader(int fd) {
    LineReader reader;
    reader.fd = fd;
    reader.block.resize(blockSize);
    return reader;
}

LineRead readLine(LineReader& reader, std::string_view& line, std::size_t most) {
    while (true) {
        const char* const from = reader.block.data() + reader.scanned;
        const auto* newline =
            static_cast<const char*>(std::memchr(from, '\n', reader.end - reader.scanned));
        if (newline != nullptr) {
            const auto at = static_cast<std::size_t>(newline - reader.block.data());
            handOut(reader, line, at - reader.lineStart);
            return LineRead::whole;
        }
        reader.scanned = reader.end;
        const std::size_t length = reader.end - reader.lineStart;
        if (length > most) {
            line = std::string_view(reader.block.data() + reader.lineStart, length);
            return LineRead::part;
        }
        if (!refill(reader)) {
            break;
        }
    }
    if (reader.error != 0 || reader.lineStart == reader.end) {
        return LineRead::none;
    }
    // The last line has no newline: it ends where the input does.
    handOut(reader, line, reader.end - reader.lineStart);
    reader.lineStart = reader.scanned = reader.end;
    return LineRead::whole;
}

void readAhead(LineReader& reader, std::size_t count) {
    while (reader.end - reader.lineStart < count && refill(reader)) {
    }
}

}  // namespace diskcompact::picture
