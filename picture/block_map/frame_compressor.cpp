// Frames compressed on worker threads and written in order.

#include "frame_compressor.hpp"

#include <new>
#include <system_error>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Frames are compressed by worker threads and written by the thread that queues them. queueFrame
// appends to a shared deque, a worker claims the oldest untaken frame, and writeHead writes
// finished frames strictly from the front, so frames that finish out of order still leave in
// order. The mutex guards the deque and the taken, done and stopping flags, and is released while
// zlib runs and while the stream is written. startCompressor comes before the first queueFrame, as
// it sets mostWaiting from the threads it got.
void compress(PendingFrame& pending) {
    auto size = static_cast<uLongf>(pending.frame.data.size());
    pending.compressed =
        compress2(pending.frame.data.data(), &size, pending.filtered.data(),
                  static_cast<uLong>(pending.filtered.size()), pending.level) == Z_OK;
    pending.frame.data.resize(size);
    pending.filtered = {};
}

void work(FrameCompressor& compressor) {
    std::unique_lock lock(compressor.mutex);
    while (true) {
        PendingFrame* next = nullptr;
        compressor.work.wait(lock, [&compressor, &next] {
            for (const auto& pending : compressor.queue) {
                if (!pending->taken) {
                    next = pending.get();
                    return true;
                }
            }
            // Reached when no frame is untaken, so after stopping is set the workers still
            // compress what is queued before they return.
            return compressor.stopping;
        });
        if (next == nullptr) {
            return;
        }
        // Marked under the lock, so no other worker takes the same frame. The pointer stays valid
        // while unlocked because writeHead removes a frame once it is done, not before.
        next->taken = true;
        lock.unlock();
        compress(*next);
        lock.lock();
        next->done = true;
        compressor.finished.notify_all();
    }
}

// Writes the compressed frames at the head; with `until`, first waits
// until no more than that many are queued.
void writeHead(FrameCompressor& compressor, ApngStream& stream, std::size_t until) {
    std::unique_lock lock(compressor.mutex);
    while (!compressor.queue.empty()) {
        if (!compressor.queue.front()->done) {
            // With two threads mostWaiting is 3: three frames may wait behind an unfinished head,
            // and a fourth makes the caller wait. With 0, as in drainCompressor, it waits until
            // the queue is empty.
            if (compressor.queue.size() <= until) {
                return;
            }
            compressor.finished.wait(lock,
                                     [&compressor] { return compressor.queue.front()->done; });
        }
        const std::unique_ptr<PendingFrame> head = std::move(compressor.queue.front());
        compressor.queue.pop_front();
        if (!head->compressed) {
            throw std::bad_alloc();
        }
        lock.unlock();
        putFrame(stream, head->frame);
        lock.lock();
    }
}

}  // namespace

FrameCompressor::~FrameCompressor() {
    {
        // Set under the lock, so a worker that has just found nothing to do cannot fall asleep
        // after the notification and miss it.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    work.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void startCompressor(FrameCompressor& compressor, std::size_t threads) {
    try {
        for (std::size_t i = 0; i < threads; ++i) {
            compressor.threads.emplace_back(work, std::ref(compressor));
        }
    } catch (const std::system_error&) {
        // As many threads as could be had; with none, queueFrame compresses.
    }
    compressor.mostWaiting = compressor.threads.size() + 1;
}

void queueFrame(FrameCompressor& compressor, std::unique_ptr<PendingFrame> frame,
                ApngStream& stream) {
    if (compressor.threads.empty()) {
        compress(*frame);
        frame->done = true;
    }
    {
        const std::lock_guard lock(compressor.mutex);
        compressor.queue.push_back(std::move(frame));
    }
    compressor.work.notify_one();
    writeHead(compressor, stream, compressor.mostWaiting);
}

void drainCompressor(FrameCompressor& compressor, ApngStream& stream) {
    writeHead(compressor, stream, 0);
}

}  // namespace diskcompact::picture
