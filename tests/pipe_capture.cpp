/*
 * Drains a pipe in the background while a writer fills it, so output larger than the pipe does not
 * stall, then hands over the bytes through a future.
 */
#include "pipe_capture.hpp"

#include "diskcompact_config.hpp"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string readToEnd(int fd) {
    std::string bytes;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read error ends the capture as end of file does, keeping the bytes so far.
        if (got <= 0) {
            break;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

}  // namespace

PipeCapture capturePipe(std::size_t pipeSize) {
    int ends[2];
    // Without O_CLOEXEC an executed program could hold a write end open and delay end of file.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
#if DISKCOMPACT_HAVE_PIPE_SIZE
    if (pipeSize != 0) {
        fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(pipeSize));
    }
#else
    (void)pipeSize;  // pipes keep the size the system gives them
#endif
    PipeCapture capture;
    capture.writeEnd = ends[1];
    capture.bytes = std::async(std::launch::async, readToEnd, ends[0]);
    return capture;
}

std::string finishCapture(PipeCapture& capture) {
    // Must precede get(), which waits until the reader sees end of file.
    close(capture.writeEnd);
    capture.writeEnd = -1;
    return capture.bytes.get();
}
