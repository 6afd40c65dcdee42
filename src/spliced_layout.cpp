#include "spliced_layout.hpp"

#include "page_block.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Room in a huge page for a part and the slack its rendering may write past it.
std::size_t partBytes() { return hugePageSize - layoutRenderSlack(); }

struct RenderedPart {
    std::size_t size = 0;
    bool done = false;
};

// What the threads share, under mutex. Part i is rendered into huge page
// i % window of the ring, and at most `window` ahead of the next one to
// hand over, so it never writes a page whose part is still to go: once that
// part is handed over, the page is discarded, and writing there gets a
// fresh one while the pipe keeps the old.
struct PartQueue {
    const LayoutSource* layout = nullptr;
    std::span<const LayoutPart> parts;
    std::vector<RenderedPart> rendered;
    std::size_t window = 0;
    PageBlock ring;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextToRender = 0;
    std::size_t handedOver = 0;
    bool stopping = false;
};

char* pageOfPart(const PartQueue& queue, std::size_t index) {
    return queue.ring.data + index % queue.window * hugePageSize;
}

RenderedPart renderPart(const PartQueue& queue, std::size_t index) {
    char* const page = pageOfPart(queue, index);
    const char* const end = renderLayoutPart(page, *queue.layout, queue.parts[index]);
    return {static_cast<std::size_t>(end - page), true};
}

void renderParts(PartQueue& queue) {
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] {
            return queue.stopping || queue.nextToRender == queue.parts.size() ||
                   queue.nextToRender < queue.handedOver + queue.window;
        });
        if (queue.stopping || queue.nextToRender == queue.parts.size()) {
            return;
        }
        const std::size_t index = queue.nextToRender++;
        lock.unlock();
        const RenderedPart rendered = renderPart(queue, index);
        lock.lock();
        queue.rendered[index] = rendered;
        queue.changed.notify_all();
    }
}

// The worker threads, stopped and joined however the handing over ends.
struct Workers {
    PartQueue& queue;
    std::vector<std::thread> threads;

    explicit Workers(PartQueue& shared) : queue(shared) {}
    ~Workers() {
        {
            const std::lock_guard lock(queue.mutex);
            queue.stopping = true;
        }
        queue.changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
};

// Where no thread can be started, the parts are rendered here instead.
void startWorkers(Workers& workers, unsigned count) {
    try {
        for (unsigned i = 0; i < count; ++i) {
            workers.threads.emplace_back(renderParts, std::ref(workers.queue));
        }
    } catch (const std::system_error&) {
    }
}

RenderedPart takePart(PartQueue& queue, std::size_t index, bool threaded) {
    if (!threaded) {
        return renderPart(queue, index);
    }
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.rendered[index].done; });
    return queue.rendered[index];
}

// The part's page goes to the pipe alone from now on.
void markHandedOver(PartQueue& queue, std::size_t index) {
    discardPages(queue.ring, static_cast<std::size_t>(pageOfPart(queue, index) - queue.ring.data),
                 hugePageSize);
    {
        const std::lock_guard lock(queue.mutex);
        queue.handedOver = index + 1;
    }
    queue.changed.notify_all();
}

}  // namespace

bool layoutCanBeSpliced(const OutputSink& sink) { return sink.splicing && hugePagesOffered(); }

std::vector<LayoutPart> splicedLayoutParts(const LayoutSource& layout) {
    return layoutParts(layout, partBytes());
}

bool spliceLayout(OutputSink& sink, const LayoutSource& layout, std::span<const LayoutPart> parts,
                  unsigned workers) {
    PartQueue queue;
    queue.layout = &layout;
    queue.parts = parts;
    queue.rendered.resize(queue.parts.size());
    queue.window = std::min(std::max<std::size_t>(2 * std::size_t{workers}, 1), queue.parts.size());
    queue.ring = hugePageBlock(queue.window);
    Workers threads(queue);
    if (queue.parts.size() > 1) {
        startWorkers(threads, workers);
    }
    const bool threaded = !threads.threads.empty();
    for (std::size_t index = 0; index < queue.parts.size(); ++index) {
        const RenderedPart part = takePart(queue, index, threaded);
        if (!appendReference(sink, pageOfPart(queue, index), part.size) || !flush(sink)) {
            return false;
        }
        markHandedOver(queue, index);
    }
    return appendCopy(sink, "]\n", 2) && flushWhenFull(sink);
}

unsigned layoutWorkers() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::min(processors > 0 ? processors - 1 : 0, 3U);
}
