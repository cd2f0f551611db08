/*
 * Pins the text forms of field values in both directions: how numbers, dates and times are
 * written, which texts are read back, and what is refused. The Format tests mostly run a table and
 * feed the written text to the matching Parse function, so the two sides hold each other in place.
 * The Parse tests expect an empty optional for bad text, while ValueFromText and CoerceValue are
 * expected to throw an Exception whose message is compared word for word. The tests are
 * independent, except that the locale test changes process-wide state and has to put it back.
 */
#include "platform/dataset/TextForms.h"

#include "platform/core/Exception.h"

#include <bit>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using enum TFieldType;

// ---- Formatting ----

TEST(FormatFloat, WritesTheShortestTextThatReadsBack) {
    // The expected text is exact, so a row fails both when digits are lost and when more are
    // written than reading back needs.
    struct Case {
        double Value;
        const char* Text;
    };
    // A double holds about 17 significant digits, so 123456789012345678.0 is already rounded when
    // compiled. Its shortest digits are 12345678901234568, and plain notation pads them with one
    // zero to 123456789012345680. Minus zero keeps its sign, and the exponent outside the plain
    // range has at least two digits, as in 9.9e-08.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.0, "123456789"},
        {0.001, "0.001"},
        {100.25, "100.25"},
        // Plain notation from 1e-7 up to 1e21, the exponent form outside.
        {1000000.0, "1000000"},
        {0.5, "0.5"},
        {-1234567.0, "-1234567"},
        {1e20, "100000000000000000000"},
        {123456789012345678.0, "123456789012345680"},
        {1.5e-7, "0.00000015"},
        {1e-7, "0.0000001"},
        {-2.5e-7, "-0.00000025"},
        {9.9e-8, "9.9e-08"},
        {1e21, "1e+21"},
        {-1.5e22, "-1.5e+22"},
        {1e-300, "1e-300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FormatFloat(c.Value), c.Text);
    }
}

TEST(FormatFloat, RoundTripsAwkwardValues) {
    // Values where one digit too few changes the number: 0.1 + 0.2 needs 0.30000000000000004 to
    // stay apart from 0.3. The limits cover the largest, the smallest normal and the smallest
    // subnormal double. 9007199254740993.0 is 2^53 + 1, which no double holds, so what is written
    // here is its rounded neighbour.
    const double values[] = {
        0.1 + 0.2,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::epsilon(),
        9007199254740993.0,
        -123.456e-300,
        2.0 / 3.0 * 1e15,
    };
    for (double v : values) {
        const std::string text = FormatFloat(v);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find(','), std::string::npos);
        // The text has to be readable by our own parser, in both plain and exponent notation. The
        // ASSERT below stops before an empty optional is dereferenced.
        auto back = ParseFloat(text);
        ASSERT_TRUE(back.has_value());
        // Exact equality is meant here, with no tolerance: a text that reads back one bit off has
        // failed.
        EXPECT_EQ(*back, v);
    }
}

TEST(FormatFloat, IgnoresTheUserLocale) {
    const char* locales[] = {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    // The name has to be copied into a string, because later setlocale calls may overwrite the
    // storage behind the returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    bool commaLocale = false;
    // Which of these locales exist depends on the machine. setlocale returns null for one that is
    // not installed and leaves the current locale alone, so that name is passed over.
    for (const char* name : locales) {
        if (!std::setlocale(LC_ALL, name))
            continue;
        // Remembers whether at least one locale really used a comma. Without one, the checks below
        // would pass even for code that follows the locale.
        commaLocale = commaLocale || std::localeconv()->decimal_point[0] == ',';
        EXPECT_EQ(FormatFloat(1.5), "1.5") << name;
        EXPECT_EQ(ParseFloat("1.5"), 1.5) << name;
        // Under a comma locale a parser that follows the locale would take this text as one and a
        // half. It must stay refused, so that stored text means the same on every machine.
        EXPECT_EQ(ParseFloat("1,5"), std::nullopt) << name;
    }
    // Must come before the skip below, since GTEST_SKIP returns from the test and would leave the
    // last locale set for the tests that follow in this process.
    std::setlocale(LC_ALL, saved.c_str());
    // Reports a skip instead of a pass when the decisive case could not be tried.
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
}

// The fourth part of a time counts microseconds: 1000 is one millisecond and gives .001, 120000
// gives .120 with its trailing zero. A zero fraction is left out together with its point. Years
// are padded to four digits, so year 1 becomes 0001.
TEST(FormatDateTime, UsesFixedWidthsAndMillisecondsOnlyWhenPresent) {
    EXPECT_EQ(FormatDate({1, 1, 1}), "0001-01-01");
    EXPECT_EQ(FormatDate({2024, 2, 29}), "2024-02-29");
    EXPECT_EQ(FormatDate({9999, 12, 31}), "9999-12-31");
    EXPECT_EQ(FormatTime({0, 0, 0, 0}), "00:00:00");
    EXPECT_EQ(FormatTime({9, 5, 7, 0}), "09:05:07");
    EXPECT_EQ(FormatTime({23, 59, 59, 1000}), "23:59:59.001");
    EXPECT_EQ(FormatTime({12, 0, 0, 120000}), "12:00:00.120");
    EXPECT_EQ(FormatDateTime({{2000, 1, 2}, {3, 4, 5, 0}}), "2000-01-02 03:04:05");
    EXPECT_EQ(FormatDateTime({{2000, 1, 2}, {3, 4, 5, 678000}}), "2000-01-02 03:04:05.678");
}

TEST(FormatTime, WritesMicrosecondsWithoutTrailingZerosUnlessWholeMilliseconds) {
    struct Case {
        int Usec;
        const char* Text;
    };
    // Two rules meet here. Whole milliseconds take exactly three digits, so 790000 gives .790.
    // Anything finer is written with six digits and then loses its trailing zeros, so 793280 gives
    // .79328 and 100100 gives .1001, while 10 keeps its leading zeros as .00001.
    const Case cases[] = {
        {1000, "15:13:11.001"},      {790000, "15:13:11.790"},  {999000, "15:13:11.999"},
        {793280, "15:13:11.79328"},  {1, "15:13:11.000001"},    {10, "15:13:11.00001"},
        {123456, "15:13:11.123456"}, {100100, "15:13:11.1001"}, {999999, "15:13:11.999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FormatTime({15, 13, 11, c.Usec}), c.Text);
        EXPECT_EQ(FormatDateTime({{2024, 3, 30}, {15, 13, 11, c.Usec}}), std::string("2024-03-30 ") + c.Text);
        // Reading has to scale by the number of digits present: .79328 is 793280 microseconds, not
        // 79328.
        EXPECT_EQ(ParseTime(c.Text), (TTime{15, 13, 11, c.Usec}));
    }
}

TEST(FormatDateTime, AppendsTheOffsetAsPostgresWritesIt) {
    struct Case {
        int OffsetSeconds;
        const char* Offset;
    };
    // Minutes appear only when they or the seconds are not zero, seconds only when they are not
    // zero. The sign is written once for the whole offset and cannot be taken from the hours: -15
    // seconds has zero hours and still must give -00:00:15. Half-hour zones west of zero count
    // away from zero, so -34200 is -09:30 and not -10:30.
    const Case cases[] = {
        {0, "+00"},
        {-4 * 3600, "-04"},
        {5 * 3600 + 30 * 60, "+05:30"},
        {-(9 * 3600 + 30 * 60), "-09:30"},
        {5 * 3600 + 30 * 60 + 15, "+05:30:15"},
        {-15, "-00:00:15"},
        {14 * 3600, "+14"},
        {23 * 3600 + 59 * 60 + 59, "+23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Offset);
        // The third member says that an offset is present at all. It is true even for the row with
        // 0, which is why that row ends in +00 instead of having no offset.
        TDateTime dt{{2024, 3, 30}, {1, 30, 0, 123456}, true, c.OffsetSeconds};
        const std::string text = std::string("2024-03-30 01:30:00.123456") + c.Offset;
        EXPECT_EQ(FormatDateTime(dt), text);
        // Compares the whole date-time, so the presence of the offset and its seconds must survive
        // the round trip too.
        EXPECT_EQ(ParseDateTime(text), dt);
    }
}

// Infinite dates have no year, month or day to print, so both the date and the date-time writers
// have to test for them before formatting the parts.
TEST(FormatDateTime, WritesInfinityForTheInfiniteDates) {
    EXPECT_EQ(FormatDate(TDate::Infinity()), "infinity");
    EXPECT_EQ(FormatDate(TDate::MinusInfinity()), "-infinity");
    EXPECT_EQ(FormatDateTime(TDateTime::Infinity()), "infinity");
    EXPECT_EQ(FormatDateTime(TDateTime::MinusInfinity()), "-infinity");
    // Time and offset of an infinite date-time are not written.
    EXPECT_EQ(FormatDateTime({TDate::Infinity(), {10, 0, 0, 5}, true, 3600}), "infinity");
}

TEST(FormatDateTime, FitsTheBufferWhateverThePartsHold) {
    // Parts out of every range still fit TemporalTextSize (with room for NUL).
    const int extremes[] = {INT_MIN, -1, 0, INT_MAX};
    // Two values spread over all the parts give sixteen combinations, with neighbouring parts
    // mostly different. INT_MIN is the longest int in decimal, eleven characters with its sign, so
    // it strains the buffer most.
    for (int a : extremes)
        for (int b : extremes) {
            const TDateTime dt{{a, b, a}, {b, a, b, a}, true, b};
            char buffer[TemporalTextSize];
            // The function returns the position just past the last character written. The length
            // comes from that pointer, and the test does not look for a closing NUL.
            char* end = FormatDateTimeTo(buffer, dt);
            // Strictly less, because one byte must stay free. This runs after the write, so it
            // shows a size that is too small but does not prevent the overrun.
            EXPECT_LT(static_cast<std::size_t>(end - buffer), TemporalTextSize);
            EXPECT_EQ(std::string(buffer, end), FormatDateTime(dt));
        }
}

// ---- Parsing ----

TEST(ParseInteger, AcceptsDecimalWithSignAndBlanks) {
    struct Case {
        const char* Text;
        std::optional<std::int64_t> Value;
    };
    // Both ends of the 64-bit range are read, and one step beyond either end gives no value
    // instead of a wrapped one. std::from_chars takes a leading minus but no plus, so a plus needs
    // handling of its own, and +-1 checks that removing it does not let a second sign through.
    // Blanks are allowed around the number but not inside it, and leading zeros do not mean octal.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"  7\t", 7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        // Compares optionals, so a refused text and a text that reads as zero are never confused.
        EXPECT_EQ(ParseInteger(c.Text), c.Value);
    }
}

TEST(ParseFloat, AcceptsPointAndExponentOnly) {
    struct Case {
        const char* Text;
        std::optional<double> Value;
    };
    // A comma is refused whatever the locale, and so is hexadecimal notation. 1e999 is beyond the
    // largest double and gives no value, not infinity. Digits before the point may be missing, as
    // in .5, and blanks around the number are trimmed.
    const Case cases[] = {
        {"1.5", 1.5},
        {"-1.5", -1.5},
        {"+2", 2.0},
        {" 3.25 ", 3.25},
        {"1e3", 1000.0},
        {"1.5E-2", 0.015},
        {".5", 0.5},
        {"-0", -0.0},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.5x", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        EXPECT_EQ(ParseFloat(c.Text), c.Value);
    }
    // The table cannot check the sign of zero, since -0.0 == 0.0 holds, so the sign bit is looked
    // at separately.
    EXPECT_TRUE(std::signbit(*ParseFloat("-0")));
}

// Plain decimals of up to 15 digits take a shorter road than the general
// parse; the double must be the same to the last bit, for digits that end
// halfway between two doubles and for every place of the point.
TEST(ParseFloat, PlainDecimalsReadAsTheGeneralParseReadsThem) {
    // Fixed texts for the hard places. 9007199254740993 lies exactly between two doubles and must
    // round to the even one, 9007199254740992. 4503599627370497.5 is halfway as well and becomes
    // 4503599627370498. Others have a bare point at the end, many leading zeros, or exactly 15
    // digits.
    std::vector<std::string> texts = {"0.1",
                                      "0.3",
                                      "2.675",
                                      "1.005",
                                      "999999999999999",
                                      "0.000000000000001",
                                      "123456789012345.",
                                      "9007199254740993",
                                      "4503599627370497.5",
                                      "0.5",
                                      "00000000000012.5",
                                      "1.7976931348623157",
                                      "8.98846567431158e307"};
    // A fixed start value makes every run try the same texts, so a failure can be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps modulo 2^64 by definition, which is what this generator relies
        // on. With a signed type the overflow would be undefined.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The count comes from the top five bits, since the low bits of such a generator repeat in
        // short cycles. Going up to 16 digits puts texts on both sides of the 15-digit limit, so
        // the short road and the general one are both tried.
        const int count = 1 + static_cast<int>((state >> 59) % 16); // 1..16 digits
        std::string digits = std::to_string(state >> 1).substr(0, static_cast<std::size_t>(count));
        // The point may stand at either end as well as between digits: for 123, position 0 gives
        // .123 and position 3 gives 123. with nothing after the point.
        const auto point = static_cast<std::size_t>((state >> 20) % static_cast<std::uint64_t>(count + 1));
        texts.push_back(digits.substr(0, point) + "." + digits.substr(point));
        texts.push_back(digits);
    }
    for (const std::string& text : texts) {
        // Each text is tried with both signs, because the sign has to be applied after or around
        // the digits without changing how they round.
        for (const std::string& signed_ : {text, "-" + text}) {
            double expected = 0;
            // std::from_chars is the yardstick: it rounds correctly to the nearest double. Texts
            // it does not read to the very end have no expected value and are left out.
            const auto r = std::from_chars(signed_.data(), signed_.data() + signed_.size(), expected);
            if (r.ec != std::errc() || r.ptr != signed_.data() + signed_.size())
                continue; // "." alone
            const std::optional<double> got = ParseFloat(signed_);
            ASSERT_TRUE(got.has_value()) << signed_;
            // Bit patterns are compared because == on doubles would accept 0.0 for -0.0. A
            // difference of one unit in the last place fails here as well.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(expected)) << signed_;
        }
    }
}

// A decimal is kept as text and not as a double, so its digits are not limited to what a double
// can hold. Only the spelling is made uniform, so that equal spellings can be compared as strings.
// The number of decimal places counts as part of the value and is kept.
TEST(ParseDecimal, GivesTheCanonicalText) {
    struct Case {
        const char* Text;
        std::optional<std::string> Canonical;
    };
    // An exponent moves the point through the digits: 1.50e1 moves it one place right and gives
    // 15.0, with the last zero kept, and 25E-3 gives 0.025. Minus zero loses its sign but not its
    // places, so -0.000 becomes 0.000. 1e99999 is well formed but refused, since written out it
    // would be a 1 followed by 99999 zeros.
    const Case cases[] = {
        {"12.50", "12.50"}, // trailing zeros stay
        {"-12.50", "-12.50"},
        {"+3", "3"},         // no leading '+'
        {"0003.10", "3.10"}, // no leading zeros
        {"-0", "0"},         // no negative zero
        {"-0.000", "0.000"},
        {"0", "0"},
        {".5", "0.5"},
        {"5.", "5"},
        {" 1.25 ", "1.25"},
        {"1.5e3", "1500"}, // exponents are written out
        {"25E-3", "0.025"},
        {"1.50e1", "15.0"},
        {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e 2", std::nullopt},
        {"--1", std::nullopt},
        {"1e99999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        EXPECT_EQ(ParseDecimal(c.Text), c.Canonical);
    }
}

TEST(ParseDate, AcceptsValidCalendarDatesOnly) {
    struct Case {
        const char* Text;
        std::optional<TDate> Date;
    };
    // The year needs four digits, while month and day may have one or two, so 2000-2-3 is read but
    // 23-01-01 and 2023-01-011 are not. February 29 depends on the full leap year rule: 1900
    // divides by 100 but not by 400 and has none. The infinities are read in any letter case with
    // an optional minus, but a plus is refused.
    const Case cases[] = {
        {"2024-02-29", TDate{2024, 2, 29}},
        {"0001-01-01", TDate{1, 1, 1}},
        {"9999-12-31", TDate{9999, 12, 31}},
        {"2000-2-3", TDate{2000, 2, 3}},
        {" 1999-12-31 ", TDate{1999, 12, 31}},
        {"2023-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"2023-04-31", std::nullopt},
        {"2023-13-01", std::nullopt},
        {"2023-00-10", std::nullopt},
        {"2023-01-00", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"23-01-01", std::nullopt},
        {"2023/01/01", std::nullopt},
        {"2023-01-01 10:00", std::nullopt},
        {"2023-01-011", std::nullopt},
        {"", std::nullopt},
        {"infinity", TDate::Infinity()},
        {"-infinity", TDate::MinusInfinity()},
        {" Infinity ", TDate::Infinity()},
        {"-INFINITY", TDate::MinusInfinity()},
        {"+infinity", std::nullopt},
        {"infinit", std::nullopt},
        {"infinityx", std::nullopt},
        {"--infinity", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        EXPECT_EQ(ParseDate(c.Text), c.Date);
    }
}

TEST(ParseTime, AcceptsOptionalSecondsAndFraction) {
    struct Case {
        const char* Text;
        std::optional<TTime> Time;
    };
    // Fraction digits count from the left: .5 is 500000 microseconds and .05 is 50000. Hours may
    // have one digit, minutes need two, and a fraction is allowed only after seconds. The day ends
    // at 23:59:59.999999, so neither 24:00 nor a leap second 60 is taken.
    const Case cases[] = {
        {"10:30", TTime{10, 30, 0, 0}},
        {"9:05", TTime{9, 5, 0, 0}},
        {"23:59:59", TTime{23, 59, 59, 0}},
        {"00:00:00.5", TTime{0, 0, 0, 500000}},
        {"00:00:00.05", TTime{0, 0, 0, 50000}},
        {"12:00:00.123", TTime{12, 0, 0, 123000}},
        {"12:00:00.123999", TTime{12, 0, 0, 123999}},
        {"12:00:00.000001", TTime{12, 0, 0, 1}},
        {"23:59:59.999999", TTime{23, 59, 59, 999999}},
        {"12:00:00.1234567", std::nullopt}, // finer than microseconds: refused, never rounded or cut
        {"23:59:59.9999995", std::nullopt},
        {"12:00:00+02", std::nullopt}, // a time alone has no offset
        {"12:00:00Z", std::nullopt},
        {"12:00.5", std::nullopt},
        {"infinity", std::nullopt},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12", std::nullopt},
        {"12:0", std::nullopt},
        {"12:00:00.", std::nullopt},
        {"12:00:00x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        EXPECT_EQ(ParseTime(c.Text), c.Time);
    }
}

TEST(ParseDateTime, TakesADateWithAnOptionalTime) {
    // A date alone means midnight, the value of an empty time. The extra parentheses around the
    // braces are needed because the preprocessor would otherwise split the macro arguments at the
    // commas inside them.
    EXPECT_EQ(ParseDateTime("2020-05-06"), (TDateTime{{2020, 5, 6}, {}}));
    EXPECT_EQ(ParseDateTime("2020-05-06 07:08:09"), (TDateTime{{2020, 5, 6}, {7, 8, 9, 0}}));
    EXPECT_EQ(ParseDateTime("2020-05-06T07:08:09.010"), (TDateTime{{2020, 5, 6}, {7, 8, 9, 10000}}));
    EXPECT_EQ(ParseDateTime("2020-05-06 "), (TDateTime{{2020, 5, 6}, {}})); // outer blanks are trimmed
    // Only a blank or a T may separate date and time. Each half must then hold by itself: a good
    // date does not rescue hour 25, and a good time does not rescue February 29 of 2023.
    EXPECT_EQ(ParseDateTime("2020-05-06X07:08"), std::nullopt);
    EXPECT_EQ(ParseDateTime("2020-05-06 25:00"), std::nullopt);
    EXPECT_EQ(ParseDateTime("2023-02-29 10:00"), std::nullopt);
    EXPECT_EQ(ParseDateTime("07:08:09"), std::nullopt);
}

TEST(ParseDateTime, KeepsTheOffsetAsWrittenAndTheInfinities) {
    struct Case {
        const char* Text;
        std::optional<TDateTime> Value;
    };
    const TDate day{2024, 3, 30};
    const TTime at{1, 30, 0, 0};
    // The offset is held in seconds and its sign covers every part: -05:30:15 is -(5 * 3600 + 30 *
    // 60 + 15) = -19815. The colon may be left out, and Z in either case equals +00. Hours need
    // two digits and end at 23, minutes end at 59, and no blank may stand before the sign. Without
    // an offset the flag stays false, which makes the value differ from one with +00.
    const Case cases[] = {
        {"2024-03-30 01:30:00+00", TDateTime{day, at, true, 0}},
        {"2024-03-30 01:30:00-04", TDateTime{day, at, true, -4 * 3600}},
        {"2024-03-30 01:30:00+05:30", TDateTime{day, at, true, 19800}},
        {"2024-03-30 01:30:00+0530", TDateTime{day, at, true, 19800}},
        {"2024-03-30 01:30:00-05:30:15", TDateTime{day, at, true, -19815}},
        {"2024-03-30T01:30:00Z", TDateTime{day, at, true, 0}},
        {"2024-03-30 01:30:00z", TDateTime{day, at, true, 0}},
        {"2024-03-30 01:30-04", TDateTime{day, at, true, -4 * 3600}},
        {"2024-03-30 01:30:00.79328+01", TDateTime{day, {1, 30, 0, 793280}, true, 3600}},
        {" 2024-03-30 01:30:00+01 ", TDateTime{day, at, true, 3600}},
        {"2024-03-30 01:30:00", TDateTime{day, at}}, // no offset: none is looked up
        {"infinity", TDateTime::Infinity()},
        {"-infinity", TDateTime::MinusInfinity()},
        {"INFINITY", TDateTime::Infinity()},
        {"2024-03-30 01:30:00 +01", std::nullopt},
        {"2024-03-30 01:30:00+1", std::nullopt},
        {"2024-03-30 01:30:00+24", std::nullopt},
        {"2024-03-30 01:30:00+05:60", std::nullopt},
        {"2024-03-30 01:30:00+05:3", std::nullopt},
        {"2024-03-30 01:30:00+05:30:", std::nullopt},
        {"2024-03-30 01:30:00+", std::nullopt},
        {"2024-03-30 01:30:00ZZ", std::nullopt},
        {"2024-03-30 01:30:00UTC", std::nullopt},
        {"2024-03-30+01", std::nullopt}, // the offset follows a time
        {"infinity 10:00", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        EXPECT_EQ(ParseDateTime(c.Text), c.Value);
    }
}

TEST(ParseBoolean, AcceptsWordsInAnyCaseAndDigits) {
    EXPECT_EQ(ParseBoolean("True"), true);
    EXPECT_EQ(ParseBoolean("TRUE"), true);
    // An empty optional does not equal false, so this fails if the word is refused instead of
    // read.
    EXPECT_EQ(ParseBoolean("false"), false);
    EXPECT_EQ(ParseBoolean("1"), true);
    EXPECT_EQ(ParseBoolean("0"), false);
    EXPECT_EQ(ParseBoolean("yes"), std::nullopt);
    EXPECT_EQ(ParseBoolean("2"), std::nullopt);
    // Shares its beginning with a known word, so a comparison by prefix would be caught here.
    EXPECT_EQ(ParseBoolean("Truth"), std::nullopt);
    EXPECT_EQ(ParseBoolean(""), std::nullopt);
}

// ---- Values from text ----

struct TextCase {
    const char* Text;
    TFieldType Type;
    const char* Shown; // ToText of the parsed value
    // Checked apart from the text, because different kinds can show the same text: ab may be Text
    // or Bytes.
    TValue::Kind Kind;
};

TEST(ValueFromText, ParsesByTheFieldTypeAndWritesTheSameTextBack) {
    // The field type alone decides the kind. Currency is held as Float, while BCD and FMTBcd are
    // held as Decimal, so -12.50 keeps its last zero there. Integers are tried at both ends of
    // their field's range. Text fields keep their outer blanks, which the numeric and date parsers
    // trim. An unknown type falls back to Text.
    const TextCase cases[] = {
        {"-32768", ftSmallint, "-32768", TValue::Kind::Integer},
        {"32767", ftSmallint, "32767", TValue::Kind::Integer},
        {"0", ftWord, "0", TValue::Kind::Integer},
        {"65535", ftWord, "65535", TValue::Kind::Integer},
        {"-2147483648", ftInteger, "-2147483648", TValue::Kind::Integer},
        {"2147483647", ftInteger, "2147483647", TValue::Kind::Integer},
        {"9223372036854775807", ftLargeint, "9223372036854775807", TValue::Kind::Integer},
        {"-9223372036854775808", ftAutoInc, "-9223372036854775808", TValue::Kind::Integer},
        {"+12", ftInteger, "12", TValue::Kind::Integer},
        {"true", ftBoolean, "True", TValue::Kind::Boolean},
        {"0", ftBoolean, "False", TValue::Kind::Boolean},
        {"2.5", ftFloat, "2.5", TValue::Kind::Float},
        {"1e3", ftCurrency, "1000", TValue::Kind::Float},
        {"-12.50", ftBCD, "-12.50", TValue::Kind::Decimal},
        {"-0", ftFMTBcd, "0", TValue::Kind::Decimal},
        {"2024-02-29", ftDate, "2024-02-29", TValue::Kind::Date},
        {"08:09:10.011", ftTime, "08:09:10.011", TValue::Kind::Time},
        {"2024-02-29 08:09", ftDateTime, "2024-02-29 08:09:00", TValue::Kind::DateTime},
        {"2024-02-29", ftTimeStamp, "2024-02-29 00:00:00", TValue::Kind::DateTime},
        {"15:13:11.79328", ftTime, "15:13:11.79328", TValue::Kind::Time},
        {"2024-03-30 01:30:00.123456+00", ftDateTime, "2024-03-30 01:30:00.123456+00",
         TValue::Kind::DateTime},
        {"2024-03-30 01:30:00-0400", ftTimeStamp, "2024-03-30 01:30:00-04", TValue::Kind::DateTime},
        {"2024-03-30 01:30:00+05:30", ftDateTime, "2024-03-30 01:30:00+05:30", TValue::Kind::DateTime},
        {"Infinity", ftDate, "infinity", TValue::Kind::Date},
        {"-infinity", ftDate, "-infinity", TValue::Kind::Date},
        {"infinity", ftDateTime, "infinity", TValue::Kind::DateTime},
        {"-Infinity", ftTimeStamp, "-infinity", TValue::Kind::DateTime},
        {" padded ", ftString, " padded ", TValue::Kind::Text},
        {"Привет", ftWideString, "Привет", TValue::Kind::Text},
        {"long text", ftMemo, "long text", TValue::Kind::Text},
        {"raw\x01", ftBlob, "raw\x01", TValue::Kind::Bytes},
        {"ab", ftVarBytes, "ab", TValue::Kind::Bytes},
        {"anything", ftUnknown, "anything", TValue::Kind::Text},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "' as " + FieldTypeName(c.Type));
        const TValue v = ValueFromText(c.Text, c.Type);
        EXPECT_EQ(v.GetKind(), c.Kind);
        // The shown text is the normal form, not the input: +12 loses its sign mark, Infinity
        // becomes lower case, and a date read into a date-time field gains 00:00:00.
        EXPECT_EQ(v.ToText(), c.Shown);
        // What we write reads back to the same value.
        EXPECT_EQ(ValueFromText(v.ToText(), c.Type), v);
    }
}

TEST(ValueFromText, EmptyTextIsNullForEveryType) {
    // Walks the type codes by number, so each code below FieldTypeCount is tried without a list to
    // keep up to date. Even string types turn empty text into null here, although TValue itself
    // can hold an empty text.
    for (int code = 0; code < FieldTypeCount; ++code) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(ValueFromText("", static_cast<TFieldType>(code)).IsNull());
    }
}

TEST(ValueFromText, BadTextRaisesNamingTextAndType) {
    struct Case {
        const char* Text;
        TFieldType Type;
        const char* Message;
    };
    // Text that is no number at all and a number too large for its field get different messages,
    // the second with the allowed range. Beyond 64 bits there is no parsed number to compare, yet
    // Largeint still reports out of range, only without the bounds. The text is quoted as given,
    // so a single blank stays visible.
    const Case cases[] = {
        {"abc", ftInteger, "'abc' is not a valid Integer"},
        {"1.5", ftSmallint, "'1.5' is not a valid Smallint"},
        {" ", ftLargeint, "' ' is not a valid Largeint"},
        {"32768", ftSmallint, "'32768' is out of range for Smallint (-32768..32767)"},
        {"-32769", ftSmallint, "'-32769' is out of range for Smallint (-32768..32767)"},
        {"-1", ftWord, "'-1' is out of range for Word (0..65535)"},
        {"65536", ftWord, "'65536' is out of range for Word (0..65535)"},
        {"2147483648", ftInteger, "'2147483648' is out of range for Integer (-2147483648..2147483647)"},
        {"-2147483649", ftInteger, "'-2147483649' is out of range for Integer (-2147483648..2147483647)"},
        {"9223372036854775808", ftLargeint, "'9223372036854775808' is out of range for Largeint"},
        {"yes", ftBoolean, "'yes' is not a valid Boolean"},
        {"1,5", ftFloat, "'1,5' is not a valid Float"},
        {"12.5.1", ftBCD, "'12.5.1' is not a valid BCD"},
        {"x", ftFMTBcd, "'x' is not a valid FMTBcd"},
        {"2023-02-29", ftDate, "'2023-02-29' is not a valid Date"},
        {"25:00", ftTime, "'25:00' is not a valid Time"},
        {"yesterday", ftDateTime, "'yesterday' is not a valid DateTime"},
        {"2023-01-01 x", ftTimeStamp, "'2023-01-01 x' is not a valid TimeStamp"},
        {"10:00:00.1234567", ftTime, "'10:00:00.1234567' is not a valid Time"},
        {"infinity", ftTime, "'infinity' is not a valid Time"},
        {"2023-01-01 10:00+99", ftDateTime, "'2023-01-01 10:00+99' is not a valid DateTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            // Must throw. If it returns, the next line records a failure and the loop goes on with
            // the other rows.
            ValueFromText(c.Text, c.Type);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // The exact wording is part of the contract, so changing a message means changing this
            // table too.
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// ---- Coercion into a field's type ----

TEST(CoerceValue, ConvertsNaturallyAndChecksRanges) {
    // Kinds change only where nothing is lost: 4.0 and 7.00 become integers because their
    // fractions are zero. Expected values are built with the target kind, so returning the input
    // unconverted fails, as 3 and 3.0 are not equal as TValue.
    EXPECT_EQ(CoerceValue(TValue::FromInt(3), ftFloat), TValue::FromFloat(3.0));
    EXPECT_EQ(CoerceValue(TValue::FromFloat(4.0), ftInteger), TValue::FromInt(4));
    EXPECT_EQ(CoerceValue(TValue::FromInt(5), ftBCD), TValue::FromDecimal("5"));
    // A decimal text has no exponent, so a double has to be written out in full: 1e20 becomes a 1
    // with twenty zeros.
    EXPECT_EQ(CoerceValue(TValue::FromFloat(1e20), ftBCD), TValue::FromDecimal("100000000000000000000"));
    EXPECT_EQ(CoerceValue(TValue::FromFloat(-0.25), ftBCD), TValue::FromDecimal("-0.25"));
    EXPECT_EQ(CoerceValue(TValue::FromDecimal("7.00"), ftInteger), TValue::FromInt(7));
    EXPECT_EQ(CoerceValue(TValue::FromText("2020-01-02"), ftDate), TValue::FromDate({2020, 1, 2}));
    EXPECT_EQ(CoerceValue(TValue::FromDate({2020, 1, 2}), ftDateTime),
              TValue::FromDateTime({{2020, 1, 2}, {}}));
    EXPECT_EQ(CoerceValue(TValue::FromInt(12), ftString), TValue::FromText("12"));
    EXPECT_EQ(CoerceValue(TValue::FromBool(true), ftMemo), TValue::FromText("True"));
    EXPECT_EQ(CoerceValue(TValue::FromText("ab"), ftBlob), TValue::FromBytes("ab"));
    // Empty text follows the same rule as in ValueFromText and becomes null. A null passes through
    // whatever the type, even for strings, where it does not turn into an empty text.
    EXPECT_EQ(CoerceValue(TValue::FromText(""), ftInteger), TValue::Null());
    EXPECT_TRUE(CoerceValue(TValue::Null(), ftInteger).IsNull());
    EXPECT_TRUE(CoerceValue(TValue::Null(), ftString).IsNull());
}

TEST(CoerceValue, RefusesWhatHasNoConversion) {
    struct Case {
        TValue Value;
        TFieldType Type;
        const char* Message;
    };
    // Three kinds of refusal, each with its own wording: the number does not fit the field, the
    // text does not parse, or the kinds do not match. The last includes 2.5 to Integer, which is
    // refused instead of rounded. A conversion may exist for one target only: a boolean becomes
    // text but not BCD, and an integer is not taken as the bytes of a blob.
    const Case cases[] = {
        {TValue::FromInt(70000), ftSmallint, "'70000' is out of range for Smallint (-32768..32767)"},
        {TValue::FromInt(-1), ftWord, "'-1' is out of range for Word (0..65535)"},
        {TValue::FromFloat(2.5), ftInteger, "Cannot convert '2.5' to Integer"},
        {TValue::FromText("abc"), ftInteger, "'abc' is not a valid Integer"},
        {TValue::FromDate({2020, 1, 1}), ftInteger, "Cannot convert '2020-01-01' to Integer"},
        {TValue::FromInt(1), ftBlob, "Cannot convert '1' to Blob"},
        {TValue::FromBool(true), ftBCD, "Cannot convert 'True' to BCD"},
        {TValue::FromFloat(std::numeric_limits<double>::infinity()), ftBCD, "Cannot convert 'inf' to BCD"},
        {TValue::FromTime({1, 2, 3, 0}), ftDate, "Cannot convert '01:02:03' to Date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            // The result is dropped, since only the exception and its message matter here.
            CoerceValue(c.Value, c.Type);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

} // namespace
