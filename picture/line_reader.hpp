#pragma once

// Reads a descriptor line by line, lines of any length, a large block at a
// time, and a long line a part at a time where the caller wants to look at
// it before holding it whole. Interrupted reads are retried; the first
// failed read ends reading.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LineReader {
    int fd = -1;
    std::vector<char> block;
    std::size_t begin = 0;  // unread bytes are block[begin, end)
    std::size_t end = 0;
    bool atEnd = false;
    int error = 0;               // errno of the failed read, 0 when none failed
    std::int64_t bytesRead = 0;  // from the descriptor so far
    std::int64_t reads = 0;      // read calls that returned bytes
};

LineReader makeLineReader(int fd);

enum class LineRead {
    whole,  // the line is complete: a newline (not kept) or the end of input ended it
    part,   // `most` bytes were appended and the line goes on
    none,   // no line: the end of input, or a read failed (reader.error)
};

// Appends at most `most` bytes of the current line to `line`. A line read
// in parts is continued by calling again with the same `line`; a new line
// starts with an empty one. A last line without a newline counts.
LineRead readLinePart(LineReader& reader, std::string& line, std::size_t most);
