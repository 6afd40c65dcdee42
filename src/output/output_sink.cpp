// The sink: checked writes of copied and referenced bytes to one descriptor.

#include "output_sink.hpp"

#include "retry.hpp"

#include "diskcompact_config.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskcompact {

namespace {

#ifdef IOV_MAX
// The kernel refuses a call with more pieces than this (EINVAL), so writePending splits longer
// lists and addPiece flushes once the list is this long.
constexpr std::size_t iovLimit = IOV_MAX;
#else
// Sixteen is the least that POSIX lets a system support, so it holds where no limit is published.
constexpr std::size_t iovLimit = 16;
#endif

// The pages that bytes [data, data + size) lie in, each a pipe slot when
// spliced.
std::size_t pagesSpanned(const void* data, std::size_t size) {
    // Needed because size - 1 below would otherwise wrap around.
    if (size == 0) {
        return 0;
    }
    // Page numbers of the last and first byte, subtracted. With 4096-byte pages, 200 bytes
    // starting at offset 4000 end at 4199, so the result is 1 - 0 + 1 = 2 slots although they
    // would fit in one page.
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    return (begin + size - 1) / pageSize() - begin / pageSize() + 1;
}

// Seven eighths of the pipe's slots; none where its size is not known.
std::size_t slotLimitOf(int fd) {
#if DISKCOMPACT_HAVE_PIPE_SIZE
    const int bytes = fcntl(fd, F_GETPIPE_SZ);
    if (bytes > 0) {
        // A pipe of 1 MiB with 4096-byte pages has 256 slots, which gives a limit of 224.
        return static_cast<std::size_t>(bytes) / pageSize() * 7 / 8;
    }
#else
    (void)fd;
#endif
    return 0;
}

bool isPipe(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

// On a pipe's read end vmsplice does the opposite: it moves the pipe's
// bytes into the pages it is given. So only a descriptor open for writing
// is spliced into; writev reports any other as it is.
bool isWritablePipe(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int mode = flags & O_ACCMODE;
    return (mode == O_WRONLY || mode == O_RDWR) && isPipe(fd);
}

// Waits without a timeout. The result of poll is not looked at: the caller tries the write again
// whatever ended the wait, and that write reports any real error.
void waitUntilWritable(int fd) {
    pollfd request{fd, POLLOUT, 0};
    poll(&request, 1, -1);
}

// Moves past what a partial write took, so that the next call starts at the first unwritten byte.
// With pieces of 100 and 50 bytes and 120 written, the first is skipped and the second is left
// with its last 30 bytes. The pieces are changed in place, so pending no longer describes the
// whole batch afterwards.
void advance(std::vector<iovec>& pending, std::size_t& first, std::size_t written) {
    while (written > 0) {
        iovec& piece = pending[first];
        if (written < piece.iov_len) {
            piece.iov_base = static_cast<char*>(piece.iov_base) + written;
            piece.iov_len -= written;
            return;
        }
        written -= piece.iov_len;
        ++first;
    }
}

// vmsplice's refusals: the kernel or the descriptor does not take pages,
// and writev will do.
bool spliceRefused(int error) {
    return error == EINVAL || error == EBADF || error == ENOSYS || error == EPERM;
}

// One system call, which may write less than asked; count is at most iovLimit and so fits an int.
ssize_t transfer(OutputSink& sink, const iovec* pieces, std::size_t count, bool splicing) {
    const auto iovecs = static_cast<int>(count);
#if DISKCOMPACT_HAVE_VMSPLICE
    if (splicing) {
        return vmsplice(sink.fd, pieces, static_cast<std::size_t>(iovecs), 0);
    }
#else
    (void)splicing;  // a sink never splices where there is no vmsplice
#endif
    return writev(sink.fd, pieces, iovecs);
}

// Writes every pending piece; true when all were written. splicedAny says
// whether any of them went out by vmsplice.
bool writePending(OutputSink& sink, bool splicing, bool& splicedAny) {
    std::size_t first = 0;
    while (first < sink.pending.size()) {
        const std::size_t count = std::min(sink.pending.size() - first, iovLimit);
        const ssize_t written =
            retryInterrupted([&] { return transfer(sink, &sink.pending[first], count, splicing); });
        // A non-blocking descriptor that is full is no failure: the same pieces are tried again
        // after the wait.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitUntilWritable(sink.fd);
            continue;
        }
        // The loop goes on from the same piece with writev. Pieces that earlier rounds spliced
        // stay counted in splicedAny, so their pages are still protected.
        if (written < 0 && splicing && spliceRefused(errno)) {
            sink.splicing = false;  // for good: nothing of this call went out
            splicing = false;
            continue;
        }
        // Zero bytes written sets no errno, so EIO stands in for it; going on instead could loop
        // forever without progress.
        if (written <= 0) {
            sink.failure = {written < 0 ? errno : EIO, "write error", {}};
            return false;
        }
        splicedAny = splicedAny || splicing;
        advance(sink.pending, first, static_cast<std::size_t>(written));
    }
    return true;
}

// After a splice the buffer goes on from a fresh page; copied bytes can be
// written over.
void settleBuffer(OutputSink& sink, bool spliced) {
    // With 4096-byte pages and 5000 bytes used, the next copy starts at 8192, since the pipe may
    // still refer to the rest of the second page.
    if (spliced) {
        sink.bufferSpliced = std::min(roundUpToPage(sink.bufferUsed), sink.buffer.size);
    }
    // Without a splice this goes back to where the batch began, and its room is used again.
    sink.bufferUsed = sink.bufferSpliced;
}

}  // namespace

// Whether to splice and how many slots a batch may take are settled here from the descriptor as it
// is now. A slotLimit of 0 turns the slot test in flushWhenFull off and leaves the byte count
// alone to decide.
OutputSink makeOutputSink(int fd, SinkSettings settings, std::size_t bufferBytes) {
    OutputSink sink;
    sink.fd = fd;
    sink.settings = settings;
    sink.splicing = DISKCOMPACT_HAVE_VMSPLICE && settings.splice && isWritablePipe(fd);
    sink.slotLimit = sink.splicing ? slotLimitOf(fd) : 0;
    sink.buffer = PageBlock(std::max(bufferBytes, settings.flushBytes) + pageSize());
    return sink;
}

// Writes the whole batch and then resets its counters together. On failure the batch stays as it
// is and writes does not grow, so a caller waiting for that count keeps its memory. With nothing
// pending it makes no system call but still counts as a write.
bool flush(OutputSink& sink) {
    if (failed(sink.failure)) {
        return false;
    }
    // Only referenced bytes are worth splicing; copied ones are copied again.
    bool spliced = false;
    if (!writePending(sink, sink.splicing && sink.pendingReferences, spliced)) {
        return false;
    }
    sink.spliced = sink.spliced || spliced;
    sink.pending.clear();
    sink.pendingBytes = 0;
    sink.pendingSlots = 0;
    sink.slotsAtLastCheck = 0;
    sink.pendingReferences = false;
    ++sink.writes;
    settleBuffer(sink, spliced);
    return true;
}

// Makes room in up to three steps: write what is pending, start the buffer over, and replace it
// with a larger one. Flushing comes first because pending pieces point into the buffer, and the
// later steps would destroy their bytes. A pointer from an earlier call must not be used after
// this one.
char* reserve(OutputSink& sink, std::size_t size) {
    if (sink.bufferUsed + size > sink.buffer.size) {
        if (!flush(sink)) {
            return nullptr;
        }
        // Still too little room means that the spliced pages at the front take it up. In a buffer
        // of 32768 bytes with 28672 spliced, a request for 5000 does not fit, so those seven pages
        // are dropped and writing starts at 0.
        if (sink.bufferUsed + size > sink.buffer.size) {
            discardPages(sink.buffer, sink.bufferSpliced);
            sink.bufferUsed = 0;
            sink.bufferSpliced = 0;
        }
        if (size > sink.buffer.size) {
            sink.buffer = PageBlock(size);
        }
    }
    return sink.buffer.data + sink.bufferUsed;
}

namespace {

// Queues bytes without copying them. A piece that starts where the last one ends extends it, which
// saves a list entry and often a slot: 3000 bytes at a page start followed by the next 2000 take 2
// slots as one piece, but 1 + 2 as two. That is why the old count is taken off before the new one
// is added.
bool addPiece(OutputSink& sink, const char* data, std::size_t size) {
    sink.pendingBytes += size;
    if (!sink.pending.empty()) {
        iovec& last = sink.pending.back();
        if (static_cast<const char*>(last.iov_base) + last.iov_len == data) {
            sink.pendingSlots -= pagesSpanned(last.iov_base, last.iov_len);
            last.iov_len += size;
            sink.pendingSlots += pagesSpanned(last.iov_base, last.iov_len);
            return true;
        }
    }
    sink.pendingSlots += pagesSpanned(data, size);
    sink.pending.push_back(iovec{const_cast<char*>(data), size});
    // Flushing as soon as the list is full keeps a whole batch within one call's limit.
    return sink.pending.size() < iovLimit || flush(sink);
}

}  // namespace

// The flag covers the whole batch: when the sink splices, copied pieces queued beside this one go
// out by vmsplice too.
bool appendReference(OutputSink& sink, const char* data, std::size_t size) {
    sink.pendingReferences = true;
    return addPiece(sink, data, size);
}

bool writeReference(OutputSink& sink, const char* data, std::size_t size) {
    return appendReference(sink, data, size) && flush(sink);
}

namespace {

// Bytes written at reserve's pointer, pending.
bool addCopied(OutputSink& sink, const char* data, std::size_t size) {
    // Has to come before addPiece, which may flush: settleBuffer then places the next copy after
    // these bytes, where an old value could put it over pages just spliced.
    sink.bufferUsed += size;
    return addPiece(sink, data, size);
}

bool addCopy(OutputSink& sink, const char* data, std::size_t size) {
    char* const out = reserve(sink, size);
    if (out == nullptr) {
        return false;
    }
    std::memcpy(out, data, size);
    return addCopied(sink, out, size);
}

}  // namespace

// data must be the pointer from the latest reserve, as the buffer's end moves by size from there.
bool commitCopy(OutputSink& sink, const char* data, std::size_t size) {
    return addCopied(sink, data, size) && flushWhenFull(sink);
}

bool appendCopy(OutputSink& sink, const char* data, std::size_t size) {
    return addCopy(sink, data, size) && flushWhenFull(sink);
}

namespace {

// Reserving the whole line at once keeps it in one run, so it is queued as a single piece. The
// referenced marks are ignored here; lineSize has to be the sum of the pieces' sizes.
bool appendCopiedLine(OutputSink& sink, std::span<const OutputPiece> pieces, std::size_t lineSize) {
    char* const start = reserve(sink, lineSize);
    if (start == nullptr) {
        return false;
    }
    char* out = start;
    for (const OutputPiece& piece : pieces) {
        std::memcpy(out, piece.data, piece.size);
        out += piece.size;
    }
    return addCopied(sink, start, lineSize);
}

// A flush may fall between two pieces of a line; the order of the bytes is kept all the same.
bool appendPieces(OutputSink& sink, std::span<const OutputPiece> pieces) {
    for (const OutputPiece& piece : pieces) {
        const bool added = piece.referenced ? appendReference(sink, piece.data, piece.size)
                                            : addCopy(sink, piece.data, piece.size);
        if (!added) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool appendLine(OutputSink& sink, std::span<const OutputPiece> pieces) {
    if (failed(sink.failure)) {
        return false;
    }
    // With the default settings a line of 10000 bytes is copied when writev is used, but goes
    // piece by piece when splicing.
    const std::size_t copyLimit =
        sink.splicing ? std::min(sink.settings.copyLimit, sink.settings.splicedCopyLimit)
                      : sink.settings.copyLimit;
    std::size_t lineSize = 0;
    for (const OutputPiece& piece : pieces) {
        lineSize += piece.size;
    }
    const bool appended = lineSize <= copyLimit ? appendCopiedLine(sink, pieces, lineSize)
                                                : appendPieces(sink, pieces);
    return appended && flushWhenFull(sink);
}

SinkState sinkState(const OutputSink& sink) {
    return {sink.splicing, sink.spliced, sink.pendingReferences, sink.writes};
}

const Failure& sinkFailure(const OutputSink& sink) { return sink.failure; }

// Slots added since the last call serve as the guess for the next line. With a limit of 224, 150
// pending and 70 at the last call, 80 were added; 150 + 80 exceeds 224, so the batch goes now. The
// subtraction cannot wrap, because flush sets both counts to zero together and merging pieces
// never lowers pendingSlots.
bool flushWhenFull(OutputSink& sink) {
    const std::size_t added = sink.pendingSlots - sink.slotsAtLastCheck;
    sink.slotsAtLastCheck = sink.pendingSlots;
    const bool full =
        sink.pendingBytes >= sink.settings.flushBytes ||
        (sink.splicing && sink.slotLimit > 0 && sink.pendingSlots + added > sink.slotLimit);
    return !failed(sink.failure) && (!full || flush(sink));
}

// Has to run before makeOutputSink, which reads the pipe's size once to set slotLimit.
void enlargePipe(int fd) {
    if (!DISKCOMPACT_HAVE_PIPE_SIZE || !isWritablePipe(fd)) {
        return;
    }
#if DISKCOMPACT_HAVE_PIPE_SIZE
    constexpr int wanted = 1 << 20;
    if (fcntl(fd, F_GETPIPE_SZ) >= wanted) {
        return;
    }
    // Tries 1 MiB, 512, 256 and 128 KiB in turn and stops at the first size accepted, since the
    // system may cap what a process can ask for.
    for (int size = wanted; size >= (1 << 17); size /= 2) {
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) {
            return;
        }
    }
#endif
}

}  // namespace diskcompact
