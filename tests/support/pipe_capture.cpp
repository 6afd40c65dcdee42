// Pipes read by threads of this process, the ways readers read them.

#include "pipe_capture.hpp"

#include "retry.hpp"

#include "diskcompact_config.hpp"

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace diskcompact {

namespace {

// Collects what is written to a pipe in background threads, so that the writer can go on while the
// pipe is drained. A capture gives the caller the write end, runs readSlowly on the far end and
// puts any relays between them. The end of input travels by closing: finishCapture closes the
// write end, each relay then closes its output, and the reader stops. Each task closes the
// descriptors it was given, so nobody else may close them.
ssize_t moveOn(int from, int to) {
#if DISKCOMPACT_HAVE_SPLICE
    return splice(from, nullptr, to, nullptr, 1 << 20, SPLICE_F_MOVE);
#else
    char block[1 << 16];
    const ssize_t got = read(from, block, sizeof block);
    // A write may take only part of the block, so the rest is offered again. At end of input or on
    // a read error the loop is skipped and got tells relay to stop.
    for (ssize_t done = 0; done < got;) {
        const ssize_t wrote = retryInterrupted(
            [&] { return write(to, block + done, static_cast<std::size_t>(got - done)); });
        if (wrote < 0) {
            return -1;
        }
        done += wrote;
    }
    return got;
#endif
}

void makePipe(int ends[2], std::size_t pipeSize) {
    // Close-on-exec keeps a program started meanwhile from inheriting a write end, which would
    // hold back the end of input.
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
}

}  // namespace

void relay(int from, int to) {
    for (;;) {
        const ssize_t moved = retryInterrupted([&] { return moveOn(from, to); });
        if (moved <= 0) {
            break;
        }
    }
    // Closing the input lets a writer still upstream fail instead of blocking on a full pipe;
    // closing the output passes the end on to the next reader.
    close(from);
    close(to);
}

std::string readSlowly(int fd, SlowReading reading) {
    std::this_thread::sleep_for(reading.firstWait);
    std::string bytes;
    // The block must not be 0: read would then return 0 at once, which looks like the end.
    std::vector<char> block(reading.block);
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return read(fd, block.data(), block.size()); });
        if (got <= 0) {
            break;
        }
        bytes.append(block.data(), static_cast<std::size_t>(got));
        std::this_thread::sleep_for(reading.pause);
    }
    close(fd);
    return bytes;
}

PipeCapture capturePipe(std::size_t pipeSize, SlowReading reading) {
    int ends[2];
    makePipe(ends, pipeSize);
    PipeCapture capture;
    capture.writeEnd = ends[1];
    // A deferred task would not read until get is called, and a writer would block forever on a
    // full pipe.
    capture.bytes = std::async(std::launch::async, readSlowly, ends[0], reading);
    return capture;
}

PipeCapture captureThroughRelay(std::size_t pipeSize, SlowReading reading, std::size_t relays) {
    int upstream[2];
    makePipe(upstream, pipeSize);
    PipeCapture capture;
    capture.writeEnd = upstream[1];
    int readEnd = upstream[0];
    // Two relays make three pipes, with readSlowly on the third; with none, the reader drains the
    // first pipe directly.
    for (std::size_t i = 0; i < relays; ++i) {
        int downstream[2];
        makePipe(downstream, pipeSize);
        capture.relayed.push_back(std::async(std::launch::async, relay, readEnd, downstream[1]));
        readEnd = downstream[0];
    }
    capture.bytes = std::async(std::launch::async, readSlowly, readEnd, reading);
    return capture;
}

PipeCapture captureThroughSocket(std::size_t pipeSize, SlowReading reading) {
    int upstream[2];
    makePipe(upstream, pipeSize);
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        // No task owns these ends yet, so they are closed here before throwing.
        close(upstream[0]);
        close(upstream[1]);
        throw std::runtime_error("socketpair failed");
    }
    // As much as the system lets anyone ask for, so that the queue holds
    // megabytes of pages; where it refuses, the socket keeps its size.
    const int sendBuffer = 4 << 20;
    setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    PipeCapture capture;
    capture.writeEnd = upstream[1];
    capture.relayed.push_back(std::async(std::launch::async, relay, upstream[0], sockets[0]));
    capture.bytes = std::async(std::launch::async, readSlowly, sockets[1], reading);
    return capture;
}

std::string finishCapture(PipeCapture& capture) {
    // Must come before the waits below, as the tasks end only once every write end is closed. The
    // futures can be taken once, so a capture is finished once.
    close(capture.writeEnd);
    capture.writeEnd = -1;
    for (std::future<void>& relayed : capture.relayed) {
        relayed.get();
    }
    return capture.bytes.get();
}

}  // namespace diskcompact
