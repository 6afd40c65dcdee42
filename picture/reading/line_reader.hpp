#pragma once

// Reads a descriptor line by line, lines of any length, into one block that
// also keeps the line read before: each line is looked at where it was
// read, never copied out, and a long line can be looked at in parts before
// it is held whole. Interrupted reads are retried; the first failed read
// ends reading.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace diskcompact::picture {

struct LineReader {
    int fd = -1;
    std::vector<char> block;
    std::size_t kept = 0;  // the line handed out last is [kept, kept + keptLength)
    std::size_t keptLength = 0;
    std::size_t before = 0;  // and the one before it, until the next read
    std::size_t beforeLength = 0;
    std::size_t lineStart = 0;  // the line being read starts here
    std::size_t scanned = 0;    // no newline lies in [lineStart, scanned)
    std::size_t end = 0;        // the bytes read so far end here
    bool atEnd = false;
    int error = 0;               // errno of the failed read, 0 when none failed
    std::int64_t bytesRead = 0;  // from the descriptor so far
    std::int64_t reads = 0;      // read calls that returned bytes
};

LineReader makeLineReader(int fd);

enum class LineRead {
    whole,  // the line is complete: a newline (not kept) or the end of input ended it
    part,   // the line so far is longer than `most` bytes and goes on
    none,   // no line: the end of input, or a read failed (reader.error)
};

// The next line, or as much of it as is more than `most` bytes (then
// calling again goes on with the same line). A whole line stays where
// `line` shows it until the call after the next returns, so the line before
// can be looked at beside it. A last line without a newline counts.
LineRead readLine(LineReader& reader, std::string_view& line, std::size_t most);

// Reads on until at least `count` bytes follow the last whole line, or the
// input ends.
void readAhead(LineReader& reader, std::size_t count);

// At least `count` bytes of what follows the last whole line, or all there
// is when the input ends sooner; the line before stays where it was.
inline std::string_view lookAhead(LineReader& reader, std::size_t count) {
    if (reader.end - reader.lineStart < count) {
        readAhead(reader, count);
    }
    return {reader.block.data() + reader.lineStart, reader.end - reader.lineStart};
}

// The line handed out last, until the next readLine or lookAhead.
inline std::string_view lastLine(const LineReader& reader) {
    return {reader.block.data() + reader.kept, reader.keptLength};
}

// Once a line was handed out, the line handed out before it, until the
// next readLine or lookAhead.
inline std::string_view lineBefore(const LineReader& reader) {
    return {reader.block.data() + reader.before, reader.beforeLength};
}

// Takes the next line as `length` bytes and its newline, all of which a
// lookAhead showed.
inline void takeLine(LineReader& reader, std::size_t length) {
    reader.before = reader.kept;
    reader.beforeLength = reader.keptLength;
    reader.kept = reader.lineStart;
    reader.keptLength = length;
    reader.lineStart += length + 1;
    reader.scanned = reader.lineStart;
}

// Takes `count` lines, at least one, of `length` bytes and a newline each,
// all of which a lookAhead showed.
inline void takeLines(LineReader& reader, std::size_t length, std::size_t count) {
    const std::size_t step = length + 1;
    if (count >= 2) {
        reader.before = reader.lineStart + (count - 2) * step;
        reader.beforeLength = length;
    } else {
        reader.before = reader.kept;
        reader.beforeLength = reader.keptLength;
    }
    reader.kept = reader.lineStart + (count - 1) * step;
    reader.keptLength = length;
    reader.lineStart += count * step;
    reader.scanned = reader.lineStart;
}

}  // namespace diskcompact::picture
