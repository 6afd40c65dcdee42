#pragma once

// Where two lines of a trace start and stop being alike, compared as bytes
// as wide as the processor allows: plain bytes, SSE2's sixteen, or AVX2's
// thirty-two where the processor running the program has it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace diskcompact::picture {

// The common start of two lines and the blanks in it.
struct CommonStart {
    std::size_t length = 0;
    std::int64_t blanks = 0;
};

enum class CompareWidth { bytes, sse2, avx2 };

// The widths this build and this processor offer, the widest last.
std::span<const CompareWidth> compareWidths();

CommonStart commonStart(std::string_view a, std::string_view b, CompareWidth width);

// With the widest width offered.
CommonStart commonStart(std::string_view a, std::string_view b);

// The length of the common end of two lines, at most limit bytes.
std::size_t commonEnd(std::string_view a, std::string_view b, std::size_t limit);

// Below this many bytes a line is compared a byte at a time, in place: the
// call to the wider compares would cost more than it saves.
inline constexpr std::size_t shortLine = 32;

inline std::size_t shortestOf(std::string_view a, std::string_view b) {
    return a.size() < b.size() ? a.size() : b.size();
}

inline CommonStart commonStartOfShort(std::string_view a, std::string_view b) {
    const std::size_t size = shortestOf(a, b);
    CommonStart start;
    for (; start.length < size && a[start.length] == b[start.length]; ++start.length) {
        start.blanks += a[start.length] == ' ' ? 1 : 0;
    }
    return start;
}

inline std::size_t commonEndOfShort(std::string_view a, std::string_view b, std::size_t limit) {
    std::size_t done = 0;
    while (done < limit && a[a.size() - 1 - done] == b[b.size() - 1 - done]) {
        ++done;
    }
    return done;
}

}  // namespace diskcompact::picture
