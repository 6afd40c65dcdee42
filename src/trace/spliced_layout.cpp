// The layout's line into a pipe by vmsplice, rendered by worker threads into fresh pages, huge
// where offered.

#include "spliced_layout.hpp"

#include "diskcompact_config.hpp"
#include "page_block.hpp"
#include "processors.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <limits.h>
#include <pthread.h>

namespace diskcompact {

namespace {

// Room in a huge page for a part and the slack its rendering may write past it.
std::size_t partBytes() { return hugePageSize - layoutRenderSlack(); }

// The workers only render text, a few frames deep: a small stack each
// spares the address space that a default one of megabytes would take.
constexpr std::size_t workerStackBytes = std::size_t{128} << 10;

struct RenderedPart {
    std::size_t size = 0;
    bool done = false;
    bool lost = false;  // its slot could not be emptied: nothing was written there
};

}  // namespace

// What the threads share, under mutex. Part i of a line is rendered into
// slot i % window of the ring, a huge page's bytes, and at most `window`
// ahead of the next one to hand over, so it never writes a slot whose part
// is still to go, and the part that was there before has been handed
// over. Its pages are discarded before the slot is written again, and
// writing there gets fresh ones while the pipe keeps the old.
//
// A huge page is discarded by the main thread as soon as its part is
// handed over, which costs it little. Plain pages cost a fault and a
// zeroing each, and emptying them costs a page each too: there the thread
// that renders into a slot empties it first and faults its new pages in at
// once, off the main thread, which only hands parts over.
struct LayoutSplicer {
    LayoutSource layout;
    std::vector<LayoutPart> parts;
    std::vector<RenderedPart> rendered;
    std::size_t window = 0;
    PageBlock ring;
    bool hugePages = false;  // the ring is backed by huge pages
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextToRender = 0;  // parts.size() between lines
    std::size_t handedOver = 0;
    bool stopping = false;
    std::vector<pthread_t> threads;
};

namespace {

char* pageOfPart(const LayoutSplicer& splicer, std::size_t index) {
    return splicer.ring.data + index % splicer.window * hugePageSize;
}

std::size_t slotOffset(const LayoutSplicer& splicer, std::size_t index) {
    return static_cast<std::size_t>(pageOfPart(splicer, index) - splicer.ring.data);
}

RenderedPart renderPart(LayoutSplicer& splicer, std::size_t index) {
    char* const page = pageOfPart(splicer, index);
    if (!splicer.hugePages) {
        discardPages(splicer.ring, slotOffset(splicer, index), hugePageSize);
        populatePages(splicer.ring, slotOffset(splicer, index),
                      splicer.parts[index].bytes + layoutRenderSlack());
    }
    const char* const end = renderLayoutPart(page, splicer.layout, splicer.parts[index]);
    return {static_cast<std::size_t>(end - page), true};
}

void renderParts(LayoutSplicer& splicer) {
    std::unique_lock lock(splicer.mutex);
    for (;;) {
        splicer.changed.wait(lock, [&] {
            return splicer.stopping || (splicer.nextToRender < splicer.parts.size() &&
                                        splicer.nextToRender < splicer.handedOver + splicer.window);
        });
        if (splicer.stopping) {
            return;
        }
        const std::size_t index = splicer.nextToRender++;
        lock.unlock();
        RenderedPart rendered;
        try {
            rendered = renderPart(splicer, index);
        } catch (const std::bad_alloc&) {
            rendered = {0, true, true};
        }
        lock.lock();
        splicer.rendered[index] = rendered;
        splicer.changed.notify_all();
    }
}

void* workerMain(void* splicer) {
    renderParts(*static_cast<LayoutSplicer*>(splicer));
    return nullptr;
}

// Where no more threads can be started, those that did are used.
void startWorkers(LayoutSplicer& splicer, unsigned count) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    pthread_attr_setstacksize(
        &attributes, std::max(workerStackBytes, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
    for (unsigned i = 0; i < count; ++i) {
        pthread_t thread{};
        if (pthread_create(&thread, &attributes, workerMain, &splicer) != 0) {
            break;
        }
        splicer.threads.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
}

void stopWorkers(LayoutSplicer& splicer) {
    {
        const std::lock_guard lock(splicer.mutex);
        splicer.stopping = true;
    }
    splicer.changed.notify_all();
    for (const pthread_t thread : splicer.threads) {
        pthread_join(thread, nullptr);
    }
    splicer.threads.clear();
}

RenderedPart takePart(LayoutSplicer& splicer, std::size_t index) {
    if (splicer.threads.empty()) {
        return renderPart(splicer, index);
    }
    std::unique_lock lock(splicer.mutex);
    splicer.changed.wait(lock, [&] { return splicer.rendered[index].done; });
    if (splicer.rendered[index].lost) {
        throw std::bad_alloc();  // as where the main thread empties a page
    }
    return splicer.rendered[index];
}

// The part's page goes to the pipe alone from now on.
void markHandedOver(LayoutSplicer& splicer, std::size_t index) {
    if (splicer.hugePages) {
        discardPages(splicer.ring, slotOffset(splicer, index), hugePageSize);
    }
    {
        const std::lock_guard lock(splicer.mutex);
        splicer.handedOver = index + 1;
    }
    splicer.changed.notify_all();
}

void startLine(LayoutSplicer& splicer) {
    {
        const std::lock_guard lock(splicer.mutex);
        std::fill(splicer.rendered.begin(), splicer.rendered.end(), RenderedPart{});
        splicer.nextToRender = 0;
        splicer.handedOver = 0;
    }
    splicer.changed.notify_all();
}

bool handOverParts(OutputSink& sink, LayoutSplicer& splicer) {
    for (std::size_t index = 0; index < splicer.parts.size(); ++index) {
        const RenderedPart part = takePart(splicer, index);
        if (!writeReference(sink, pageOfPart(splicer, index), part.size)) {
            stopWorkers(splicer);  // nothing more is written
            return false;
        }
        markHandedOver(splicer, index);
    }
    return true;
}

}  // namespace

void StopLayoutSplicer::operator()(LayoutSplicer* splicer) const {
    stopWorkers(*splicer);
    delete splicer;
}

bool layoutCanBeSpliced(const OutputSink& sink) { return sinkState(sink).splicing; }

std::vector<LayoutPart> splicedLayoutParts(const LayoutSource& layout) {
    return layoutParts(layout, partBytes());
}

LayoutSplicerHandle startLayoutSplicer(const LayoutSource& layout,
                                       std::span<const LayoutPart> parts, unsigned workers) {
    LayoutSplicerHandle splicer(new LayoutSplicer);
    splicer->layout = layout;
    splicer->parts.assign(parts.begin(), parts.end());
    splicer->rendered.resize(parts.size());
    splicer->nextToRender = parts.size();
    const bool offered = hugePagesOffered();
    if (!offered && workers < fewestPlainPageWorkers) {
        return {};
    }
    if (parts.size() > 1) {
        startWorkers(*splicer, workers);
    }
    const std::size_t started = splicer->threads.size();
    if (!offered && started < fewestPlainPageWorkers) {
        return {};
    }
    splicer->window = std::min(std::max<std::size_t>(2 * started, 1), parts.size());
    try {
        splicer->ring = alignedHugePages(splicer->window);
    } catch (const std::bad_alloc&) {
        return {};
    }
    splicer->hugePages = offered && adviseHugePages(splicer->ring);
    if (!splicer->hugePages && started < fewestPlainPageWorkers) {
        return {};
    }
    return splicer;
}

unsigned splicerWorkers(const LayoutSplicer& splicer) {
    return static_cast<unsigned>(splicer.threads.size());
}

bool spliceLayout(OutputSink& sink, LayoutSplicer& splicer) {
    if (failed(sinkFailure(sink))) {
        return false;
    }
    startLine(splicer);
    return handOverParts(sink, splicer) && appendCopy(sink, "]\n", 2);
}

unsigned layoutWorkers() { return std::min(usableProcessors() - 1, 3U); }

}  // namespace diskcompact
