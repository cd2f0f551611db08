#include "chart/ChartTicks.h"

#include <algorithm>
#include <array>

namespace {

// Tolerance for values that are a tick but miss it by rounding (0.3 / 0.1).
constexpr double Slack = 1e-9;

struct TStep {
    double Step;
    int Decimals;
};

double FloorTo(double value, double step) {
    return std::floor(value / step + Slack) * step;
}

double CeilTo(double value, double step) {
    return std::ceil(value / step - Slack) * step;
}

// How many multiples of `step` lie in [low, high].
double TicksIn(double low, double high, double step) {
    return std::floor(high / step + Slack) - std::ceil(low / step - Slack) + 1;
}

// The smallest round step that puts at most maxTicks ticks on [low, high].
TStep ChooseStep(double low, double high, int maxTicks, bool integer) {
    const double span = high - low;
    const double raw = span / std::max(1, maxTicks - 1);
    const int exponent = static_cast<int>(std::floor(std::log10(raw)));
    static constexpr std::array<double, 4> Mantissas = {1, 2, 2.5, 5};
    for (int e = exponent - 1;; ++e) {
        const double power = std::pow(10.0, e);
        for (const double m : Mantissas) {
            if (integer && (e < 0 || (m == 2.5 && e < 1)))
                continue;
            const double step = m * power;
            if (TicksIn(low, high, step) <= maxTicks)
                return {step, std::max(0, m == 2.5 ? 1 - e : -e)};
        }
    }
}

double NoNegativeZero(double value) {
    return value == 0 ? 0.0 : value;
}

} // namespace

TAxisTicks NiceTicks(double low, double high, int maxTicks, bool integer) {
    maxTicks = std::max(2, maxTicks);
    if (!std::isfinite(low) || !std::isfinite(high) || high < low || !std::isfinite(high - low))
        return {};
    if (high == low) {
        // One value: that one tick, with the decimals its own digits need
        // (up to a few; a whole number none).
        int decimals = 0;
        if (!integer)
            while (decimals < 6 && std::abs(low * std::pow(10.0, decimals) -
                                            std::round(low * std::pow(10.0, decimals))) > Slack)
                ++decimals;
        return {low, 1, 1, decimals};
    }
    const TStep chosen = ChooseStep(low, high, maxTicks, integer);
    // A step below what doubles can tell apart at this size (a range of
    // 1 around 1e15) cannot be counted off: no ticks rather than a
    // walk that never moves.
    if (chosen.Step <= std::max(std::abs(low), std::abs(high)) * 1e-14)
        return {};
    TAxisTicks ticks;
    ticks.Step = chosen.Step;
    ticks.Decimals = chosen.Decimals;
    ticks.First = NoNegativeZero(CeilTo(low, chosen.Step));
    ticks.Count = std::max(0, static_cast<int>(TicksIn(low, high, chosen.Step)));
    return ticks;
}

TNiceRange NiceRange(double low, double high, int maxTicks, bool integer) {
    TNiceRange range{low, high, NiceTicks(low, high, maxTicks, integer)};
    if (range.Ticks.Count == 0)
        return range;
    if (high == low) {
        // Around the one value: a step of its size each way, whole for integers.
        const double size = std::max(low == 0 ? 1.0 : std::abs(low) / 10, integer ? 1.0 : 0.0);
        low -= size;
        high += size;
        range.Ticks = NiceTicks(low, high, maxTicks, integer);
        if (range.Ticks.Count == 0)
            return range;
    }
    const double step = range.Ticks.Step;
    range.Low = NoNegativeZero(FloorTo(low, step));
    range.High = NoNegativeZero(CeilTo(high, step));
    if (range.High <= range.Low)
        range.High = range.Low + step;
    range.Ticks.First = range.Low;
    range.Ticks.Count = static_cast<int>(std::llround((range.High - range.Low) / step)) + 1;
    return range;
}
