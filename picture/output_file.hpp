#pragma once

// Where a picture named on the command line goes, written the way careful
// replace-in-place tools do:
// - an absent name or a regular file is replaced atomically: the picture
//   is written to a temporary file beside it, flushed to disk and renamed
//   over it, and an existing file's permissions (and owner and group,
//   where the process may set them) carry over;
// - a symbolic link is followed, through a chain of them, and the file it
//   finally names is replaced or created that way: the link stays a link;
// - anything else but a directory (a FIFO, a device, the link of an open
//   descriptor) is opened and written directly, and stays what it was.
// The temporary file is removed on every failure, when the process is
// interrupted by SIGINT, SIGTERM or SIGHUP, and when an exception unwinds
// past the OutputFile that holds it.

#include <cstdio>
#include <string>

enum class OutputWay { replace, direct };

struct OutputTarget {
    std::string path;  // the file to replace or write: the name with its links followed
    OutputWay way = OutputWay::replace;
    bool exists = false;  // a regular file is there to be replaced
};

// Follows the name's links and finds how to write it; errno, or 0. A
// directory is EISDIR.
int resolveOutput(const std::string& name, OutputTarget& target);

// Whether the target can be written at all, before any work is done for
// it: its directory is there and writable, or it is writable itself.
// errno, or 0.
int checkOutput(const OutputTarget& target);

struct OutputFile {
    std::FILE* file = nullptr;
    std::string temporary;  // empty when writing directly
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes the file and removes the temporary one
};

// Opens the file to write the picture to; errno, or 0.
int openOutput(const OutputTarget& target, OutputFile& output);

// Flushes the written file to disk, closes it and, when it is a
// temporary file, renames it over the target; errno, or 0.
int commitOutput(const OutputTarget& target, OutputFile& output);
