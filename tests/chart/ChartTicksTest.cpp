// Round ticks: the step, first tick, count and decimals NiceTicks gives for
// ranges of every size, whole-number axes, and the ranges NiceRange widens.
#include "chart/ChartTicks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Checks the tick and range arithmetic on tables of inputs with hand-picked results. The
// parameterised suite turns each TTickCase row into a test of its own, while the range test loops
// over a local table of TRangeCase. Positions are compared within a billionth of the step, so a
// range of 0.0003 is held to the same relative strictness as one of millions. A row with count 0
// stands for input that gets no ticks.
struct TTickCase {
    const char* name;
    double low, high;
    int maxTicks;
    bool integer;
    double first, step;
    int count, decimals;
};

// googletest finds this through the argument's namespace, so it has to stay beside TTickCase.
// Without it a failing case is printed as raw bytes.
void PrintTo(const TTickCase& c, std::ostream* os) {
    *os << c.name;
}

class NiceTicksTest : public ::testing::TestWithParam<TTickCase> {};

TEST_P(NiceTicksTest, GivesRoundSteps) {
    const TTickCase& c = GetParam();
    const TAxisTicks t = NiceTicks(c.low, c.high, c.maxTicks, c.integer);
    EXPECT_EQ(t.Count, c.count);
    // With no ticks there is nothing more to compare; the first, step and decimals in such rows
    // are fillers.
    if (c.count == 0)
        return;
    EXPECT_NEAR(t.First, c.first, std::abs(c.step) * 1e-9);
    EXPECT_DOUBLE_EQ(t.Step, c.step);
    EXPECT_EQ(t.Decimals, c.decimals);
    // A limit below two counts as two: the row with maxTicks 0 still gets the ticks 0 and 1.
    EXPECT_LE(t.Count, std::max(2, c.maxTicks));
    EXPECT_GE(t.First, c.low - std::abs(c.step) * 1e-9) << "the ticks lie inside the range";
    EXPECT_LE(t.Last(), c.high + std::abs(c.step) * 1e-9);
    // -0.0 compares equal to 0, so the sign bit is needed to tell them apart.
    EXPECT_FALSE(std::signbit(t.First) && t.First == 0) << "no -0 label";
}

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// From 0 to 10 with five ticks allowed, a step of 2 would need six, so 2.5 is expected;
// whole-number axes can't use 2.5 and go on to 5, giving 0, 5, 10. In SpanOverflows both ends are
// finite, but their difference exceeds the largest double. The lambda's names must be unique and
// hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Ranges, NiceTicksTest,
    ::testing::Values(TTickCase{"UnitRange", 0, 1, 6, false, 0, 0.2, 6, 1},
                      TTickCase{"Tens", 0, 100, 6, false, 0, 20, 6, 0},
                      TTickCase{"TwoAndAHalf", 0, 10, 5, false, 0, 2.5, 5, 1},
                      TTickCase{"Fives", 0, 20, 5, false, 0, 5, 5, 0},
                      // The averages of the demo's measurements: 12.351 to 12.541.
                      TTickCase{"NarrowAverages", 12.351, 12.541, 6, false, 12.4, 0.05, 3, 2},
                      TTickCase{"QuarterDecimals", 0, 1, 5, false, 0, 0.25, 5, 2},
                      TTickCase{"NotFromZero", 3.7, 9.1, 6, false, 4, 1, 6, 0},
                      TTickCase{"Negative", -214748357.1, -1203.8, 6, false, -200000000, 50000000, 4, 0},
                      TTickCase{"AcrossZero", -7, 12, 5, false, -5, 5, 4, 0},
                      TTickCase{"Millions", 0, 3500000, 8, false, 0, 500000, 8, 0},
                      TTickCase{"Tiny", 0.00012, 0.00047, 5, false, 0.0002, 0.0001, 3, 4},
                      // Integer ids 1 to 250: whole steps, no decimals.
                      TTickCase{"IntegerIds", 1, 250, 6, true, 50, 50, 5, 0},
                      TTickCase{"IntegerNarrow", 1, 3, 10, true, 1, 1, 3, 0},
                      TTickCase{"IntegerNoHalves", 0, 2, 6, true, 0, 1, 3, 0},
                      TTickCase{"IntegerTwentyFive", 0, 100, 5, true, 0, 25, 5, 0},
                      TTickCase{"IntegerNoTwoAndAHalf", 0, 10, 5, true, 0, 5, 3, 0},
                      TTickCase{"OneValue", 7, 7, 6, false, 7, 1, 1, 0},
                      TTickCase{"OneValueWithDecimals", 12.35, 12.35, 6, false, 12.35, 1, 1, 2},
                      TTickCase{"AtLeastTwoTicksAllowed", 0, 1, 0, false, 0, 1, 2, 0},
                      TTickCase{"Reversed", 5, 1, 6, false, 0, 1, 0, 0},
                      TTickCase{"Infinite", 0, Inf, 6, false, 0, 1, 0, 0},
                      TTickCase{"NotANumber", NaN, 1, 6, false, 0, 1, 0, 0},
                      TTickCase{"SpanOverflows", -1.7e308, 1.7e308, 6, false, 0, 1, 0, 0},
                      TTickCase{"TooNarrowForItsSize", 1e15, 1e15 + 1, 6, false, 0, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TRangeCase {
    const char* name;
    double low, high;
    int maxTicks;
    bool integer;
    double wideLow, wideHigh, step;
};

TEST(NiceRangeTest, WidensToRoundEndsWithoutCrossingZero) {
    // Amounts from 1000 to 24000 at a step of 5000 widen to 0 and 25000. OneValueNotWhole runs
    // from 4.4 to 5.6 by 0.2, which is seven ticks for a maxTicks of 6, so widening may go past
    // that limit.
    const TRangeCase cases[] = {
        {"Averages", 12.351, 12.541, 6, false, 12.35, 12.55, 0.05},
        {"PositiveAmounts", 1000, 24000, 6, false, 0, 25000, 5000},
        {"SmallPositiveStaysAboveZero", 0.3, 9.6, 6, false, 0, 10, 2},
        {"NegativeStaysBelowZero", -96, -3, 6, false, -100, 0, 20},
        {"AlreadyRound", 0, 100, 6, false, 0, 100, 20},
        {"IntegerIds", 1, 250, 6, true, 0, 250, 50},
        {"OneValue", 7, 7, 6, true, 6, 8, 1},
        {"OneValueNotWhole", 5, 5, 6, false, 4.4, 5.6, 0.2},
        {"OneZero", 0, 0, 6, false, -1, 1, 0.5},
    };
    for (const TRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TNiceRange r = NiceRange(c.low, c.high, c.maxTicks, c.integer);
        EXPECT_NEAR(r.Low, c.wideLow, c.step * 1e-9);
        EXPECT_NEAR(r.High, c.wideHigh, c.step * 1e-9);
        EXPECT_DOUBLE_EQ(r.Ticks.Step, c.step);
        EXPECT_NEAR(r.Ticks.First, r.Low, c.step * 1e-9) << "the ends are ticks";
        EXPECT_NEAR(r.Ticks.Last(), r.High, c.step * 1e-9);
        // No tolerance here: an end rounded even slightly inwards would cut off the lowest or
        // highest value.
        EXPECT_LE(r.Low, c.low);
        EXPECT_GE(r.High, c.high);
    }
    // A reversed range comes back with its ends untouched, and the count of 0 is what tells the
    // caller.
    const TNiceRange none = NiceRange(1, 0, 6, false);
    EXPECT_EQ(none.Ticks.Count, 0);
    EXPECT_EQ(none.Low, 1);
    EXPECT_EQ(none.High, 0);
}

} // namespace
