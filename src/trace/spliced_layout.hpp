#pragma once

// The layout's line into a pipe that takes pages by vmsplice, without a
// copy by the writer: the text is rendered in parts, each into fresh pages,
// which the pipe takes by reference and which are let go once handed over,
// so no page is written again once spliced. A fresh huge page costs one
// fault and one zeroing for 2 MiB, where plain pages cost a fault each,
// more than writev's copy. Rendering is what is left, and the parts are
// rendered on worker threads while the ones before them go out, in order.
// Where huge pages are off, the workers fault the plain pages in too, off
// the thread that hands the parts over.
//
// The ring of huge pages and the workers are made once, for every layout
// line of the run: mapping them again for each line would need their
// memory twice over while the old ones go, which a memory limit that a
// file's output fits in may not allow.
//
// Every write is checked: on a failure the workers stop, nothing more is
// written and false is returned, with sink.failure saying why.

#include "layout_text.hpp"
#include "output_sink.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace diskcompact {

// Whether a splicer may be used for this sink: it splices.
bool layoutCanBeSpliced(const OutputSink& sink);

// Huge pages pay where the ring's few pages are used again and again,
// already faulted in by the system and in the cache. A line of fewer parts
// would pay their first faults, which may cost more than copying its bytes
// where the host has not yet backed the memory (docs/performance.md), and
// is copied instead.
inline constexpr std::size_t fewestSplicedParts = 8;

// The layout's line cut into parts of up to a huge page each.
std::vector<LayoutPart> splicedLayoutParts(const LayoutSource& layout);

// The ring and the worker threads that render into it, stopped and joined
// when it goes.
struct LayoutSplicer;
struct StopLayoutSplicer {
    void operator()(LayoutSplicer* splicer) const;
};
using LayoutSplicerHandle = std::unique_ptr<LayoutSplicer, StopLayoutSplicer>;

// Plain pages cost a fault, a zeroing and a reference each, more than
// copying their bytes takes, unless workers on processors of their own
// fault them in while the parts before them go out: one worker sharing two
// processors with the thread that hands over and the reader loses to the
// copy (docs/performance.md).
inline constexpr unsigned fewestPlainPageWorkers = 2;

// Starts up to `workers` threads and maps a ring of two huge pages' bytes
// for each that started (one with none), backed by huge pages where the
// system offers them to this process. Empty where the ring cannot be had,
// or where it would be plain pages with fewer than fewestPlainPageWorkers
// to fault them in: the line is then copied.
LayoutSplicerHandle startLayoutSplicer(const LayoutSource& layout,
                                       std::span<const LayoutPart> parts, unsigned workers);

// The threads that started.
unsigned splicerWorkers(const LayoutSplicer& splicer);

// Prints the layout's line, in the splicer's parts.
[[nodiscard]] bool spliceLayout(OutputSink& sink, LayoutSplicer& splicer);

// Worker threads worth starting here: one less than the processors this
// process may run on, at most three (more gain nothing: the reader sets the
// pace).
unsigned layoutWorkers();

}  // namespace diskcompact
