#include "line_reader.hpp"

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

bool readLine(LineReader& reader, std::string& line) {
    line.clear();
    bool readAny = false;
    while (reader.begin < reader.end || refill(reader)) {
        readAny = true;
        const char* const start = reader.block.data() + reader.begin;
        const std::size_t available = reader.end - reader.begin;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
        if (newline != nullptr) {
            line.append(start, newline);
            reader.begin += static_cast<std::size_t>(newline - start) + 1;
            return true;
        }
        line.append(start, available);
        reader.begin = reader.end;
    }
    return readAny && reader.error == 0;
}
