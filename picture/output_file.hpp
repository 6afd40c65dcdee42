#pragma once

// Where a picture goes, written the way careful replace-in-place tools do:
// - standard output, `-`, or a name that opens one of the process's open
//   descriptors by its number (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a
//   link to one of them) is written through that descriptor, at its offset
//   and in its mode, as plain standard output is: never replaced;
// - an absent name or a regular file is replaced atomically: the picture
//   is written to a temporary file beside it, made relative to the open
//   directory, flushed to disk and renamed over it, and an existing file's
//   permissions (and owner and group, where the process may set them)
//   carry over;
// - a symbolic link is followed, through a chain of them, and the file it
//   finally names is replaced or created that way: the link stays a link;
// - anything else but a directory or a socket (a FIFO, a device) is opened
//   and written directly, and stays what it was.
// The temporary file is removed on every failure, when a signal ends the
// process (interrupt_cleanup), and when an exception unwinds past the
// OutputFile that holds it.

#include <cstdio>
#include <string>

namespace diskcompact::picture {

enum class OutputWay { replace, direct, descriptor };

struct OutputTarget {
    std::string path;  // the file to replace or write: the name with its links followed
    OutputWay way = OutputWay::replace;
    bool exists = false;  // a regular file is there to be replaced
    int descriptor = -1;  // the open descriptor to write through
};

// Standard output as a target.
OutputTarget standardOutput();

// Follows the name's links and finds how to write it; errno, or 0. A
// directory is EISDIR, a socket ENXIO, a descriptor open only for reading
// EBADF.
int resolveOutput(const std::string& name, OutputTarget& target);

// Whether the target can be written at all, before any work is done for
// it: its directory is there and writable and lets the file be replaced,
// or it is writable itself. errno, or 0.
int checkOutput(const OutputTarget& target);

// Whether the target is a terminal, which is no place for a picture.
bool outputIsTerminal(const OutputTarget& target);

// Whether the target is opened only when the picture is ready: a FIFO,
// whose opening waits for a reader.
bool opensLate(const OutputTarget& target);

struct OutputFile {
    std::FILE* file = nullptr;
    int directory = -1;     // the target's directory, when replacing it
    std::string name;       // the target's name in it
    std::string temporary;  // the temporary file's name in it; empty when writing directly
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes the file and removes the temporary one
};

// Opens the file to write the picture to; errno, or 0.
int openOutput(const OutputTarget& target, OutputFile& output);

// Flushes the written file (to disk, when it is a temporary file), closes
// it and renames a temporary file over the target; errno, or 0.
int commitOutput(const OutputTarget& target, OutputFile& output);

}  // namespace diskcompact::picture
