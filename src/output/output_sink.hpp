#pragma once

// Where the printed lines go: checked writes to one descriptor.
//
// Bytes reach the sink in two ways. Copied bytes are placed in the sink's
// own buffer. Referenced bytes stay where the caller keeps them, in memory
// that the caller never writes again while the sink may still hand it out:
// the caller asks the sink (sinkState) whether its pages may still be in a
// pipe and whether pending bytes refer to them, and holds memory it is
// done with until everything pending then has been written.
//
// When the descriptor is a pipe open for writing, what is pending goes into it by vmsplice:
// the pipe takes references to the pages instead of a copy of the bytes,
// and may keep them after the call, in this pipe or in the next one a
// reader splices them on to. So no page is written again once it has been
// spliced: the buffer continues on a fresh page after a splice, and before
// it starts over its spliced pages are dropped, so that the next write gets
// new ones. Where vmsplice is refused or missing, or the descriptor is no pipe,
// everything is written with writev.
//
// Every write is checked. After the first failure nothing more is written,
// every call returns false, and failure says why.

#include "failure.hpp"
#include "page_block.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <sys/uio.h>

namespace diskcompact {

// Lines of at most copyLimit bytes are gathered and copied. Into a pipe by
// vmsplice the limit is splicedCopyLimit, if lower: a longer line takes a
// pipe slot for each of its pieces, which pays only for longer lines
// (docs/performance.md).
struct SinkSettings {
    std::size_t flushBytes = std::size_t{1} << 20;  // write once this much is pending
    bool splice = true;                             // use vmsplice when the descriptor is a pipe
    std::size_t copyLimit = std::size_t{16} << 10;
    std::size_t splicedCopyLimit = std::size_t{8} << 10;
};

// Its fields are the output layer's own: the layers above ask through
// sinkState and sinkFailure.
struct OutputSink {
    int fd = -1;
    SinkSettings settings;
    bool splicing = false;
    bool spliced = false;  // some pages went out by vmsplice
    PageBlock buffer;
    std::size_t bufferUsed = 0;
    std::size_t bufferSpliced = 0;  // the bytes before this were spliced
    std::vector<iovec> pending;
    std::size_t pendingBytes = 0;
    std::size_t pendingSlots = 0;      // pipe slots the pending pieces take: a page each
    std::size_t slotLimit = 0;         // into a pipe of known size, the most slots a batch takes
    std::size_t slotsAtLastCheck = 0;  // pendingSlots when flushWhenFull last looked
    bool pendingReferences = false;
    std::uint64_t writes = 0;  // times everything pending was written
    Failure failure;           // the first failed write
};

// What a caller that hands over bytes by reference asks of the sink.
struct SinkState {
    bool splicing = false;           // referenced bytes go to a pipe by vmsplice
    bool spliced = false;            // some pages went out by vmsplice: a pipe may still hold them
    bool referencesPending = false;  // pending bytes refer to the caller's memory
    std::uint64_t writes = 0;        // memory a caller is done with may go once this has grown
};

SinkState sinkState(const OutputSink& sink);

// The first failed write, or none.
const Failure& sinkFailure(const OutputSink& sink);

// A piece of a line: bytes the sink copies, or, referenced, bytes it may
// hand out where they lie (see appendReference).
struct OutputPiece {
    const char* data = nullptr;
    std::size_t size = 0;
    bool referenced = false;
};

// bufferBytes is the most that one reserve may ask for before it grows.
OutputSink makeOutputSink(int fd, SinkSettings settings, std::size_t bufferBytes);

// Room for size bytes at the end of the buffer, for commitCopy; nullptr
// after a failed write.
[[nodiscard]] char* reserve(OutputSink& sink, std::size_t size);

// Marks size bytes written at reserve's pointer as pending; then written
// once enough is pending (flushWhenFull).
[[nodiscard]] bool commitCopy(OutputSink& sink, const char* data, std::size_t size);

// Copies the bytes into the buffer; then written as by commitCopy.
[[nodiscard]] bool appendCopy(OutputSink& sink, const char* data, std::size_t size);

// data stays as it is until the pages holding it are retired.
[[nodiscard]] bool appendReference(OutputSink& sink, const char* data, std::size_t size);

// The bytes by reference, and everything pending written at once.
[[nodiscard]] bool writeReference(OutputSink& sink, const char* data, std::size_t size);

// One line, in pieces: a line of at most the settings' copy limit is
// copied into the buffer whole; a longer one is handed over piece by piece,
// referenced pieces by reference. Then written once enough is pending
// (flushWhenFull).
[[nodiscard]] bool appendLine(OutputSink& sink, std::span<const OutputPiece> pieces);

// Writes once settings.flushBytes are pending, or, into a pipe by vmsplice,
// once as much again as came since the last call (the next line, most
// likely as long as this one) would take more than slotLimit of the pipe's
// slots: a batch that the pipe can take whole is handed over without
// waiting, and the next is made while the reader copies; a larger one
// leaves the writer waiting halfway through it.
[[nodiscard]] bool flushWhenFull(OutputSink& sink);

[[nodiscard]] bool flush(OutputSink& sink);

// A larger pipe lets the reader take more per wakeup. Where the system
// refuses, or the descriptor is not a pipe open for writing, the pipe
// keeps its size.
void enlargePipe(int fd);

}  // namespace diskcompact
