#pragma once

// Reads a descriptor line by line, lines of any length, a large block at a
// time. Interrupted reads are retried; the first failed read ends reading.

#include <cstddef>
#include <string>
#include <vector>

struct LineReader {
    int fd = -1;
    std::vector<char> block;
    std::size_t begin = 0;  // unread bytes are block[begin, end)
    std::size_t end = 0;
    bool atEnd = false;
    int error = 0;  // errno of the failed read, 0 when none failed
};

LineReader makeLineReader(int fd);

// The next line, without its newline, into line. A last line without a
// newline counts. False at the end of input or once a read has failed.
bool readLine(LineReader& reader, std::string& line);
