#pragma once

// Compresses frames on worker threads while the next ones are drawn, and
// hands them back in the order they came, so the file is the same however
// many threads there are. At most a few frames wait at a time, so memory
// stays a few frames' worth.

#include "apng_file.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace diskcompact::picture {

// A frame drawn, its rows filtered, to be compressed.
struct PendingFrame {
    EncodedFrame frame;  // its data sized to compressBound of filtered
    std::vector<std::uint8_t> filtered;
    int level = 6;
    bool taken = false;
    bool done = false;
    bool compressed = false;  // false when zlib found no memory
};

struct FrameCompressor {
    std::mutex mutex;
    std::condition_variable work;      // a frame was queued, or the threads are to stop
    std::condition_variable finished;  // a frame was compressed
    std::deque<std::unique_ptr<PendingFrame>> queue;
    std::size_t mostWaiting = 1;
    bool stopping = false;
    std::vector<std::thread> threads;
    FrameCompressor() = default;
    FrameCompressor(const FrameCompressor&) = delete;
    FrameCompressor& operator=(const FrameCompressor&) = delete;
    ~FrameCompressor();  // stops and joins the threads
};

// With no thread to be had, frames are compressed as they are queued.
void startCompressor(FrameCompressor& compressor, std::size_t threads);

// Queues the frame, and writes to the stream every frame at the head of
// the queue that is compressed, waiting for the head while too many wait.
// Throws std::bad_alloc when zlib found no memory.
void queueFrame(FrameCompressor& compressor, std::unique_ptr<PendingFrame> frame,
                ApngStream& stream);

// Writes every frame still queued.
void drainCompressor(FrameCompressor& compressor, ApngStream& stream);

}  // namespace diskcompact::picture
