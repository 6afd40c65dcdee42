#pragma once

// Numbers as the labels write them, and the round ticks of an axis: values
// a step of 1, 2 or 5 x 10^k apart, the smallest such step at which every
// label fits beside the next.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace diskcompact::picture {

// 1234567 as "1,234,567".
std::string formatCount(std::int64_t value);

// The smallest of 1, 2, 5, 10, 20, 50... that is at least `least`, or the
// largest number where no such step is one.
std::int64_t roundStepAtLeast(std::int64_t least);

// Where a label lies along its axis: from start, size pixels.
struct LabelSpan {
    std::int64_t start = 0;
    std::int64_t size = 0;
};

struct AxisTicks {
    std::vector<std::int64_t> values;
    std::vector<std::int64_t> places;  // the tick's pixel along the axis
    std::vector<LabelSpan> labels;     // each value's label, in the same order
};

// What an axis asks of its ticks: the first value (0 or 1) and the last
// one allowed, the pixel of a value, the size of a value's label, and the
// stretch [low, high) the labels stay in, gap pixels apart.
struct AxisRule {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::function<std::int64_t(std::int64_t)> place;
    std::function<std::int64_t(std::int64_t)> labelSize;
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t gap = 0;
};

// The values first, then every multiple of the step above it up to last,
// at the smallest round step whose labels, centred on their ticks and
// moved inside [low, high) where they would leave it, do not touch. When
// no step fits two, the first value alone.
AxisTicks fitTicks(const AxisRule& rule);

}  // namespace diskcompact::picture
