#include "line_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Each read asks for at most this much, so what it brings is looked at
// while it is still in the cache.
constexpr std::size_t readSize = std::size_t{1} << 20;
// The block is moved down, for room to read on, once its end is reached.
constexpr std::size_t blockSize = 16 * readSize;
// A block that must grow past this grows by this much at a time: the old
// and the new block are held together while the lines are copied, and
// growing by a share of a line the size of the input would hold more than
// twice the input.
constexpr std::size_t largestGrowth = std::size_t{32} << 20;
// How often the lines' side looks for new bytes before it sleeps: a sleep
// and a wakeup cost more than the few microseconds a read takes to come.
constexpr int looksBeforeSleeping = 20000;

}  // namespace

// What the reading thread and the lines' side share. The thread reads into
// [writeAt, capacity) and publishes how far it got; the block is moved or
// replaced only while the thread waits for room.
struct ReadAhead {
    int fd = -1;
    int wake[2] = {-1, -1};  // a byte in this pipe stops the thread
    std::mutex lock;
    std::condition_variable roomMade;
    std::condition_variable bytesCame;
    std::unique_ptr<char[]> block;
    std::size_t capacity = 0;
    std::size_t writeAt = 0;
    std::atomic<std::size_t> published{0};
    bool waitingForRoom = false;
    bool finished = false;  // the input ended, or a read failed
    int error = 0;
    bool stop = false;
    std::thread thread;

    ~ReadAhead() {
        if (thread.joinable()) {
            {
                const std::lock_guard<std::mutex> guard(lock);
                stop = true;
            }
            roomMade.notify_one();
            const char byte = 0;
            [[maybe_unused]] const ssize_t wrote = write(wake[1], &byte, 1);
            thread.join();
        }
        for (const int end : wake) {
            if (end >= 0) {
                close(end);
            }
        }
    }
};

namespace {

// Waits for input or for the stop; false on the stop.
bool inputReady(ReadAhead& ahead) {
    pollfd ends[2] = {{ahead.fd, POLLIN, 0}, {ahead.wake[0], POLLIN, 0}};
    while (poll(ends, 2, -1) < 0) {
        if (errno != EINTR) {
            return true;  // the read says what is wrong
        }
    }
    return (ends[1].revents & POLLIN) == 0;
}

void readOn(ReadAhead& ahead) {
    while (true) {
        char* at = nullptr;
        std::size_t room = 0;
        {
            std::unique_lock<std::mutex> guard(ahead.lock);
            while (!ahead.stop && ahead.capacity - ahead.writeAt < readSize) {
                ahead.waitingForRoom = true;
                ahead.bytesCame.notify_one();
                ahead.roomMade.wait(guard);
            }
            ahead.waitingForRoom = false;
            if (ahead.stop) {
                return;
            }
            at = ahead.block.get() + ahead.writeAt;
            room = std::min(readSize, ahead.capacity - ahead.writeAt);
        }
        if (!inputReady(ahead)) {
            return;
        }
        const ssize_t got = read(ahead.fd, at, room);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        {
            const std::lock_guard<std::mutex> guard(ahead.lock);
            if (got > 0) {
                ahead.writeAt += static_cast<std::size_t>(got);
                ahead.published.store(ahead.writeAt, std::memory_order_release);
            } else {
                ahead.finished = true;
                ahead.error = got < 0 ? errno : 0;
            }
        }
        ahead.bytesCame.notify_one();
        if (got <= 0) {
            return;
        }
    }
}

// While the thread waits for room: moves the bytes still needed, from the
// line handed out last on, to the block's start, in a larger block when
// they leave too little room.
void makeRoom(LineReader& reader, ReadAhead& ahead) {
    const std::size_t keep = reader.end - reader.kept;
    if (ahead.capacity - keep < readSize) {
        const std::size_t needed = keep + readSize;
        const std::size_t capacity = needed + std::min(needed, largestGrowth);
        std::unique_ptr<char[]> larger(new char[capacity]);
        std::memcpy(larger.get(), reader.block + reader.kept, keep);
        ahead.block = std::move(larger);
        ahead.capacity = capacity;
    } else {
        std::memmove(ahead.block.get(), reader.block + reader.kept, keep);
    }
    reader.block = ahead.block.get();
    reader.lineStart -= reader.kept;
    reader.scanned -= reader.kept;
    reader.before = 0;
    reader.beforeLength = 0;  // no longer needed
    reader.end = keep;
    reader.kept = 0;
    ahead.writeAt = keep;
    ahead.published.store(keep, std::memory_order_relaxed);
}

bool takePublished(LineReader& reader, std::size_t published) {
    if (published <= reader.end) {
        return false;
    }
    reader.bytesRead += static_cast<std::int64_t>(published - reader.end);
    ++reader.reads;
    reader.end = published;
    return true;
}

// Waits for more bytes behind what is there; false when no more come.
bool refill(LineReader& reader) {
    if (reader.atEnd) {
        return false;
    }
    ReadAhead& ahead = *reader.ahead;
    for (int look = 0; look < looksBeforeSleeping; ++look) {
        if (takePublished(reader, ahead.published.load(std::memory_order_acquire))) {
            return true;
        }
    }
    std::unique_lock<std::mutex> guard(ahead.lock);
    while (true) {
        if (takePublished(reader, ahead.published.load(std::memory_order_acquire))) {
            return true;
        }
        if (ahead.finished) {
            reader.atEnd = true;
            reader.error = ahead.error;
            return false;
        }
        if (ahead.waitingForRoom) {
            makeRoom(reader, ahead);
            ahead.waitingForRoom = false;
            ahead.roomMade.notify_one();
        }
        ahead.bytesCame.wait(guard);
    }
}

void handOut(LineReader& reader, std::string_view& line, std::size_t length) {
    line = std::string_view(reader.block + reader.lineStart, length);
    takeLine(reader, length);
}

}  // namespace

LineReader::LineReader() = default;
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

LineReader makeLineReader(int fd) {
    LineReader reader;
    reader.ahead = std::make_unique<ReadAhead>();
    ReadAhead& ahead = *reader.ahead;
    ahead.fd = fd;
    // Left unwritten here: the reads write each page first.
    ahead.block.reset(new char[blockSize]);
    ahead.capacity = blockSize;
    reader.block = ahead.block.get();
    if (pipe(ahead.wake) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    for (const int end : ahead.wake) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    ahead.thread = std::thread(readOn, std::ref(ahead));
    return reader;
}

LineRead readLine(LineReader& reader, std::string_view& line, std::size_t most) {
    while (true) {
        const char* const from = reader.block + reader.scanned;
        const auto* newline =
            static_cast<const char*>(std::memchr(from, '\n', reader.end - reader.scanned));
        if (newline != nullptr) {
            const auto at = static_cast<std::size_t>(newline - reader.block);
            handOut(reader, line, at - reader.lineStart);
            return LineRead::whole;
        }
        reader.scanned = reader.end;
        const std::size_t length = reader.end - reader.lineStart;
        if (length > most) {
            line = std::string_view(reader.block + reader.lineStart, length);
            return LineRead::part;
        }
        if (!refill(reader)) {
            break;
        }
    }
    if (reader.error != 0 || reader.lineStart == reader.end) {
        return LineRead::none;
    }
    // The last line has no newline: it ends where the input does.
    handOut(reader, line, reader.end - reader.lineStart);
    reader.lineStart = reader.scanned = reader.end;
    return LineRead::whole;
}

void readAhead(LineReader& reader, std::size_t count) {
    while (reader.end - reader.lineStart < count && refill(reader)) {
    }
}
