// Thinning to pixel columns keeps each column's lowest and highest point, the
// first and last point, and every gap.
#include "chart/ChartThin.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

struct TThinCase {
    const char* Name;
    std::vector<double> X;
    std::vector<double> Y;
    int Pixels;
};

// The lowest and highest Y of each pixel column, from the full series.
std::map<long long, std::pair<double, double>>
Extremes(const std::vector<double>& x, const std::vector<double>& y, double xMin, double xMax, int pixels) {
    std::map<long long, std::pair<double, double>> out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(y[i]))
            continue;
        // A range of one X has no width: 0 / 0 gives NaN, which no integer
        // holds, and its points all belong to the first column.
        const double column = std::floor((x[i] - xMin) / (xMax - xMin) * pixels);
        const long long c = column > 0 ? static_cast<long long>(std::min(column, pixels - 1.0)) : 0;
        auto [at, added] = out.emplace(c, std::pair{y[i], y[i]});
        if (!added) {
            at->second.first = std::min(at->second.first, y[i]);
            at->second.second = std::max(at->second.second, y[i]);
        }
    }
    return out;
}

std::vector<double> Ramp(int n, double step = 1) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = i * step;
    return v;
}

std::vector<double> Saw(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] =
            std::sin(i * 0.37) * 100 + (i % 7 == 0 ? 500 : 0) - (i % 11 == 0 ? 400 : 0);
    return v;
}

std::vector<double> WithGaps(std::vector<double> v, int every) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (i % static_cast<std::size_t>(every) == 3)
            v[i] = Gap;
    return v;
}

class Thinning : public ::testing::TestWithParam<TThinCase> {};

TEST_P(Thinning, KeepsEachPixelColumnsExtremesFirstAndLast) {
    const TThinCase& c = GetParam();
    const double xMin = *std::min_element(c.X.begin(), c.X.end());
    const double xMax = *std::max_element(c.X.begin(), c.X.end());
    const std::vector<TChartPoint> out = ThinToPixels(c.X, c.Y, xMin, xMax, c.Pixels);

    // Every kept point is a point of the series, in the series' order.
    std::map<long long, std::pair<double, double>> kept;
    std::size_t from = 0;
    for (const TChartPoint& p : out) {
        if (std::isnan(p.Y))
            continue;
        bool found = false;
        for (std::size_t i = from; i < c.X.size(); ++i)
            if (c.X[i] == p.X && c.Y[i] == p.Y) {
                from = i + 1;
                found = true;
                break;
            }
        ASSERT_TRUE(found) << "(" << p.X << ", " << p.Y << ") is not a later point of the series";
    }
    const auto want = Extremes(c.X, c.Y, xMin, xMax, c.Pixels);
    std::vector<double> keptX, keptY;
    for (const TChartPoint& p : out)
        if (!std::isnan(p.Y)) {
            keptX.push_back(p.X);
            keptY.push_back(p.Y);
        }
    EXPECT_EQ(Extremes(keptX, keptY, xMin, xMax, c.Pixels), want);

    // The first and last points with a value stay.
    std::size_t first = 0, last = c.Y.size() - 1;
    while (std::isnan(c.Y[first]))
        ++first;
    while (std::isnan(c.Y[last]))
        --last;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().X, c.X[first]);
    EXPECT_EQ(out.back().X, c.X[last]);

    // At most four points and one gap per pixel column the points pass through.
    const auto gapsIn = std::count_if(c.Y.begin(), c.Y.end(), [](double y) { return std::isnan(y); });
    const auto gapsOut =
        std::count_if(out.begin(), out.end(), [](const TChartPoint& p) { return std::isnan(p.Y); });
    EXPECT_LE(static_cast<long long>(out.size()), 5LL * c.Pixels);
    // A series with gaps keeps gaps (consecutive NULLs make one).
    EXPECT_EQ(gapsOut > 0, gapsIn > 0 && first < last);
}

INSTANTIATE_TEST_SUITE_P(
    Series, Thinning,
    ::testing::Values(TThinCase{"Rising", Ramp(10000), Ramp(10000, 0.5), 100},
                      TThinCase{"Spikes", Ramp(20000), Saw(20000), 300},
                      TThinCase{"FewerPointsThanPixels", Ramp(50), Saw(50), 800},
                      TThinCase{"OnePixel", Ramp(1000), Saw(1000), 1},
                      TThinCase{"Gaps", Ramp(5000), WithGaps(Saw(5000), 97), 200},
                      TThinCase{"LeadingAndTrailingGaps", Ramp(8), {Gap, 1, 5, Gap, Gap, 2, 9, Gap}, 2},
                      TThinCase{"UnevenX", {0, 0.1, 0.2, 5, 5.1, 9.9, 10}, {3, -1, 7, 2, 8, -4, 0}, 3},
                      TThinCase{"OnePoint", {4}, {2}, 100}),
    [](const auto& info) { return info.param.Name; });

TEST(ThinningRange, KeepsOnlyTheNeighboursOutsideTheRangeShown) {
    const std::vector<double> x = Ramp(100);
    const std::vector<double> y = Saw(100);
    const std::vector<TChartPoint> out = ThinToPixels(x, y, 40, 60, 1000);
    ASSERT_FALSE(out.empty());
    // 39 and 61 join the line to the plot's edges; nothing further out.
    EXPECT_EQ(out.front().X, 39);
    EXPECT_EQ(out.back().X, 61);
    EXPECT_EQ(out.size(), 23u);
}

TEST(ThinningGaps, ANullBreaksTheLineInItsPixelColumnBetweenTheRightPoints) {
    // One pixel column of 8 points with a NULL after the lowest point: the
    // lowest is drawn before the break, the highest and last after it.
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y = {5, 1, 4, Gap, 3, 9, 6, 7};
    const std::vector<TChartPoint> out = ThinToPixels(x, y, 0, 7, 1);
    std::vector<double> got;
    for (const TChartPoint& p : out)
        got.push_back(std::isnan(p.Y) ? -1 : p.X);
    EXPECT_EQ(got, (std::vector<double>{0, 1, -1, 5, 7}));
}

// The full range of a series holding infinities (a REAL column with 1e999)
// is infinite: every point then falls into the first pixel column, the
// infinite ones too, and the run keeps its first, lowest, highest and last
// point as any other.
TEST(ThinningRange, InfiniteXValuesFallIntoThePixelColumnsOfTheirRange) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    struct TCase {
        const char* Name;
        std::vector<double> X;
        std::vector<double> Y;
        double XMin;
        double XMax;
        std::vector<double> KeptX;
    };
    const TCase cases[] = {
        {"infinite end", {1, Inf, 2, Inf, 3, Inf, 4}, {5, 6, 5, 6, 5, 6, 5}, 1, Inf, {1, Inf, 4}},
        {"both ends infinite", {-Inf, 1, 2, Inf}, {4, 1, 9, 2}, -Inf, Inf, {-Inf, 1, 2, Inf}},
        {"one infinite point", {Inf, Inf}, {1, 2}, Inf, Inf, {Inf, Inf}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<double> kept;
        for (const TChartPoint& p : ThinToPixels(c.X, c.Y, c.XMin, c.XMax, 100))
            kept.push_back(p.X);
        EXPECT_EQ(kept, c.KeptX);
    }
}

TEST(ThinningRange, AMillionPointsBecomeAFewPerPixel) {
    const int n = 1000000;
    std::vector<double> x = Ramp(n);
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] = i % 97 == 0 ? Gap : (i * 7919LL) % 4000;
    const std::vector<TChartPoint> out = ThinToPixels(x, y, 0, n - 1, 1200);
    // A NULL in every pixel column: four points and a break in each.
    EXPECT_LE(out.size(), 5u * 1200);
    EXPECT_GE(out.size(), 2u * 1200);
}

} // namespace
