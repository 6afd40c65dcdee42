#pragma once

// Compresses the pieces of one file (a picture's stripes of rows, an
// animation's frames) on worker threads while the caller makes the next
// ones, and hands them back in the order they came, so that the file is the
// same bytes whatever the number of threads. The caller waits for the
// oldest piece once a piece more than there are threads is queued, or,
// with more than one queued, more than mostBytes: memory stays a few
// pieces' worth however large a piece is.
//
// A piece comes with its Worker, what a thread keeps from one piece to the
// next (its zlib streams); compressPiece(worker, piece) does the work, on a
// thread or, while there is none, on the caller's, and returns false when
// zlib found no memory.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace diskcompact::picture {

// The threads that compress when the caller names none: one for each
// usable processor, up to eight.
[[nodiscard]] std::size_t compressionThreads();

// What mostBytes is unless the caller allows more.
inline constexpr std::size_t mostQueuedBytes = std::size_t{64} << 20;

template <typename Piece, typename Worker>
struct OrderedCompression {
    struct Queued {
        std::unique_ptr<Piece> piece;
        std::size_t bytes = 0;
        bool taken = false;       // by a thread, or done by the caller
        bool done = false;        // compressed, or found no memory
        bool compressed = false;  // false when zlib found no memory
    };
    std::mutex mutex;
    std::condition_variable work;      // a piece was queued, or the threads are to stop
    std::condition_variable finished;  // a piece was compressed
    std::deque<Queued> queue;
    std::size_t queuedBytes = 0;
    std::size_t mostBytes = mostQueuedBytes;
    std::size_t mostQueued = 1;
    bool stopping = false;
    std::vector<std::thread> threads;
    Worker own;  // the caller's, while no thread compresses
    OrderedCompression() = default;
    OrderedCompression(const OrderedCompression&) = delete;
    OrderedCompression& operator=(const OrderedCompression&) = delete;
    ~OrderedCompression() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
};

namespace ordered {

template <typename Worker, typename Piece>
bool compressCaught(Worker& worker, Piece& piece) {
    try {
        return compressPiece(worker, piece);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename Piece, typename Worker>
void compressQueued(OrderedCompression<Piece, Worker>& pieces) {
    Worker worker;
    std::unique_lock lock(pieces.mutex);
    while (true) {
        typename OrderedCompression<Piece, Worker>::Queued* next = nullptr;
        pieces.work.wait(lock, [&pieces, &next] {
            for (auto& queued : pieces.queue) {
                if (!queued.taken) {
                    next = &queued;
                    return true;
                }
            }
            return pieces.stopping;
        });
        if (pieces.stopping) {
            return;
        }
        next->taken = true;
        Piece& piece = *next->piece;
        lock.unlock();
        const bool compressed = compressCaught(worker, piece);
        lock.lock();
        next->compressed = compressed;
        next->done = true;
        pieces.finished.notify_all();
    }
}

// With no thread to compress it, the caller does, before it is queued.
template <typename Piece, typename Worker>
void enqueue(OrderedCompression<Piece, Worker>& pieces, std::unique_ptr<Piece> piece,
             std::size_t bytes) {
    typename OrderedCompression<Piece, Worker>::Queued queued{std::move(piece), bytes};
    if (pieces.threads.empty()) {
        queued.compressed = compressCaught(pieces.own, *queued.piece);
        queued.taken = true;
        queued.done = true;
    }
    {
        const std::lock_guard lock(pieces.mutex);
        pieces.queuedBytes += bytes;
        pieces.queue.push_back(std::move(queued));
    }
    pieces.work.notify_one();
}

}  // namespace ordered

// Starts up to `threads` threads, none when fewer than two are asked for:
// then, and when none can be had, the caller compresses each piece as it
// is queued.
template <typename Piece, typename Worker>
void startThreads(OrderedCompression<Piece, Worker>& pieces, std::size_t threads) {
    if (threads < 2) {
        return;
    }
    pieces.threads.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) {
            pieces.threads.emplace_back(ordered::compressQueued<Piece, Worker>, std::ref(pieces));
        }
    } catch (const std::system_error&) {
        // As many threads as could be had.
    }
    pieces.mostQueued = pieces.threads.size() + 1;
}

// Queues a piece that holds `bytes` bytes until it is taken back.
template <typename Piece, typename Worker>
void queuePiece(OrderedCompression<Piece, Worker>& pieces, std::unique_ptr<Piece> piece,
                std::size_t bytes) {
    ordered::enqueue(pieces, std::move(piece), bytes);
}

// The oldest piece, compressed, off the queue: waited for while more are
// queued than the bounds allow, or, with `all`, while any is. Null when
// none is queued, or the oldest is not done and need not be waited for.
// Throws std::bad_alloc when zlib found no memory for it.
template <typename Piece, typename Worker>
std::unique_ptr<Piece> takeOldest(OrderedCompression<Piece, Worker>& pieces, bool all) {
    std::unique_lock lock(pieces.mutex);
    if (pieces.queue.empty()) {
        return nullptr;
    }
    if (!pieces.queue.front().done) {
        const bool beyondBounds =
            pieces.queue.size() > pieces.mostQueued ||
            (pieces.queue.size() > 1 && pieces.queuedBytes > pieces.mostBytes);
        if (!all && !beyondBounds) {
            return nullptr;
        }
        pieces.finished.wait(lock, [&pieces] { return pieces.queue.front().done; });
    }
    auto oldest = std::move(pieces.queue.front());
    pieces.queue.pop_front();
    pieces.queuedBytes -= oldest.bytes;
    if (!oldest.compressed) {
        throw std::bad_alloc();
    }
    return std::move(oldest.piece);
}

}  // namespace diskcompact::picture
