// A picture's rows filtered and compressed as a PNG stores them, a stripe
// of rows at a time on several threads.

#include "row_deflate.hpp"

#include "bulk_allocator.hpp"
#include "processors.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Filtered rows of a compaction are mostly long runs of zeros, which
// zlib's run-length strategy finds at a fraction of the cost of a search
// for matches, and into a smaller file. Rows that repeat at a longer
// distance (a pattern across the row) defeat it, and then the rest of the
// picture is compressed with the general search at zlib's default level:
// when a stretch of rows comes out larger than a share of its bytes. The
// stretches are counted over the stripes in order, so the stripe where
// the search begins does not depend on which thread finished first, and
// are half a stripe, so that each whole stripe is judged on its own.
constexpr int runLevel = 6;
constexpr int searchLevel = Z_DEFAULT_COMPRESSION;
constexpr std::size_t stretch = stripeBytes / 2;
constexpr std::size_t poorShare = 16;  // compressed to more than 1/16

// Runs use no hash table, yet zlib clears one of 2^(memory + 7) entries,
// besides its window's, every 32 KiB; the table's memory level also sets
// how many symbols a block holds. zlib's default, 8, for the search.
constexpr int runMemory = 6;
constexpr int searchMemory = 8;

// Past eight, the stripes come faster than the rows are drawn.
constexpr std::size_t mostThreads = 8;

// deflate's window, all that a stripe can refer back to in the one before.
constexpr std::size_t window = std::size_t{1} << MAX_WBITS;

// The least room in out that deflate is called with.
constexpr std::size_t outStep = std::size_t{1} << 16;

// The zlib header of a 32 KiB window, and its check bits.
constexpr std::uint8_t zlibHeader[] = {0x78, 0x01};

// Through operator new, so that zlib's memory is counted and fails as the
// program's own does.
voidpf allocate(voidpf, uInt items, uInt size) {
    return ::operator new (std::size_t{items} * size, std::nothrow);
}

void release(voidpf, voidpf address) { ::operator delete(address); }

// Not zeroed as it grows: every filtered byte is written right after.
using Bytes = BulkVector<std::uint8_t>;

}  // namespace

// Rows to compress as one raw deflate run, ended on a byte boundary (or,
// for the last, ending the stream), and what came of it.
struct Stripe {
    Bytes dictionary;          // the end of the stripe before
    Bytes in;                  // filter bytes and filtered rows
    std::size_t unjudged = 0;  // leading bytes of in: the picture's first row
    bool last = false;
    bool search = false;  // compressed, or to be, by the general search
    Bytes out;
    std::size_t filled = 0;  // of out
    std::size_t judgedIn = 0;
    std::size_t judgedOut = 0;
    uLong adler = 0;  // of in
    // Under the mutex:
    bool taken = false;
    bool done = false;
    bool compressed = false;  // false when zlib found no memory
};

// A thread's two zlib streams, by runs and by the search, made when first
// needed and reset for each stripe after: making one anew costs its
// memory, which a new thread has not touched yet, every stripe.
struct Compressors {
    std::array<z_stream, 2> streams{};
    std::array<bool, 2> made{};
    Compressors() = default;
    Compressors(const Compressors&) = delete;
    Compressors& operator=(const Compressors&) = delete;
    ~Compressors() {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (made[i]) {
                deflateEnd(&streams[i]);
            }
        }
    }
};

struct StripeWork {
    std::size_t rowBytes = 0;
    std::size_t rowsPerStripe = 1;
    std::size_t threadsWanted = 1;
    bool threadsTried = false;
    std::unique_ptr<Stripe> filling;  // the stripe the next row goes into
    // Stripes written out, whose memory the next are made in: new memory
    // would cost a page fault every few rows.
    std::vector<std::unique_ptr<Stripe>> spare;
    std::size_t rowsFilled = 0;
    uLong adler = 1;  // of the stripes written, as adler32 starts
    std::size_t mostWaiting = 1;
    // Decided as the stripes are written, in order, under the mutex.
    bool searching = false;
    std::size_t stretchIn = 0;
    std::size_t stretchOut = 0;
    std::mutex mutex;
    std::condition_variable work;      // a stripe was queued, or the threads are to stop
    std::condition_variable finished;  // a stripe was compressed
    std::deque<std::unique_ptr<Stripe>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
    Compressors own;  // the caller's, while no thread compresses
};

namespace {

// Runs deflate until it has taken all input and, when flushing, flushed.
bool run(z_stream& z, Stripe& stripe, int flush) {
    while (true) {
        if (stripe.out.size() - stripe.filled < outStep) {
            stripe.out.resize(std::max(2 * stripe.out.size(), stripe.filled + outStep));
        }
        const std::size_t room = std::min<std::size_t>(stripe.out.size() - stripe.filled, 1u << 30);
        z.next_out = stripe.out.data() + stripe.filled;
        z.avail_out = static_cast<uInt>(room);
        const int status = deflate(&z, flush);
        stripe.filled += room - z.avail_out;
        if (status == Z_STREAM_END) {
            return true;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            return false;  // only memory can fail a stream driven rightly
        }
        if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out != 0) {
            return true;
        }
    }
}

// A run reaches back one byte, so a stripe compressed by runs is primed
// with the last byte before it alone, and gives the same bytes without
// zlib hashing the window.
std::span<const std::uint8_t> priming(const Stripe& stripe) {
    const std::span<const std::uint8_t> before(stripe.dictionary);
    return stripe.search ? before : before.last(std::min<std::size_t>(1, before.size()));
}

bool allZero(std::span<const std::uint8_t> bytes) {
    std::uint8_t any = 0;
    for (const std::uint8_t byte : bytes) {
        any |= byte;
    }
    return any == 0;
}

// Where the stretch of blocks from `at` ends that are all zeros, or, when
// not `zeros`, none of which is.
std::size_t stretchEnd(std::span<const std::uint8_t> bytes, std::size_t at, bool zeros) {
    constexpr std::size_t block = 256;
    while (at < bytes.size()) {
        const std::span<const std::uint8_t> next =
            bytes.subspan(at, std::min(block, bytes.size() - at));
        if (allZero(next) != zeros) {
            break;
        }
        at += next.size();
    }
    return at;
}

// The Adler-32 of the bytes. Filtered rows are mostly zeros, and zeros
// need not be summed one by one: n of them, from the start, leave the
// first sum 1 and the second n, which adler32_combine joins to the rest.
uLong adlerOf(std::span<const std::uint8_t> bytes) {
    constexpr uLong base = 65521;
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t mixed = stretchEnd(bytes, at, false);
        adler = adler32(adler, bytes.data() + at, static_cast<uInt>(mixed - at));
        at = stretchEnd(bytes, mixed, true);
        const std::size_t zeros = at - mixed;
        if (zeros != 0) {
            adler = adler32_combine(adler, (zeros % base) << 16 | 1, static_cast<z_off_t>(zeros));
        }
    }
    return adler;
}

bool compressPrimed(z_stream& z, Stripe& stripe) {
    const std::span<const std::uint8_t> primed = priming(stripe);
    if (!primed.empty() &&
        deflateSetDictionary(&z, primed.data(), static_cast<uInt>(primed.size())) != Z_OK) {
        return false;
    }
    z.next_in = stripe.in.data();
    z.avail_in = static_cast<uInt>(stripe.unjudged);
    if (stripe.unjudged != 0 && !run(z, stripe, Z_NO_FLUSH)) {
        return false;
    }
    const std::size_t judgedFrom = stripe.filled;
    z.avail_in = static_cast<uInt>(stripe.in.size() - stripe.unjudged);
    if (!run(z, stripe, stripe.last ? Z_FINISH : Z_SYNC_FLUSH)) {
        return false;
    }
    stripe.judgedIn = stripe.in.size() - stripe.unjudged;
    stripe.judgedOut = stripe.filled - judgedFrom;
    stripe.adler = adlerOf(stripe.in);
    return true;
}

// The stream for the stripe, reset; null when zlib could not make it.
z_stream* streamFor(Compressors& compressors, const Stripe& stripe) {
    const std::size_t which = stripe.search ? 1 : 0;
    z_stream& z = compressors.streams[which];
    if (compressors.made[which]) {
        return deflateReset(&z) == Z_OK ? &z : nullptr;
    }
    z.zalloc = allocate;
    z.zfree = release;
    const int level = stripe.search ? searchLevel : runLevel;
    const int strategy = stripe.search ? Z_DEFAULT_STRATEGY : Z_RLE;
    const int memory = stripe.search ? searchMemory : runMemory;
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, memory, strategy) != Z_OK) {
        return nullptr;
    }
    compressors.made[which] = true;
    return &z;
}

// False when zlib found no memory.
bool compress(Compressors& compressors, Stripe& stripe) {
    stripe.filled = 0;
    z_stream* const z = streamFor(compressors, stripe);
    if (z == nullptr) {
        return false;
    }
    try {
        return compressPrimed(*z, stripe);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void compressStripes(StripeWork& work) {
    Compressors compressors;
    std::unique_lock lock(work.mutex);
    while (true) {
        Stripe* next = nullptr;
        work.work.wait(lock, [&work, &next] {
            for (const auto& stripe : work.queue) {
                if (!stripe->taken) {
                    next = stripe.get();
                    return true;
                }
            }
            return work.stopping;
        });
        if (work.stopping) {
            return;
        }
        next->taken = true;
        lock.unlock();
        const bool compressed = compress(compressors, *next);
        lock.lock();
        next->compressed = compressed;
        next->done = true;
        work.finished.notify_all();
    }
}

// Threads are started only once a picture has a second stripe, so that a
// small one costs none.
void startThreads(StripeWork& work) {
    work.threadsTried = true;
    if (work.threadsWanted < 2) {
        return;
    }
    work.threads.reserve(work.threadsWanted);
    try {
        for (std::size_t i = 0; i < work.threadsWanted; ++i) {
            work.threads.emplace_back(compressStripes, std::ref(work));
        }
    } catch (const std::system_error&) {
        // As many threads as could be had; with none, stripes are
        // compressed as they are queued.
    }
    work.mostWaiting = work.threads.size() + 1;
}

void append(RowDeflate& rows, std::span<const std::uint8_t> bytes) {
    if (rows.out.size() - rows.filled < bytes.size()) {
        rows.out.resize(std::max(2 * rows.out.size(), rows.filled + bytes.size()));
    }
    std::copy(bytes.begin(), bytes.end(),
              rows.out.begin() + static_cast<std::ptrdiff_t>(rows.filled));
    rows.filled += bytes.size();
}

std::unique_ptr<Stripe> newStripe(StripeWork& work, std::span<const std::uint8_t> before) {
    std::unique_ptr<Stripe> stripe;
    if (work.spare.empty()) {
        stripe = std::make_unique<Stripe>();
    } else {
        // A stripe as new, but for the memory of its bytes.
        stripe = std::move(work.spare.back());
        work.spare.pop_back();
        Stripe fresh;
        fresh.dictionary = std::move(stripe->dictionary);
        fresh.in = std::move(stripe->in);
        fresh.in.clear();
        fresh.out = std::move(stripe->out);
        *stripe = std::move(fresh);
    }
    const std::span<const std::uint8_t> end = before.last(std::min(window, before.size()));
    stripe->dictionary.assign(end.begin(), end.end());
    stripe->in.reserve(work.rowsPerStripe * (1 + work.rowBytes));
    return stripe;
}

void queueStripe(StripeWork& work, bool last) {
    std::unique_ptr<Stripe> stripe = std::move(work.filling);
    stripe->last = last;
    if (!last) {
        work.filling = newStripe(work, stripe->in);
        if (!work.threadsTried) {
            startThreads(work);
        }
    }
    stripe->search = work.searching;
    if (work.threads.empty()) {
        stripe->compressed = compress(work.own, *stripe);
        stripe->taken = true;
        stripe->done = true;
    }
    {
        const std::lock_guard lock(work.mutex);
        work.queue.push_back(std::move(stripe));
    }
    work.work.notify_one();
}

// Once a stretch of rows compressed poorly by runs, the stripes after it
// go to the search.
void judge(StripeWork& work, const Stripe& stripe) {
    if (work.searching) {
        return;
    }
    work.stretchIn += stripe.judgedIn;
    work.stretchOut += stripe.judgedOut;
    if (work.stretchIn < stretch) {
        return;
    }
    const bool poor = work.stretchOut * poorShare > work.stretchIn;
    work.stretchIn = 0;
    work.stretchOut = 0;
    if (!poor) {
        return;
    }
    work.searching = true;
    for (const auto& waiting : work.queue) {
        if (!waiting->taken) {
            waiting->search = true;
        }
    }
}

// Writes the compressed stripes at the head of the queue; first waits
// until no more than `until` are queued.
void writeHead(RowDeflate& rows, std::size_t until) {
    StripeWork& work = *rows.stripes;
    std::unique_lock lock(work.mutex);
    while (!work.queue.empty()) {
        Stripe& head = *work.queue.front();
        if (!head.done) {
            if (work.queue.size() <= until) {
                return;
            }
            work.finished.wait(lock, [&head] { return head.done; });
        }
        if (!head.compressed) {
            throw std::bad_alloc();
        }
        if (head.search != work.searching) {
            // Taken by a thread before a stripe ahead of it turned to the search.
            head.search = work.searching;
            if (work.threads.empty()) {
                head.compressed = compress(work.own, head);
            } else {
                head.taken = false;
                head.done = false;
                work.work.notify_one();
            }
            continue;
        }
        std::unique_ptr<Stripe> stripe = std::move(work.queue.front());
        work.queue.pop_front();
        judge(work, *stripe);
        lock.unlock();
        append(rows, std::span(stripe->out).first(stripe->filled));
        work.adler =
            adler32_combine(work.adler, stripe->adler, static_cast<z_off_t>(stripe->in.size()));
        work.spare.push_back(std::move(stripe));
        lock.lock();
    }
}

}  // namespace

void StripeWorkEnd::operator()(StripeWork* work) const {
    {
        const std::lock_guard lock(work->mutex);
        work->stopping = true;
    }
    work->work.notify_all();
    for (std::thread& thread : work->threads) {
        thread.join();
    }
    delete work;
}

// Each stripe costs a new deflate block and the bytes of a flush, which
// on wide pictures, whose rows compress to little, would tell on the file.
std::size_t rowsPerStripe(std::size_t rowBytes) {
    return std::max(fewestStripeRows, stripeBytes / (1 + rowBytes));
}

std::size_t compressionThreads() { return std::min<std::size_t>(usableProcessors(), mostThreads); }

RowDeflate startRows(std::size_t rowBytes, Compression compression, std::size_t threads) {
    RowDeflate rows;
    rows.compression = compression;
    if (compression == Compression::fast) {
        rows.own = startScanlines();
        return rows;
    }
    rows.stripes.reset(new StripeWork);
    StripeWork& work = *rows.stripes;
    work.rowBytes = rowBytes;
    work.rowsPerStripe = rowsPerStripe(rowBytes);
    work.threadsWanted = std::max<std::size_t>(threads, 1);
    work.filling = newStripe(work, {});
    append(rows, zlibHeader);
    return rows;
}

void addRow(RowDeflate& rows, std::span<const std::uint8_t> row,
            std::span<const std::uint8_t> above) {
    if (rows.compression == Compression::fast) {
        addScanline(rows.own, row, above);
        append(rows, rows.own.bits.bytes);
        rows.own.bits.bytes.clear();
        return;
    }
    StripeWork& work = *rows.stripes;
    Bytes& in = work.filling->in;
    const std::size_t at = in.size();
    in.resize(at + 1 + row.size());
    std::uint8_t* const filtered = in.data() + at + 1;
    if (above.empty()) {
        in[at] = 1;  // Sub on the first row: runs of a colour become zeros
        for (std::size_t i = 0; i < row.size(); ++i) {
            filtered[i] = static_cast<std::uint8_t>(row[i] - (i < 3 ? 0 : row[i - 3]));
        }
        // The first row shows the layout, unlike the rows after it: the
        // stretches are judged from the second row on.
        work.filling->unjudged = in.size();
    } else {
        in[at] = 2;  // Up: the row less the one above
        for (std::size_t i = 0; i < row.size(); ++i) {
            filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        }
    }
    if (++work.rowsFilled < work.rowsPerStripe) {
        return;
    }
    work.rowsFilled = 0;
    queueStripe(work, false);
    writeHead(rows, work.mostWaiting);
}

std::span<const std::uint8_t> compressedBytes(const RowDeflate& rows) {
    return std::span(rows.out).first(rows.filled);
}

void finishRows(RowDeflate& rows) {
    if (rows.compression == Compression::fast) {
        append(rows, finishScanlines(rows.own));
        return;
    }
    StripeWork& work = *rows.stripes;
    queueStripe(work, true);
    writeHead(rows, 0);
    const uLong adler = work.adler;
    const std::uint8_t trailer[] = {
        static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    append(rows, trailer);
}

}  // namespace diskcompact::picture
