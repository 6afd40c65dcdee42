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

// Whether spliceLayout may be used for this sink: it splices, and the
// system offers huge pages.
bool layoutCanBeSpliced(const OutputSink& sink);

// Prints the layout's line. workers is the most threads to render on
// besides this one; with none, or a line of one part, it renders here.
// Throws std::bad_alloc when pages cannot be had.
[[nodiscard]] bool spliceLayout(OutputSink& sink, const LayoutSource& layout, unsigned workers);

// Worker threads worth starting on this machine: one less than its
// processors, at most three (more gain nothing: the reader sets the pace).
unsigned layoutWorkers();
