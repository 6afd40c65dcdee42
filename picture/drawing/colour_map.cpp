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
    std::array<double, 3> channels{};
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        double value = 0.0;
        for (int power = 6; power >= 0; --power) {
            value = value * t + viridisFit[power][channel];
        }
        channels[channel] = value;
    }
    return {toByte(channels[0]), toByte(channels[1]), toByte(channels[2])};
}

LinearRgb toLinear(Rgb colour) {
    const auto& levels = linearTable().levels;
    return {levels[colour.red], levels[colour.green], levels[colour.blue]};
}

Rgb toSrgb(const std::array<std::uint64_t, 3>& linearSum, std::uint64_t count) {
    return {nearestLevel(linearSum[0], count), nearestLevel(linearSum[1], count),
            nearestLevel(linearSum[2], count)};
}

}  // namespace diskcompact::picture
