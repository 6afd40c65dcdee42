#pragma once

// A pipe whose reader is a thread of this process that reads everything
// written into it, as a reader process would.

#include <cstddef>
#include <future>
#include <string>

struct PipeCapture {
    int writeEnd = -1;
    std::future<std::string> bytes;
};

// pipeSize, when not 0, is set with F_SETPIPE_SZ.
PipeCapture capturePipe(std::size_t pipeSize = 0);

// Closes the write end and returns all that was read.
std::string finishCapture(PipeCapture& capture);
