// Reads the rest of a trace with a few threads that take turns at the descriptor.

#include "trace_turns.hpp"

#include "diskcompact_config.hpp"
#include "processors.hpp"
#include "retry.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace {

// Once a piece holds its share, it is read on in small reads until a line
// ends, so that little of the next line is read with it: that rest is
// copied to the next piece.
constexpr std::size_t lineEndRead = std::size_t{64} << 10;

// The last newline of [data, data + size), or null.
const char* lastNewline(const char* data, std::size_t size) {
#if DISKCOMPACT_HAVE_MEMRCHR
    return static_cast<const char*>(memrchr(data, '\n', size));
#else
    // Eight bytes at a time from the end, while none of them is a newline.
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    std::size_t left = size;
    for (; left >= 8; left -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + left - 8, 8);
        const std::uint64_t newlines = word ^ (ones * '\n');  // a newline is a zero byte
        if (((newlines - ones) & ~newlines & highs) != 0) {
            break;
        }
    }
    for (; left > 0; --left) {
        if (data[left - 1] == '\n') {
            return data + left - 1;
        }
    }
    return nullptr;
#endif
}

struct Piece;

// What the piece read last leaves the next: where its whole lines end and
// its bytes do in its block, the rest opening the next piece's first line,
// and where the last whole line starts (the next piece finds that itself:
// looking for it would hold up the next read). The first piece, which
// follows the lines one thread took, finds them in that thread's block,
// whose rest may hold whole lines it did not take yet; a piece's rest
// never holds a newline.
struct Handoff {
    const char* block = nullptr;
    std::size_t lastLineStart = 0;
    std::size_t wholeEnd = 0;
    std::size_t end = 0;
    Piece* piece = nullptr;  // the piece before, none for the first
};

enum class PieceEnd { more, input, failedRead, overlong };

struct Piece {
    LineReader lines;      // its block holds the piece
    Handoff before;        // what the piece before left it
    std::size_t tail = 0;  // the piece opens with this much of the piece before, copied
    PieceEnd ending = PieceEnd::more;
    int error = 0;
    // The next piece reads this piece's last line and rest in its block,
    // in place, once the piece's opening holds what it copied from the
    // piece before: then `opened` holds the piece's number. Once the next
    // piece is done with them it stores the number in `released`, and only
    // then is the block read into again.
    std::atomic<std::int64_t> opened{-1};
    std::atomic<std::int64_t> released{-1};
};

struct Turns {
    int fd = -1;
    TurnPlan plan;
    LineTaking taking;
    std::atomic<unsigned> threads{0};     // 0 until every thread is started
    std::atomic<std::int64_t> turn{0};    // the piece to be read next
    std::atomic<std::int64_t> merged{0};  // the pieces appended to the record so far
    std::atomic<bool> ended{false};       // no more pieces are read
    // The thread whose turn it is alone uses these.
    Handoff handoff;
    std::int64_t bytesRead = 0;
    std::int64_t reads = 0;
    Progress* progress = nullptr;
    std::atomic<std::int64_t> linesMerged{0};
    // The thread whose piece is appended alone uses these.
    TraceRecorder* whole = nullptr;
    TraceFailure failure;
    // Two pieces a thread, each with a block of its own, used in turn, so
    // that the piece after can still read the last line of the one before
    // while this thread reads its next. They outlive every thread: the last
    // piece reads the block of a thread that may have ended.
    std::unique_ptr<Piece[]> pieces;
};

// The line before a piece's first: the last whole line of the piece before.
std::string_view lineBeforeFirst(const Handoff& from) {
    return {from.block + from.lastLineStart, from.wholeEnd - 1 - from.lastLineStart};
}

// Waits until the counter holds `value`. A turn mostly comes within a read
// or two: waiting for it in the kernel would take longer than the read, so
// the wait looks again for a while before it sleeps. Between looks it
// yields the processor: on an idle one it is back at once, and on a busy
// machine the writer, whose bytes the turn waits for, runs instead (a
// thread that spun there took the processors the writer needed).
void awaitValue(const std::atomic<std::int64_t>& counter, std::int64_t value) {
    constexpr auto looking = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + looking;
    while (true) {
        const std::int64_t now = counter.load(std::memory_order_acquire);
        if (now == value) {
            return;
        }
        if (std::chrono::steady_clock::now() > until) {
            counter.wait(now, std::memory_order_acquire);
        } else {
            std::this_thread::yield();
        }
    }
}

bool awaitTurn(Turns& turns, std::int64_t piece) {
    awaitValue(turns.turn, piece);
    if (!turns.ended.load(std::memory_order_acquire)) {
        return true;
    }
    // Every thread waits for a turn of its own: each passes it on to the next.
    turns.turn.store(piece + 1, std::memory_order_release);
    turns.turn.notify_all();
    return false;
}

void passTurn(Turns& turns, std::int64_t piece, bool last) {
    if (last) {
        turns.ended.store(true, std::memory_order_release);
    }
    turns.turn.store(piece + 1, std::memory_order_release);
    turns.turn.notify_all();
}

// Where the whole lines of [from, to) end, 0 when no line ends there.
std::size_t afterLastNewline(const std::vector<char>& block, std::size_t from, std::size_t to) {
    const char* const newline = lastNewline(block.data() + from, to - from);
    return newline == nullptr ? 0 : static_cast<std::size_t>(newline - block.data()) + 1;
}

// Reads the piece behind the rest of the line the piece before ended in,
// until it holds its share and a line ends, or the input ends or fails, or
// a line grows longer than a trace's line can be. Returns where its whole
// lines end.
std::size_t readPiece(Turns& turns, Piece& piece) {
    std::vector<char>& block = piece.lines.block;
    const std::size_t share = piece.tail + turns.plan.piece;
    if (block.size() < share) {
        block.resize(share);
    }
    std::size_t at = piece.tail;
    std::size_t searched = piece.tail;
    // Where the line being read starts, to tell when it is too long.
    std::size_t lineFrom = 0;
    if (piece.before.piece == nullptr) {
        const Handoff& from = piece.before;
        const char* const rest = from.block + from.wholeEnd;
        const char* const newline = lastNewline(rest, piece.tail);
        lineFrom = newline == nullptr ? 0 : static_cast<std::size_t>(newline - rest) + 1;
    }
    while (true) {
        if (at == block.size()) {
            block.resize(2 * block.size());
        }
        const std::size_t want = at < share ? share - at : std::min(lineEndRead, block.size() - at);
        const ssize_t got =
            retryInterrupted([&] { return read(turns.fd, block.data() + at, want); });
        if (got <= 0) {
            piece.ending = got == 0 ? PieceEnd::input : PieceEnd::failedRead;
            piece.error = got == 0 ? 0 : errno;
            piece.lines.end = at;
            return got == 0 ? at : afterLastNewline(block, piece.tail, at);
        }
        at += static_cast<std::size_t>(got);
        turns.bytesRead += got;
        ++turns.reads;
        if (at < share) {
            continue;
        }
        const std::size_t wholeEnd = afterLastNewline(block, searched, at);
        searched = at;
        piece.lines.end = at;
        if (wholeEnd != 0) {
            return wholeEnd;
        }
        if (at - lineFrom > turns.taking.longest + 1) {
            piece.ending = PieceEnd::overlong;  // no newline since the piece before's last
            return 0;
        }
    }
}

// The piece's turn: reads it and leaves the next piece what it needs.
void takeTurn(Turns& turns, Piece& piece, std::int64_t index) {
    piece.before = turns.handoff;
    piece.tail = piece.before.end - piece.before.wholeEnd;
    piece.ending = PieceEnd::more;
    piece.error = 0;
    std::size_t wholeEnd = 0;
    try {
        wholeEnd = readPiece(turns, piece);
    } catch (const std::bad_alloc&) {
        piece.ending = PieceEnd::failedRead;
        piece.error = ENOMEM;
        piece.lines.end = 0;
        piece.tail = 0;  // the block may be too small for it
    }
    turns.handoff = {piece.lines.block.data(), 0, wholeEnd, piece.lines.end, &piece};
    noteProgress(*turns.progress, turns.reads, turns.bytesRead,
                 turns.linesMerged.load(std::memory_order_relaxed));
    passTurn(turns, index, piece.ending != PieceEnd::more);
    piece.lines.end = wholeEnd;
}

// Opens the piece with the rest of the piece before, and finds where the
// line before its first starts.
void openPiece(Piece& piece, std::int64_t index) {
    Handoff& from = piece.before;
    if (from.piece != nullptr) {
        awaitValue(from.piece->opened, index - 1);
        const char* const newline = lastNewline(from.block, from.wholeEnd - 1);
        from.lastLineStart =
            newline == nullptr ? 0 : static_cast<std::size_t>(newline - from.block) + 1;
    }
    if (piece.tail != 0) {
        std::memcpy(piece.lines.block.data(), from.block + from.wholeEnd, piece.tail);
    }
    piece.opened.store(index, std::memory_order_release);
    piece.opened.notify_all();
}

// Lets the thread of the piece before read into its block again.
void release(Piece& piece, std::int64_t index) {
    if (piece.before.piece != nullptr) {
        piece.before.piece->released.store(index - 1, std::memory_order_release);
        piece.before.piece->released.notify_all();
    }
}

// Takes the piece's lines into the part, the first beside the last line of
// the piece before.
TraceFailure takePiece(Turns& turns, Piece& piece, TraceRecorder& part) {
    LineReader& lines = piece.lines;
    if (lines.end == 0) {
        return {};
    }
    const char* const block = lines.block.data();
    const std::size_t from = piece.before.piece != nullptr ? piece.tail : 0;
    const void* const newline = std::memchr(block + from, '\n', lines.end - from);
    const std::size_t length =
        newline == nullptr ? lines.end
                           : static_cast<std::size_t>(static_cast<const char*>(newline) - block);
    const std::string_view before = lineBeforeFirst(piece.before);
    if (!takeTraceLine(part, {block, length}, before)) {
        return textFault(part.record.lines + 1, part.error);
    }
    lines.kept = 0;
    lines.keptLength = length;
    lines.beforeLength = 0;
    lines.lineStart = lines.scanned = std::min(length + 1, lines.end);
    lines.atEnd = true;  // nothing more is read into this block
    LineTaking taking = turns.taking;
    taking.lastGrowth =
        static_cast<std::ptrdiff_t>(length) - static_cast<std::ptrdiff_t>(before.size());
    Progress quiet;
    return recordLines(lines, part, quiet, taking);
}

// Appends the piece's part to the record once the pieces before it are.
void appendInTurn(Turns& turns, Piece& piece, std::int64_t index, TraceRecorder& part,
                  TraceFailure taken) {
    awaitValue(turns.merged, index);
    if (!failed(turns.failure.failure)) {
        TraceRecorder& whole = *turns.whole;
        const std::int64_t linesBefore = whole.record.lines;
        try {
            if (failed(taken.failure)) {
                taken.line = partLineInWhole(whole, taken.line);
                turns.failure = taken;
            } else {
                appendPart(whole, part);
                if (piece.ending == PieceEnd::failedRead) {
                    turns.failure = {{piece.error, {}, {}}, whole.record.lines + 1};
                } else if (piece.ending == PieceEnd::overlong) {
                    turns.failure = textFault(whole.record.lines + 1, "not a cell list");
                }
            }
        } catch (const std::bad_alloc&) {
            turns.failure = {{ENOMEM, {}, {}}, linesBefore + 1};
        }
        turns.linesMerged.store(whole.record.lines, std::memory_order_relaxed);
        if (failed(turns.failure.failure)) {
            turns.ended.store(true, std::memory_order_release);
        }
    }
    turns.merged.store(index + 1, std::memory_order_release);
    turns.merged.notify_all();
}

// One thread's share: every piece whose number leaves `first` when divided
// by the number of threads.
void work(Turns& turns, unsigned first) {
    while (turns.threads.load(std::memory_order_acquire) == 0) {
        turns.threads.wait(0, std::memory_order_acquire);
    }
    const unsigned threads = turns.threads.load(std::memory_order_acquire);
    if (first >= threads) {
        return;
    }
    Piece* const pieces = &turns.pieces[2 * first];
    TraceRecorder part = startPart(*turns.whole);
    for (std::int64_t index = first, round = 0;; index += threads, ++round) {
        if (!awaitTurn(turns, index)) {
            return;
        }
        Piece& piece = pieces[round % 2];
        // The piece after the one this block held last reads it no more.
        if (round >= 2) {
            awaitValue(piece.released, index - 2 * static_cast<std::int64_t>(threads));
        }
        takeTurn(turns, piece, index);
        openPiece(piece, index);
        TraceFailure taken;
        try {
            taken = takePiece(turns, piece, part);
        } catch (const std::bad_alloc&) {
            taken = {{ENOMEM, {}, {}}, part.record.lines + 1};
        }
        release(piece, index);
        appendInTurn(turns, piece, index, part, taken);
    }
}

}  // namespace

TurnPlan turnPlan(int inputFd) {
    unsigned processors = usableProcessors();
    struct stat input {};
    if (processors > 1 && (fstat(inputFd, &input) != 0 || !S_ISREG(input.st_mode))) {
        --processors;
    }
    TurnPlan plan;
    plan.threads = std::min(processors, 4U);
    return plan;
}

TraceFailure readInTurns(LineReader& reader, TraceRecorder& recorder, const LineTaking& taking,
                         const TurnPlan& plan, Progress& progress) {
    Turns turns;
    turns.fd = reader.fd;
    turns.plan = plan;
    turns.taking = taking;
    turns.handoff = {reader.block.data(), reader.kept, reader.lineStart, reader.end, nullptr};
    turns.bytesRead = reader.bytesRead;
    turns.reads = reader.reads;
    turns.progress = &progress;
    turns.whole = &recorder;
    turns.linesMerged = recorder.record.lines;
    turns.pieces = std::make_unique<Piece[]>(2 * std::max(plan.threads, 1U));
    std::vector<std::thread> helpers;
    helpers.reserve(plan.threads);
    for (unsigned first = 1; first < plan.threads; ++first) {
        try {
            helpers.emplace_back(work, std::ref(turns), first);
        } catch (const std::system_error&) {
            break;  // fewer threads take more turns each
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    turns.threads.store(static_cast<unsigned>(helpers.size()) + 1, std::memory_order_release);
    turns.threads.notify_all();
    work(turns, 0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    reader.bytesRead = turns.bytesRead;
    reader.reads = turns.reads;
    return turns.failure;
}

}  // namespace diskcompact::picture
