#include "spliced_layout.hpp"

#include "page_block.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Room in a huge page for a part and the slack its rendering may write past it.
std::size_t partBytes() { return hugePageSize - layoutRenderSlack(); }

struct RenderedPart {
    PageBlock pages;
    std::size_t size = 0;
    bool done = false;
    bool failed = false;  // no pages could be had
};

// What the threads share, under mutex. Parts are rendered at most `window`
// ahead of the next one to hand over, which bounds the memory they hold.
struct PartQueue {
    const LayoutSource* layout = nullptr;
    std::vector<LayoutPart> parts;
    std::vector<RenderedPart> rendered;
    std::size_t window = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextToRender = 0;
    std::size_t handedOver = 0;
    bool stopping = false;
};

RenderedPart renderPart(const LayoutSource& layout, const LayoutPart& part) {
    RenderedPart rendered;
    try {
        rendered.pages = hugePageBlock();
        rendered.size = static_cast<std::size_t>(
            renderLayoutPart(rendered.pages.data, layout, part) - rendered.pages.data);
    } catch (const std::bad_alloc&) {
        rendered.failed = true;
    }
    rendered.done = true;
    return rendered;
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
        RenderedPart rendered = renderPart(*queue.layout, queue.parts[index]);
        lock.lock();
        queue.rendered[index] = std::move(rendered);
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
        return renderPart(*queue.layout, queue.parts[index]);
    }
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.rendered[index].done; });
    return std::move(queue.rendered[index]);
}

void markHandedOver(PartQueue& queue, std::size_t count) {
    {
        const std::lock_guard lock(queue.mutex);
        queue.handedOver = count;
    }
    queue.changed.notify_all();
}

}  // namespace

bool layoutCanBeSpliced(const OutputSink& sink) { return sink.splicing && hugePagesOffered(); }

bool spliceLayout(OutputSink& sink, const LayoutSource& layout, unsigned workers) {
    PartQueue queue;
    queue.layout = &layout;
    queue.parts = layoutParts(layout, partBytes());
    queue.rendered.resize(queue.parts.size());
    queue.window = 2 * std::size_t{workers};
    Workers threads(queue);
    if (queue.parts.size() > 1) {
        startWorkers(threads, workers);
    }
    const bool threaded = !threads.threads.empty();
    for (std::size_t index = 0; index < queue.parts.size(); ++index) {
        // Let go of once handed over: the pipe keeps what it still holds.
        const RenderedPart part = takePart(queue, index, threaded);
        if (part.failed) {
            throw std::bad_alloc();
        }
        if (!appendReference(sink, part.pages.data, part.size) || !flush(sink)) {
            return false;
        }
        if (threaded) {
            markHandedOver(queue, index + 1);
        }
    }
    return appendCopy(sink, "]\n", 2) && flushWhenFull(sink);
}

unsigned layoutWorkers() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::min(processors > 0 ? processors - 1 : 0, 3U);
}
