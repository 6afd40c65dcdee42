#pragma once

// The layout's line into a pipe that takes pages by vmsplice, without a
// copy by the writer: the text is rendered in parts, each into a fresh huge
// page, which the pipe takes by reference and which is let go as soon as it
// is handed over, so no page is written again once spliced. A fresh huge
// page costs one fault and one zeroing for 2 MiB, where plain pages cost a
// fault each, more than writev's copy. Rendering is what is left, and the
// parts are rendered on worker threads while the ones before them go out,
// in order.
//
// Every write is checked: on a failure the workers stop, nothing more is
// written and false is returned, with sink.error saying why.

#include "layout_text.hpp"
#include "output_sink.hpp"

#include <cstddef>
#include <span>
#include <vector>

// Whether spliceLayout may be used for this sink: it splices, and the
// system offers huge pages.
bool layoutCanBeSpliced(const OutputSink& sink);

// Huge pages pay where the ring's few pages are used again and again,
// already faulted in by the system and in the cache. A line of fewer parts
// would pay their first faults, which may cost more than copying its bytes
// (a few milliseconds on a virtual machine whose memory the host has not
// yet backed), and is copied instead.
inline constexpr std::size_t fewestSplicedParts = 8;

// The layout's line cut into parts of up to a huge page each.
std::vector<LayoutPart> splicedLayoutParts(const LayoutSource& layout);

// Prints the layout's line, in those parts. workers is the most threads to
// render on besides this one; with none, or a line of one part, it renders
// here. Throws std::bad_alloc when the ring of pages cannot be had.
[[nodiscard]] bool spliceLayout(OutputSink& sink, const LayoutSource& layout,
                                std::span<const LayoutPart> parts, unsigned workers);

// Worker threads worth starting on this machine: one less than its
// processors, at most three (more gain nothing: the reader sets the pace).
unsigned layoutWorkers();
