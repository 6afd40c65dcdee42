// Where two lines of a trace start and stop being alike, as wide as the processor allows.

#include "line_compare.hpp"

#include "diskcompact_config.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if DISKCOMPACT_HAVE_AVX2_CHOICE
#include <immintrin.h>
#endif

namespace diskcompact::picture {

namespace {

// Goes on from start.length, which the wide compares leave where all bytes before it are equal and
// their blanks counted. It thus finds the exact place inside a block that differed, and covers the
// tail too short for a block.
void finishWithBytes(std::string_view a, std::string_view b, std::size_t size, CommonStart& start) {
    for (; start.length < size && a[start.length] == b[start.length]; ++start.length) {
        start.blanks += a[start.length] == ' ' ? 1 : 0;
    }
}

#ifdef __SSE2__
CommonStart commonStartSse2(std::string_view a, std::string_view b) {
    const std::size_t size = std::min(a.size(), b.size());
    CommonStart start;
    const __m128i blank = _mm_set1_epi8(' ');
    while (start.length + 16 <= size) {
        // Byte counters hold 255 blanks at most, so they are summed up at
        // least every 255 blocks.
        __m128i counters = _mm_setzero_si128();
        // The loop's bound is exclusive, so size - 15 lets in just the blocks that fit: with 40
        // bytes, those at 0 and 16, leaving 8 for the byte loop. The condition above guarantees at
        // least 16 bytes, so the subtraction cannot wrap.
        const std::size_t stop = std::min(size - 15, start.length + 255 * 16);
        bool differ = false;
        for (; start.length < stop; start.length += 16) {
            const __m128i x =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + start.length));
            const __m128i y =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + start.length));
            // Each equal byte sets one of 16 mask bits. A block with any difference is left
            // uncounted, since finishWithBytes goes through it again.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) {
                differ = true;
                break;
            }
            // A matching byte compares to 0xFF, which is -1, so subtracting it adds one to that
            // counter.
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(x, blank));
        }
        // Adds up each half's eight counters into a 64-bit lane. A sum is at most 8 * 255 = 2040,
        // so the low 16 bits of the upper lane, word 4, hold all of it.
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        start.blanks += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        if (differ) {
            break;
        }
    }
    finishWithBytes(a, b, size, start);
    return start;
}
#endif

#if DISKCOMPACT_HAVE_AVX2_CHOICE
// The target attribute lets these functions use AVX2 without building the rest of the file for it,
// so they may run only where the processor has it.
__attribute__((target("avx2"))) inline __m256i load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline std::int64_t sumCounters(__m256i counters) {
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    return _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
           _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
}

// 128 bytes a step while the lines agree, the differences of four blocks
// looked at together; then 32 at a time up to the first difference.
__attribute__((target("avx2"))) CommonStart commonStartAvx2(std::string_view a,
                                                            std::string_view b) {
    const std::size_t size = std::min(a.size(), b.size());
    CommonStart start;
    const __m256i blank = _mm256_set1_epi8(' ');
    bool differ = false;
    while (!differ && start.length + 128 <= size) {
        // Each step adds at most 4 to a byte counter, which holds 255.
        __m256i counters = _mm256_setzero_si256();
        // 63 steps bring a counter to at most 252; a 64th could make it 256, which wraps to 0. As
        // above, size - 127 admits only whole steps.
        const std::size_t stop = std::min(size - 127, start.length + 63 * 128);
        for (; start.length < stop; start.length += 128) {
            const char* x = a.data() + start.length;
            const char* y = b.data() + start.length;
            const __m256i x0 = load32(x);
            const __m256i x1 = load32(x + 32);
            const __m256i x2 = load32(x + 64);
            const __m256i x3 = load32(x + 96);
            // A byte stays 0xFF only if it is equal in all four blocks. The mask therefore does
            // not tell which block differs, and the loop of single blocks below starts again at
            // this step.
            const __m256i same =
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x0, load32(y)),
                                                  _mm256_cmpeq_epi8(x1, load32(y + 32))),
                                 _mm256_and_si256(_mm256_cmpeq_epi8(x2, load32(y + 64)),
                                                  _mm256_cmpeq_epi8(x3, load32(y + 96))));
            if (_mm256_movemask_epi8(same) != -1) {
                differ = true;
                break;
            }
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(x0, blank));
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(x1, blank));
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(x2, blank));
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(x3, blank));
        }
        // Also needed after a difference: the counters then hold the blanks of the equal steps
        // before it.
        start.blanks += sumCounters(counters);
    }
    __m256i counters = _mm256_setzero_si256();  // at most 4 blocks of 32 below
    for (; start.length + 32 <= size; start.length += 32) {
        const __m256i x = load32(a.data() + start.length);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, load32(b.data() + start.length))) != -1) {
            break;
        }
        counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(x, blank));
    }
    start.blanks += sumCounters(counters);
    finishWithBytes(a, b, size, start);
    return start;
}
#endif

CommonStart commonStartBytes(std::string_view a, std::string_view b) {
    CommonStart start;
    finishWithBytes(a, b, std::min(a.size(), b.size()), start);
    return start;
}

// Only the first count entries are offered; the others are just zero-initialized.
struct Widths {
    std::array<CompareWidth, 3> offered{};
    std::size_t count = 0;
};

// The order is part of the result: commonStart takes the last entry as the widest. Plain bytes are
// there in every build, so the list is never empty. SSE2 is settled when compiling, while AVX2
// also asks the processor at run time.
Widths findWidths() {
    Widths widths;
    widths.offered[widths.count++] = CompareWidth::bytes;
#ifdef __SSE2__
    widths.offered[widths.count++] = CompareWidth::sse2;
#endif
#if DISKCOMPACT_HAVE_AVX2_CHOICE
    if (__builtin_cpu_supports("avx2")) {
        widths.offered[widths.count++] = CompareWidth::avx2;
    }
#endif
    return widths;
}

const Widths& widthsOffered() {
    // Filled once, on first use, and kept, so the span compareWidths returns stays valid after the
    // call.
    static const Widths widths = findWidths();
    return widths;
}

constexpr std::size_t compareBlock = 256;

}  // namespace

std::span<const CompareWidth> compareWidths() {
    const Widths& widths = widthsOffered();
    return {widths.offered.data(), widths.count};
}

// A width that was not built in falls through to the byte compare. The processor is not asked
// here, so avx2 may be passed only if compareWidths lists it.
CommonStart commonStart(std::string_view a, std::string_view b, CompareWidth width) {
    switch (width) {
    case CompareWidth::avx2:
#if DISKCOMPACT_HAVE_AVX2_CHOICE
        return commonStartAvx2(a, b);
#else
        break;
#endif
    case CompareWidth::sse2:
#ifdef __SSE2__
        return commonStartSse2(a, b);
#else
        break;
#endif
    case CompareWidth::bytes:
        break;
    }
    return commonStartBytes(a, b);
}

CommonStart commonStart(std::string_view a, std::string_view b) {
    static const CompareWidth widest = compareWidths().back();
    return commonStart(a, b, widest);
}

// Compares backwards from both ends, so lines of different length are aligned at their last bytes.
// limit must not exceed either length, since nothing else keeps the loops from reading before a
// line's start.
std::size_t commonEnd(std::string_view a, std::string_view b, std::size_t limit) {
    const char* aEnd = a.data() + a.size();
    const char* bEnd = b.data() + b.size();
    std::size_t done = 0;
    // memcmp tells only whether a whole block is equal, so one that differs is left to the byte
    // loop, which then steps over at most 255 equal bytes. With a limit of 600 and equal ends, two
    // blocks cover 512 and the byte loop the other 88.
    while (done + compareBlock <= limit &&
           std::memcmp(aEnd - done - compareBlock, bEnd - done - compareBlock, compareBlock) == 0) {
        done += compareBlock;
    }
    // The cast keeps the index signed; with an unsigned done it would wrap to a huge positive
    // number instead of reaching back from the end.
    while (done < limit && aEnd[-1 - static_cast<std::ptrdiff_t>(done)] ==
                               bEnd[-1 - static_cast<std::ptrdiff_t>(done)]) {
        ++done;
    }
    return done;
}

}  // namespace diskcompact::picture
