#include "line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr std::size_t blockSize = std::size_t{1} << 20;

// Refills the block; false when nothing more can be read.
bool refill(LineReader& reader) {
    reader.begin = 0;
    reader.end = 0;
    while (!reader.atEnd) {
        const ssize_t got = read(reader.fd, reader.block.data(), reader.block.size());
        if (got > 0) {
            reader.end = static_cast<std::size_t>(got);
            reader.bytesRead += got;
            ++reader.reads;
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reader.error = errno;
        }
        reader.atEnd = true;
    }
    return false;
}

}  // namespace

LineReader makeLineReader(int fd) {
    LineReader reader;
    reader.fd = fd;
    reader.block.resize(blockSize);
    return reader;
}

LineRead readLinePart(LineReader& reader, std::string& line, std::size_t most) {
    std::size_t room = most;
    while (reader.begin < reader.end || refill(reader)) {
        const char* const start = reader.block.data() + reader.begin;
        const std::size_t available = reader.end - reader.begin;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t length =
            newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
        if (length > room) {
            line.append(start, room);
            reader.begin += room;
            return LineRead::part;
        }
        line.append(start, length);
        room -= length;
        if (newline != nullptr) {
            reader.begin += length + 1;
            return LineRead::whole;
        }
        reader.begin = reader.end;
    }
    if (reader.error != 0) {
        return LineRead::none;
    }
    return line.empty() && room == most ? LineRead::none : LineRead::whole;
}
