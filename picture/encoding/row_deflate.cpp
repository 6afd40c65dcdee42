// A picture's rows filtered and compressed as a PNG stores them, a stripe
// of rows at a time on several threads.

#include "row_deflate.hpp"

#include "bulk_allocator.hpp"
#include "deflate_streams.hpp"
#include "ordered_compression.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <zlib.h>

namespace diskcompact::picture {

namespace {

// Filtered rows of a compaction are mostly long runs of zeros, which
// zlib's run-length strategy finds at a fraction of the cost of a search
// for matches. Rows that repeat at a longer distance defeat it: a pattern
// across the row, a change drawn again on the rows below, the text of a
// labelled picture's margins; there the search at zlib's default level
// (or, when fast, at its quickest) makes up to several times fewer bytes.
// The search takes three to four times the runs' time, so a stripe is
// searched only where it is likely to save much: where its bytes that
// are not zeros come again further back than the byte before, in strings
// of eight bytes or more, which the runs cannot refer to, enough to save
// more than a byte in a KiB at four bytes a string. That guess looks at
// the stripe's own bytes alone, so the bytes do not depend on the threads.
// On the pictures tried the stripes it sends to the search come out at
// most 0.88 times the runs' bytes, and those it leaves to runs would save
// at most a fifth by the search: a stripe of a few labels beside the plot,
// which the search makes a few per cent smaller for four times the time,
// stays with runs.
//
// Runs use no hash table, yet zlib clears one of 2^(memory + 7) entries,
// besides its window's, every 32 KiB; the table's memory level also sets
// how many symbols a block holds. zlib's default, 8, for the search.
constexpr DeflateSettings byRuns{6, Z_RLE, 6, -MAX_WBITS};
constexpr DeflateSettings bySearch{Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, 8, -MAX_WBITS};
constexpr DeflateSettings byQuickSearch{1, Z_DEFAULT_STRATEGY, 8, -MAX_WBITS};
constexpr std::size_t repeatBytes = 8;       // the shortest string the guess counts
constexpr std::size_t stringCost = 4;        // bytes a string is guessed to cost
constexpr std::size_t searchedShare = 1024;  // more than a byte in a KiB
// A small stripe (a small picture's, or the last rows of one) has too few
// strings for the guess, and costs little either way: where the runs left
// more than eight bytes in a KiB of it, it is searched too and the fewer
// bytes kept.
constexpr std::size_t smallStripe = std::size_t{1} << 16;
constexpr std::size_t triedShare = 128;

// deflate's window, all that a stripe can refer back to in the one before.
constexpr std::size_t window = std::size_t{1} << MAX_WBITS;

// The zlib header of a 32 KiB window, and its check bits.
constexpr std::uint8_t zlibHeader[] = {0x78, 0x01};

// Not zeroed as it grows: every filtered byte is written right after.
using Bytes = BulkVector<std::uint8_t>;

}  // namespace

// Rows to compress as one raw deflate run, ended on a byte boundary (or,
// for the last, ending the stream), and what came of it.
struct Stripe {
    Bytes dictionary;  // the end of the stripe before
    Bytes in;          // filter bytes and filtered rows
    bool last = false;
    DeflateSettings searchBy = bySearch;
    std::vector<std::uint8_t> out;
    std::size_t filled = 0;           // of out
    std::vector<std::uint8_t> other;  // the runs' bytes, while the search is tried
    uLong adler = 0;                  // of in
};

namespace {

using Stripes = OrderedCompression<Stripe, DeflateStreams>;

// A stream of these settings, primed with the end of the stripe before. A
// run reaches back one byte, so runs are primed with the last byte alone,
// and give the same bytes without zlib hashing the window.
z_stream* startStream(DeflateStreams& streams, const DeflateSettings& settings,
                      const Stripe& stripe) {
    z_stream* const z = resetStream(streams, settings);
    if (z == nullptr) {
        return nullptr;
    }
    const std::span<const std::uint8_t> before(stripe.dictionary);
    const std::span<const std::uint8_t> primed =
        settings == byRuns ? before.last(std::min<std::size_t>(1, before.size())) : before;
    if (!primed.empty() &&
        deflateSetDictionary(z, primed.data(), static_cast<uInt>(primed.size())) != Z_OK) {
        return nullptr;
    }
    return z;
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

// The eight bytes from `at` as one number, the same on any machine.
std::uint64_t eightAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < repeatBytes; ++i) {
        word |= std::uint64_t{bytes[at + i]} << (8 * i);
    }
    return word;
}

// The strings of the stripe's bytes that are not zeros found again, as
// the guess at what the search saves counts them: in a table of the last
// place each eight bytes' hash was seen, looked up only at bytes that are
// not zeros, so that it costs little beside the runs.
struct Repeats {
    static constexpr int hashBits = 12;
    // A place + 1, or 0: a stripe is at most 16 rows of 65,535 pixels.
    std::array<std::uint32_t, std::size_t{1} << hashBits> seen{};
    std::size_t next = 0;   // the first byte not yet looked at
    std::size_t found = 0;  // bytes not zeros within the strings found
    std::size_t strings = 0;
};

// Whether the eight bytes from `at` are the same as those from `other`.
bool sameEight(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t other) {
    return std::memcmp(bytes.data() + at, bytes.data() + other, repeatBytes) == 0;
}

// Where the zeros from `at` end, or `end`.
std::size_t zerosEnd(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end) {
    constexpr std::uint8_t zeros[repeatBytes] = {};
    while (at + repeatBytes <= end && std::memcmp(bytes.data() + at, zeros, repeatBytes) == 0) {
        at += repeatBytes;
    }
    while (at < end && bytes[at] == 0) {
        ++at;
    }
    return at;
}

// How far the bytes from `at`, whose first eight are those from `from`,
// go on being the same, up to deflate's longest string.
std::size_t matchLength(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t at) {
    constexpr std::size_t longest = 258;  // deflate's
    std::size_t length = repeatBytes;
    while (at + length + repeatBytes <= bytes.size() && length + repeatBytes <= longest &&
           sameEight(bytes, from + length, at + length)) {
        length += repeatBytes;
    }
    while (at + length < bytes.size() && length < longest &&
           bytes[from + length] == bytes[at + length]) {
        ++length;
    }
    return length;
}

// Looks from `from` up to `to`, which a string found may pass.
void findRepeats(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                 Repeats& repeats) {
    std::size_t at = std::max(from, repeats.next);
    const std::size_t end =
        std::min(to, bytes.size() < repeatBytes ? 0 : bytes.size() - repeatBytes + 1);
    while (at < end) {
        if (bytes[at] == 0) {
            at = zerosEnd(bytes, at, end);
            continue;
        }
        const std::uint64_t word = eightAt(bytes, at);
        if (word == std::uint64_t{bytes[at]} * 0x0101010101010101U) {
            // One byte over and over: the runs' own.
            const std::uint8_t byte = bytes[at];
            while (at < bytes.size() && bytes[at] == byte) {
                ++at;
            }
            continue;
        }
        const auto hash =
            static_cast<std::size_t>((word * 0x9E3779B97F4A7C15U) >> (64 - Repeats::hashBits));
        const std::size_t seenAt = repeats.seen[hash];
        repeats.seen[hash] = static_cast<std::uint32_t>(at + 1);
        if (seenAt == 0 || at - (seenAt - 1) < 2 || at - (seenAt - 1) > window ||
            !sameEight(bytes, seenAt - 1, at)) {
            ++at;
            continue;
        }
        const std::size_t length = matchLength(bytes, seenAt - 1, at);
        const std::span<const std::uint8_t> string = bytes.subspan(at, length);
        repeats.found += static_cast<std::size_t>(
            std::count_if(string.begin(), string.end(), [](std::uint8_t b) { return b != 0; }));
        ++repeats.strings;
        at += length;
    }
    repeats.next = std::max(at, repeats.next);
}

// Whether the search is likely to save more than a share of the stripe's
// bytes beside the runs.
bool worthSearching(const Repeats& repeats, std::size_t bytes) {
    const std::size_t cost = stringCost * repeats.strings;
    return repeats.found > cost && (repeats.found - cost) * searchedShare > bytes;
}

struct Scanned {
    uLong adler = 0;
    bool search = false;
};

// The Adler-32 of the bytes, and whether to search them. Filtered rows
// are mostly zeros, which neither need: n zeros, from the start, leave
// the first sum 1 and the second n, which adler32_combine joins to the
// rest, and repeats are sought only among the other stretches.
Scanned scanStripe(std::span<const std::uint8_t> bytes) {
    constexpr uLong base = 65521;
    uLong adler = adler32(0, nullptr, 0);
    Repeats repeats;  // 16 KiB, on the thread's stack
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t mixed = stretchEnd(bytes, at, false);
        adler = adler32(adler, bytes.data() + at, static_cast<uInt>(mixed - at));
        findRepeats(bytes, at, mixed, repeats);
        at = stretchEnd(bytes, mixed, true);
        const std::size_t zeros = at - mixed;
        if (zeros != 0) {
            adler = adler32_combine(adler, (zeros % base) << 16 | 1, static_cast<z_off_t>(zeros));
        }
    }
    return {adler, worthSearching(repeats, bytes.size())};
}

// Compresses the stripe whole as the settings say, into out.
bool compressBy(DeflateStreams& streams, const DeflateSettings& settings, Stripe& stripe) {
    z_stream* const z = startStream(streams, settings, stripe);
    stripe.filled = 0;
    return z != nullptr && deflateInto(*z, stripe.in, stripe.last ? Z_FINISH : Z_SYNC_FLUSH,
                                       stripe.out, stripe.filled);
}

}  // namespace

// What the threads call, found by OrderedCompression.
bool compressPiece(DeflateStreams& streams, Stripe& stripe) {
    const Scanned scanned = scanStripe(stripe.in);
    stripe.adler = scanned.adler;
    if (scanned.search) {
        return compressBy(streams, stripe.searchBy, stripe);
    }
    if (!compressBy(streams, byRuns, stripe)) {
        return false;
    }
    if (stripe.in.size() > smallStripe || stripe.filled * triedShare <= stripe.in.size()) {
        return true;
    }
    std::swap(stripe.out, stripe.other);
    const std::size_t byRunsBytes = stripe.filled;
    if (!compressBy(streams, stripe.searchBy, stripe)) {
        return false;
    }
    if (byRunsBytes <= stripe.filled) {  // runs on a tie: the quicker
        std::swap(stripe.out, stripe.other);
        stripe.filled = byRunsBytes;
    }
    return true;
}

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
    DeflateSettings searchBy = bySearch;
    Stripes stripes;
};

namespace {

// The next compressed bytes, on to where they go.
void passOn(RowDeflate& rows, std::span<const std::uint8_t> bytes) {
    if (rows.stream == nullptr) {
        rows.held.insert(rows.held.end(), bytes.begin(), bytes.end());
        return;
    }
    // A failed stream keeps its first failure and takes nothing more.
    [[maybe_unused]] const bool written = writeImageData(*rows.stream, bytes);
}

// A stripe compressed, on in its turn.
void writeStripe(RowDeflate& rows, std::unique_ptr<Stripe> stripe) {
    StripeWork& work = *rows.stripes;
    passOn(rows, std::span(stripe->out).first(stripe->filled));
    work.adler =
        adler32_combine(work.adler, stripe->adler, static_cast<z_off_t>(stripe->in.size()));
    work.spare.push_back(std::move(stripe));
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
        fresh.other = std::move(stripe->other);
        *stripe = std::move(fresh);
    }
    const std::span<const std::uint8_t> end = before.last(std::min(window, before.size()));
    stripe->dictionary.assign(end.begin(), end.end());
    stripe->in.reserve(work.rowsPerStripe * (1 + work.rowBytes));
    return stripe;
}

// Queues the stripe being filled, then writes the compressed stripes at
// the head of the queue, waiting for them as the queue's bounds say or,
// for the last, for every one. Threads are started only once a picture
// has a second stripe, so that a small one costs none.
void queueStripe(RowDeflate& rows, bool last) {
    StripeWork& work = *rows.stripes;
    std::unique_ptr<Stripe> stripe = std::move(work.filling);
    stripe->last = last;
    if (!last) {
        work.filling = newStripe(work, stripe->in);
        if (!work.threadsTried) {
            work.threadsTried = true;
            startThreads(work.stripes, work.threadsWanted);
        }
    }
    stripe->searchBy = work.searchBy;
    const std::size_t bytes = stripe->in.size();
    queuePiece(work.stripes, std::move(stripe), bytes);
    while (std::unique_ptr<Stripe> done = takeOldest(work.stripes, last)) {
        writeStripe(rows, std::move(done));
    }
}

}  // namespace

void StripeWorkEnd::operator()(StripeWork* work) const { delete work; }

// Each stripe costs a new deflate block and the bytes of a flush, which
// on wide pictures, whose rows compress to little, would tell on the file.
std::size_t rowsPerStripe(std::size_t rowBytes) {
    return std::max(fewestStripeRows, stripeBytes / (1 + rowBytes));
}

RowDeflate startRows(std::size_t rowBytes, PngStream* stream, Compression compression,
                     std::size_t threads) {
    RowDeflate rows;
    rows.stream = stream;
    rows.stripes.reset(new StripeWork);
    StripeWork& work = *rows.stripes;
    work.rowBytes = rowBytes;
    work.rowsPerStripe = rowsPerStripe(rowBytes);
    work.threadsWanted = threads;
    work.searchBy = compression == Compression::fast ? byQuickSearch : bySearch;
    work.filling = newStripe(work, {});
    passOn(rows, zlibHeader);
    return rows;
}

void addRow(RowDeflate& rows, std::span<const std::uint8_t> row,
            std::span<const std::uint8_t> above) {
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
    queueStripe(rows, false);
}

std::vector<std::uint8_t> finishRows(RowDeflate& rows) {
    queueStripe(rows, true);
    const uLong adler = rows.stripes->adler;
    const std::uint8_t trailer[] = {
        static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    passOn(rows, trailer);
    return std::move(rows.held);
}

}  // namespace diskcompact::picture
