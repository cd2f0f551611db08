/*
 * Checks the value types under the text forms: dates, times and date-times with their day numbers,
 * ordering and infinities, and TValue, which holds one of them or a number, text, bytes or null.
 * Calendar arithmetic is tested against known days and then over the whole range. The TValue tests
 * build a value of one kind and read it as another, expecting either a lossless conversion or an
 * Exception with an exact message. Formatting functions serve mainly to label failures.
 */
#include "platform/dataset/Value.h"

#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(TDate, DayNumbersAtKnownDates) {
    struct Case {
        TDate Date;
        std::int64_t DayNumber;
    };
    // Day 1 is January 1 of year 1, so that year ends at day 365. The table has both sides of
    // leap-day borders: 1900 goes from February 28 to March 1 in one step, while 2000 has February
    // 29 in between. October 4 and 15 of 1582 are eleven days apart, as plain counting gives.
    const Case cases[] = {
        {{1, 1, 1}, 1},           {{1, 1, 2}, 2},
        {{1, 12, 31}, 365},       {{2, 1, 1}, 366},
        {{1582, 10, 4}, 577725}, // proleptic: no days skipped at the Julian/Gregorian change
        {{1582, 10, 15}, 577736}, {{1899, 12, 30}, 693594},
        {{1900, 2, 28}, 693654},  {{1900, 3, 1}, 693655}, // 1900 is no leap year
        {{1970, 1, 1}, 719163},   {{2000, 2, 29}, 730179},
        {{2000, 3, 1}, 730180},   {{9999, 12, 31}, 3652059},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatDate(c.Date));
        EXPECT_TRUE(c.Date.IsValid());
        EXPECT_EQ(c.Date.DayNumber(), c.DayNumber);
        // The inverse is checked at the same dates, so an error shared by both directions cannot
        // cancel out against the fixed number.
        EXPECT_EQ(TDate::FromDayNumber(c.DayNumber), c.Date);
    }
}

TEST(TDate, EveryDayOfTheRangeRoundTripsInOrder) {
    // Day 1 is checked first because each later day is judged only by its predecessor.
    TDate previous = TDate::FromDayNumber(1);
    ASSERT_EQ(previous, (TDate{1, 1, 1}));
    for (std::int64_t n = 2; n <= 3652059; ++n) {
        const TDate d = TDate::FromDayNumber(n);
        // ASSERT instead of EXPECT: the loop runs over three and a half million days, and one
        // early mistake would otherwise be reported for each day after it.
        ASSERT_TRUE(d.IsValid()) << n;
        ASSERT_EQ(d.DayNumber(), n);
        // The next day of `previous`, worked out by hand.
        const bool sameMonth =
            d.Year == previous.Year && d.Month == previous.Month && d.Day == previous.Day + 1;
        // This alone would accept a month that ends too early, such as February 28 followed by
        // March 1 in a leap year. IsValid rules out months that are too long, and the final check
        // on the last day exposes any day left out, since the dates would then run past
        // 9999-12-31.
        const bool nextMonth =
            d.Day == 1 && ((d.Year == previous.Year && d.Month == previous.Month + 1) ||
                           (d.Year == previous.Year + 1 && d.Month == 1 && previous.Month == 12));
        ASSERT_TRUE(sameMonth || nextMonth) << FormatDate(previous) << " then " << FormatDate(d);
        previous = d;
    }
    EXPECT_EQ(previous, (TDate{9999, 12, 31}));
}

TEST(TDate, ValidityFollowsTheCalendar) {
    // 2000 is a leap year because it divides by 400, while 1900 divides only by 100. The valid
    // years run from 1 to 9999, with neither a year 0 nor a fifth digit.
    EXPECT_TRUE((TDate{2000, 2, 29}.IsValid()));
    EXPECT_TRUE((TDate{2024, 2, 29}.IsValid()));
    EXPECT_FALSE((TDate{2023, 2, 29}.IsValid()));
    EXPECT_FALSE((TDate{1900, 2, 29}.IsValid()));
    EXPECT_FALSE((TDate{2023, 4, 31}.IsValid()));
    EXPECT_FALSE((TDate{2023, 0, 1}.IsValid()));
    EXPECT_FALSE((TDate{2023, 13, 1}.IsValid()));
    EXPECT_FALSE((TDate{0, 1, 1}.IsValid()));
    EXPECT_FALSE((TDate{10000, 1, 1}.IsValid()));
}

TEST(TTime, MicrosecondsOfDayRoundTrip) {
    const TTime times[] = {
        {0, 0, 0, 0}, {0, 0, 0, 1}, {12, 34, 56, 789000}, {15, 13, 11, 793280}, {23, 59, 59, 999999}};
    for (const TTime& t : times) {
        EXPECT_TRUE(t.IsValid());
        EXPECT_EQ(TTime::FromUsecOfDay(t.UsecOfDay()), t);
    }
    // The last microsecond of the day is 24 * 3600 * 1000000 - 1, far beyond 32 bits, so the count
    // needs a 64-bit type.
    EXPECT_EQ((TTime{23, 59, 59, 999999}.UsecOfDay()), 86'399'999'999);
    // Modulo a day, either way.
    EXPECT_EQ(TTime::FromUsecOfDay(86'400'000'000), (TTime{}));
    EXPECT_EQ(TTime::FromUsecOfDay(86'400'000'001), (TTime{0, 0, 0, 1}));
    // The remainder operator in C++ gives -1 for -1, so the wrap has to be corrected upwards to
    // land on the end of the day before.
    EXPECT_EQ(TTime::FromUsecOfDay(-1), (TTime{23, 59, 59, 999999}));
    EXPECT_FALSE((TTime{24, 0, 0, 0}.IsValid()));
    EXPECT_FALSE((TTime{0, 0, 0, 1000000}.IsValid()));
    EXPECT_FALSE((TTime{0, 0, 0, -1}.IsValid()));
    EXPECT_FALSE((TTime{0, -1, 0, 0}.IsValid()));
}

TEST(TDate, InfinitiesAreNoCalendarDatesAndHaveNoDayNumber) {
    // An infinite date is a value of its own that fails IsValid, so code that needs a calendar
    // date must test for both. A date-time counts as infinite by its date part alone.
    for (const TDate& d : {TDate::Infinity(), TDate::MinusInfinity()}) {
        SCOPED_TRACE(FormatDate(d));
        EXPECT_TRUE(d.IsInfinite());
        EXPECT_FALSE(d.IsValid());
        // Throwing keeps an infinite date out of day arithmetic, where a made-up number would pass
        // for a real day.
        EXPECT_THROW((void)d.DayNumber(), Exception);
        EXPECT_TRUE((TDateTime{d, {}}.IsInfinite()));
    }
    EXPECT_NE(TDate::Infinity(), TDate::MinusInfinity());
    EXPECT_NE(TDate::Infinity(), (TDate{1, 1, 1}));
    EXPECT_FALSE((TDate{9999, 12, 31}.IsInfinite()));
}

TEST(TDateTime, EqualityComparesEveryPart) {
    // The same clock reading without and with an offset. The flag takes part in equality, so the
    // two differ although both hold 0 as offset seconds.
    const TDateTime plain{{2024, 3, 30}, {1, 30, 0, 0}};
    const TDateTime utc{{2024, 3, 30}, {1, 30, 0, 0}, true, 0};
    EXPECT_NE(plain, utc); // +00 is an offset; no offset is none
    EXPECT_EQ(utc, (TDateTime{{2024, 3, 30}, {1, 30, 0, 0}, true, 0}));
    EXPECT_NE(utc, (TDateTime{{2024, 3, 30}, {1, 30, 0, 0}, true, 3600}));
    EXPECT_NE(plain, (TDateTime{{2024, 3, 30}, {1, 30, 0, 1}}));
    EXPECT_NE(TValue::FromDateTime(plain), TValue::FromDateTime(utc));
}

TEST(TDateTime, OrderPutsMinusInfinityFirstAndInfinityLast) {
    // Each strictly before the next.
    const TDateTime ordered[] = {
        TDateTime::MinusInfinity(),
        {{1, 1, 1}, {}},
        {{1999, 12, 31}, {23, 59, 59, 999999}},
        {{2000, 1, 1}, {0, 0, 0, 0}},
        {{2000, 1, 1}, {0, 0, 0, 1}},
        {{2000, 1, 1}, {0, 0, 0, 1}, true, -3600}, // no offset before an offset
        {{2000, 1, 1}, {0, 0, 0, 1}, true, 0},
        {{2000, 1, 1}, {0, 0, 1, 0}},
        {{9999, 12, 31}, {23, 59, 59, 999999}, true, 50400},
        TDateTime::Infinity(),
    };
    const std::size_t n = std::size(ordered);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(FormatDateTime(ordered[i]) + " against " + FormatDateTime(ordered[j]));
            // All pairs are compared, including each value with itself and both directions. That
            // covers what sorting needs: nothing is less than itself, and no two values are each
            // less than the other.
            EXPECT_EQ(ordered[i] < ordered[j], i < j);
            // Equality must agree with the order: two values of which neither is less have to be
            // equal.
            EXPECT_EQ(ordered[i] == ordered[j], i == j);
        }
    // Dates alone the same way; sorting a shuffled list gives the order back.
    std::vector<TDate> dates = {
        {2024, 1, 2}, TDate::Infinity(), {1, 1, 1}, TDate::MinusInfinity(), {9999, 12, 31}};
    std::sort(dates.begin(), dates.end());
    EXPECT_EQ(dates,
              (std::vector<TDate>{
                  TDate::MinusInfinity(), {1, 1, 1}, {2024, 1, 2}, {9999, 12, 31}, TDate::Infinity()}));
}

TEST(TValue, TextFormsOfEachKind) {
    // Null and empty text look the same as text, so callers that must tell them apart have to ask
    // IsNull.
    EXPECT_EQ(TValue::Null().ToText(), "");
    EXPECT_EQ(TValue::FromBool(true).ToText(), "True");
    EXPECT_EQ(TValue::FromBool(false).ToText(), "False");
    EXPECT_EQ(TValue::FromInt(-9).ToText(), "-9");
    EXPECT_EQ(TValue::FromFloat(0.1).ToText(), "0.1");
    EXPECT_EQ(TValue::FromDecimal("-12.50").ToText(), "-12.50");
    EXPECT_EQ(TValue::FromText("x y").ToText(), "x y");
    EXPECT_EQ(TValue::FromDate({2001, 2, 3}).ToText(), "2001-02-03");
    EXPECT_EQ(TValue::FromTime({4, 5, 6, 7000}).ToText(), "04:05:06.007");
    EXPECT_EQ(TValue::FromTime({15, 13, 11, 793280}).ToText(), "15:13:11.79328");
    EXPECT_EQ(TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 123456}, true, 0}).ToText(),
              "2024-03-30 01:30:00.123456+00");
    EXPECT_EQ(TValue::FromDate(TDate::MinusInfinity()).ToText(), "-infinity");
    EXPECT_EQ(TValue::FromDateTime(TDateTime::Infinity()).ToText(), "infinity");
    EXPECT_EQ(TValue::FromDateTime({{2001, 2, 3}, {4, 5, 6, 0}}).ToText(), "2001-02-03 04:05:06");
    // The length is passed because a string built from the bare literal would stop at the NUL. All
    // three bytes must come back.
    EXPECT_EQ(TValue::FromBytes(std::string("a\0b", 3)).ToText(), std::string("a\0b", 3));
}

TEST(TValue, KindsAreDistinct) {
    // Equality looks at the kind before the content, so 1 and 1.0 differ as values. Code comparing
    // values of mixed kinds has to convert them first.
    EXPECT_NE(TValue::FromText("ab"), TValue::FromBytes("ab"));
    EXPECT_NE(TValue::FromInt(1), TValue::FromFloat(1.0));
    EXPECT_NE(TValue::FromText(""), TValue::Null());
    EXPECT_EQ(TValue::FromBytes("ab").GetKind(), TValue::Kind::Bytes);
    EXPECT_TRUE(TValue().IsNull());
}

TEST(TValue, TypedReadsConvertWhereNatural) {
    // Reading as an integer works for each kind that holds a whole number, including decimals with
    // zero places and text with blanks around it. A boolean counts as 1 when true.
    EXPECT_EQ(TValue::FromFloat(3.0).AsInt(), 3);
    EXPECT_EQ(TValue::FromDecimal("12.00").AsInt(), 12);
    EXPECT_EQ(TValue::FromDecimal("-7").AsInt(), -7);
    EXPECT_EQ(TValue::FromText(" 42 ").AsInt(), 42);
    EXPECT_EQ(TValue::FromBool(true).AsInt(), 1);
    EXPECT_EQ(TValue::FromInt(2).AsFloat(), 2.0);
    EXPECT_EQ(TValue::FromDecimal("-12.5").AsFloat(), -12.5);
    EXPECT_EQ(TValue::FromText("1e2").AsFloat(), 100.0);
    // A nonzero integer reads as true, which is wider than for text, where ParseBoolean takes only
    // the digits 0 and 1.
    EXPECT_TRUE(TValue::FromInt(5).AsBool());
    EXPECT_FALSE(TValue::FromText("False").AsBool());
    EXPECT_EQ(TValue::FromDateTime({{2020, 1, 2}, {3, 4, 5, 0}}).AsDate(), (TDate{2020, 1, 2}));
    EXPECT_EQ(TValue::FromDateTime({{2020, 1, 2}, {3, 4, 5, 0}}).AsTime(), (TTime{3, 4, 5, 0}));
    EXPECT_EQ(TValue::FromDate({2020, 1, 2}).AsDateTime(), (TDateTime{{2020, 1, 2}, {}}));
    EXPECT_EQ(TValue::FromText("2020-01-02 03:04").AsDateTime(), (TDateTime{{2020, 1, 2}, {3, 4, 0, 0}}));
    EXPECT_EQ(TValue::FromText("03:04").AsTime(), (TTime{3, 4, 0, 0}));
    // The date is taken as written, and the time and the offset are dropped. Infinities survive
    // the step between date and date-time in both directions.
    EXPECT_EQ(TValue::FromDateTime({{2020, 1, 2}, {3, 4, 5, 6}, true, 3600}).AsDate(), (TDate{2020, 1, 2}));
    EXPECT_EQ(TValue::FromDateTime(TDateTime::Infinity()).AsDate(), TDate::Infinity());
    EXPECT_EQ(TValue::FromDate(TDate::MinusInfinity()).AsDateTime(), TDateTime::MinusInfinity());
    EXPECT_EQ(TValue::FromText("-infinity").AsDate(), TDate::MinusInfinity());
    EXPECT_EQ(TValue::FromText("2020-01-02 03:04:05.000006-04").AsDateTime(),
              (TDateTime{{2020, 1, 2}, {3, 4, 5, 6}, true, -14400}));
}

TEST(TValue, TypedReadsRefuseWithAClearMessage) {
    struct Case {
        const char* Name;
        // Each row calls a different typed read, so it is stored as a function and runs only
        // inside the try block below.
        std::function<void()> Read;
        const char* Message;
    };
    // Null is named without quotes, so it cannot be mistaken for a text that says NULL. 1e19 is
    // above the 64-bit limit of about 9.22e18 and has to be caught before the cast, since
    // converting a double out of range is undefined. A float is not read as a boolean even when it
    // is exactly 1, unlike an integer.
    const Case cases[] = {
        {"text", [] { (void)TValue::FromText("abc").AsInt(); }, "Cannot convert 'abc' to Integer"},
        {"fraction", [] { (void)TValue::FromFloat(2.5).AsInt(); }, "Cannot convert '2.5' to Integer"},
        {"decimal fraction", [] { (void)TValue::FromDecimal("2.50").AsInt(); },
         "Cannot convert '2.50' to Integer"},
        {"too big", [] { (void)TValue::FromFloat(1e19).AsInt(); },
         "Cannot convert '10000000000000000000' to Integer"},
        {"null int", [] { (void)TValue::Null().AsInt(); }, "Cannot convert NULL to Integer"},
        {"null float", [] { (void)TValue::Null().AsFloat(); }, "Cannot convert NULL to Float"},
        {"null bool", [] { (void)TValue::Null().AsBool(); }, "Cannot convert NULL to Boolean"},
        {"date as float",
         [] {
             (void)TValue::FromDate({2020, 1, 1}).AsFloat();
         },
         "Cannot convert '2020-01-01' to Float"},
        {"bad date text", [] { (void)TValue::FromText("2023-02-29").AsDate(); },
         "Cannot convert '2023-02-29' to Date"},
        {"time as datetime",
         [] {
             (void)TValue::FromTime({1, 0, 0, 0}).AsDateTime();
         },
         "Cannot convert '01:00:00' to DateTime"},
        {"float as bool", [] { (void)TValue::FromFloat(1.0).AsBool(); }, "Cannot convert '1' to Boolean"},
        // An infinite date-time has no time of day; it does not read as midnight.
        {"infinity as time", [] { (void)TValue::FromDateTime(TDateTime::Infinity()).AsTime(); },
         "Cannot convert 'infinity' to Time"},
        {"infinity text as time", [] { (void)TValue::FromText("-infinity").AsTime(); },
         "Cannot convert '-infinity' to Time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            // Has to throw, or the row is recorded as a failure. The message names the target
            // type, which shows that the right read refused.
            c.Read();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

} // namespace
