#pragma once

// Pipes read the ways readers read them, by threads of this process: to the
// end as fast as the bytes come, or through a relay that splices the pages
// on into a second pipe or a socket, where they may wait a long time, read
// slowly.

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

namespace diskcompact {

struct SlowReading {
    std::chrono::milliseconds firstWait{0};  // before the first read
    std::size_t block = std::size_t{1} << 16;
    std::chrono::microseconds pause{0};  // after every read
};

// Moves everything from one pipe into the other, then closes both: by
// splice, which passes the very pages on, where the system has it; else by
// read and write.
void relay(int from, int to);

// Reads the descriptor to its end as `reading` says, then closes it.
std::string readSlowly(int fd, SlowReading reading);

struct PipeCapture {
    int writeEnd = -1;
    std::future<std::string> bytes;
    std::vector<std::future<void>> relayed;
};

// pipeSize, when not 0, is set with F_SETPIPE_SZ, for every pipe.
PipeCapture capturePipe(std::size_t pipeSize = 0, SlowReading reading = {});

// Through a chain of `relays` relays, each splicing into the next pipe:
// every pipe of the chain can hold pages that are waiting to be read.
PipeCapture captureThroughRelay(std::size_t pipeSize, SlowReading reading, std::size_t relays = 1);

// Through a relay that splices the pipe into an AF_UNIX socket, read from
// its other end: the socket's receive queue holds the pages, not a pipe.
PipeCapture captureThroughSocket(std::size_t pipeSize, SlowReading reading);

// Closes the write end and returns all that was read.
std::string finishCapture(PipeCapture& capture);

}  // namespace diskcompact
