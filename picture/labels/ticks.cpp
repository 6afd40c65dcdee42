// Numbers with their thousands separated, and round ticks that fit.

#include "ticks.hpp"

#include <algorithm>
#include <limits>

namespace diskcompact::picture {

namespace {

LabelSpan labelAt(const AxisRule& rule, std::int64_t value) {
    const std::int64_t size = rule.labelSize(value);
    const std::int64_t centred = rule.place(value) - size / 2;
    return {std::max(rule.low, std::min(centred, rule.high - size)), size};
}

AxisTicks ticksAtStep(const AxisRule& rule, std::int64_t step) {
    AxisTicks ticks;
    for (std::int64_t value = rule.first;;) {
        ticks.values.push_back(value);
        ticks.places.push_back(rule.place(value));
        ticks.labels.push_back(labelAt(rule, value));
        // The next multiple of the step, unless it passes the last value
        // (asked before it is made, as it may pass the largest number).
        const std::int64_t multiple = value / step + 1;
        if (multiple > rule.last / step) {
            return ticks;
        }
        value = multiple * step;
    }
}

bool fits(const AxisRule& rule, const AxisTicks& ticks) {
    for (std::size_t i = 0; i < ticks.labels.size(); ++i) {
        const LabelSpan& label = ticks.labels[i];
        if (label.start < rule.low || label.start + label.size > rule.high) {
            return false;
        }
        if (i > 0) {
            const LabelSpan& before = ticks.labels[i - 1];
            if (before.start + before.size + rule.gap > label.start) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string formatCount(std::int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::int64_t roundStepAtLeast(std::int64_t least) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t power = 1;; power *= 10) {
        for (const std::int64_t times : {1, 2, 5}) {
            if (times * power >= least) {
                return times * power;
            }
        }
        if (power > largest / 50) {  // no larger round step is a number
            return largest;
        }
    }
}

AxisTicks fitTicks(const AxisRule& rule) {
    const std::int64_t span = rule.last - rule.first;
    const std::int64_t length = std::max<std::int64_t>(1, rule.high - rule.low);
    // No step below this one can fit: its labels would need more pixels,
    // at the first label's size, than the stretch has.
    const std::int64_t least =
        span / std::max<std::int64_t>(1, length / (rule.labelSize(rule.first) + rule.gap));
    for (std::int64_t step = roundStepAtLeast(std::max<std::int64_t>(1, least)); step <= span;
         step = roundStepAtLeast(step + 1)) {
        AxisTicks ticks = ticksAtStep(rule, step);
        if (fits(rule, ticks)) {
            return ticks;
        }
    }
    AxisTicks alone;
    alone.values = {rule.first};
    alone.places = {rule.place(rule.first)};
    alone.labels = {labelAt(rule, rule.first)};
    return alone;
}

}  // namespace diskcompact::picture
