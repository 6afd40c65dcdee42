// The colours of a picture and their blending in linear light.

#include "colour_map.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace diskcompact::picture {

namespace {

// A polynomial fit of viridis on [0, 1], one row of coefficients per power
// of t, red, green and blue in each row.
constexpr double viridisFit[7][3] = {
    {0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
    {0.1050930431085774, 1.404613529898575, 1.384590162594685},
    {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
    {-4.634230498983486, -5.799100973351585, -19.33244095627987},
    {6.228269936347081, 14.17993336680509, 56.69055260068105},
    {4.776384997670288, -13.74514537774601, -65.35303263337234},
    {-5.435455855934631, 4.645852612178535, 26.3124352495832},
};

// Horner's rule in doubles errs by at most 12 u times the sum of the
// |c_k| on [0, 1], about 3e-14 here; this is well above it.
constexpr double evaluationError = 1e-11;

double absolute(double value) { return value < 0 ? -value : value; }

double fit(double t, std::size_t channel) {
    double value = 0.0;
    for (int power = 6; power >= 0; --power) {
        value = value * t + viridisFit[power][channel];
    }
    return value;
}

// Bounds of each channel's slope on [0, 1]: the largest slope at samples
// 1/4096 apart, plus how far it can rise half way between two (the most
// the second derivative, the sum of k (k - 1) |c_k|, allows), plus room for
// the rounding of doubles.
struct SlopeBounds {
    std::array<double, 3> channels{};
    SlopeBounds() {
        constexpr int samples = 4096;
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            double curve = 0.0;
            for (std::size_t power = 2; power < 7; ++power) {
                curve +=
                    static_cast<double>(power * (power - 1)) * absolute(viridisFit[power][channel]);
            }
            double steepest = 0.0;
            for (int sample = 0; sample <= samples; ++sample) {
                const double t = sample / static_cast<double>(samples);
                double slope = 0.0;
                for (std::size_t power = 6; power >= 1; --power) {
                    slope = slope * t + static_cast<double>(power) * viridisFit[power][channel];
                }
                steepest = std::max(steepest, absolute(slope));
            }
            channels[channel] = steepest + curve / (2.0 * samples) + 1e-6;
        }
    }
};

double slopeBound(std::size_t channel) {
    static const SlopeBounds bounds;
    return bounds.channels[channel];
}

std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

double srgbToLinear(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

struct LinearTable {
    std::array<std::uint32_t, 256> levels{};
    LinearTable() {
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const double linear = srgbToLinear(static_cast<double>(level) / 255.0);
            levels[level] = static_cast<std::uint32_t>(std::lround(linear * linearOne));
        }
    }
};

const LinearTable& linearTable() {
    static const LinearTable table;
    return table;
}

// For every linear value, the level whose linear value is nearest.
struct LevelTable {
    std::vector<std::uint8_t> levels;
    LevelTable() : levels(linearOne + 1) {
        const auto& linear = linearTable().levels;
        const auto distance = [&linear](std::size_t level, std::uint32_t value) {
            return std::abs(static_cast<std::int64_t>(linear[level]) - value);
        };
        std::size_t level = 0;
        for (std::uint32_t value = 0; value <= linearOne; ++value) {
            while (level + 1 < linear.size() &&
                   distance(level + 1, value) < distance(level, value)) {
                ++level;
            }
            levels[value] = static_cast<std::uint8_t>(level);
        }
    }
};

std::uint8_t nearestLevel(std::uint64_t linearSum, std::uint64_t count) {
    static const LevelTable table;
    return table.levels[(linearSum + count / 2) / count];
}

}  // namespace

Rgb fileColour(std::int64_t id, std::int64_t highestID) {
    const double t =
        highestID <= 0 ? 0.0 : static_cast<double>(id) / static_cast<double>(highestID);
    return {toByte(fit(t, 0)), toByte(fit(t, 1)), toByte(fit(t, 2))};
}

std::int64_t filesOfTheSameColour(std::int64_t id, std::int64_t highestID) {
    if (highestID <= 0) {
        return 0;
    }
    const double t = static_cast<double>(id) / static_cast<double>(highestID);
    double span = static_cast<double>(highestID - id);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // How far the channel's value may move before its byte could
        // change: to half way to the next byte up or down, a clamped end
        // never.
        const double scaled = std::clamp(fit(t, channel), 0.0, 1.0) * 255.0;
        const double byte = static_cast<double>(std::lround(scaled));
        const double down = byte == 0.0 ? 1.0 : (scaled - (byte - 0.5)) / 255.0;
        const double up = byte == 255.0 ? 1.0 : (byte + 0.5 - scaled) / 255.0;
        const double room = std::min(down, up) - 2 * evaluationError;
        span = std::min(
            span,
            room <= 0 ? 0.0 : 0.999 * room / slopeBound(channel) * static_cast<double>(highestID));
    }
    return static_cast<std::int64_t>(span);
}

LinearRgb toLinear(Rgb colour) {
    const auto& levels = linearTable().levels;
    return {levels[colour.red], levels[colour.green], levels[colour.blue]};
}

Rgb toSrgb(const LinearSum& linearSum, std::uint64_t count) {
    return {nearestLevel(linearSum[0], count), nearestLevel(linearSum[1], count),
            nearestLevel(linearSum[2], count)};
}

LinearRgb keepRecent(RecentColours& recent, std::int64_t cell) {
    const Rgb shown = cell < 0 ? freeColour : fileColour(cell, recent.highestID);
    recent.darkest = {std::min(recent.darkest.red, shown.red),
                      std::min(recent.darkest.green, shown.green),
                      std::min(recent.darkest.blue, shown.blue)};
    recent.ids = {cell, recent.ids[0]};
    recent.colours = {toLinear(shown), recent.colours[0]};
    return recent.colours[0];
}

}  // namespace diskcompact::picture
