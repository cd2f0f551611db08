// Column definitions and the value forms of a record's bytes.

#include "DbfTestSupport.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfFieldValue.h"
#include "platform/dataset/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using namespace dbftest;

namespace {

// Builds a definition whose single column starts right after the record's flag byte. Width and
// decimals go in before the letter because the type of an 'N' column follows from them: width 4
// gives a Smallint, width 10 a Largeint. A binary letter such as 'I' brings its own width, so
// callers pass 0 for it.
TDbfFieldDef Column(char native, int size, int prec = 0) {
    TDbfFieldDef def;
    def.SetSize(size);
    def.SetPrec(prec);
    def.SetNativeFieldType(static_cast<std::uint8_t>(native));
    def.SetFieldOffset(1);
    return def;
}

// One record in memory: byte 0 stands for the flag and the column follows at offset 1, matching
// the offset Column() sets. A column shorter than the definition's width stays blank on the right;
// a longer one would be copied past the end of Data, so callers must keep within def.Size().
struct TRecord {
    Bytes Data;
    explicit TRecord(const TDbfFieldDef& def, const Bytes& column = {}) : Data(1 + def.Size(), ' ') {
        std::copy(column.begin(), column.end(), Data.begin() + 1);
    }
    int Size() const { return static_cast<int>(Data.size()); }
    Bytes Column() const { return Bytes(Data.begin() + 1, Data.end()); }
};

// Copies by iterator, not as a C string, so zero bytes inside the text reach the record.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// ---- definitions -------------------------------------------------------------

struct TDefCase {
    // Also becomes the last part of the test's name, so within a suite it must be unique and
    // usable as an identifier.
    const char* Name;
    // GoogleTest finds this friend through the argument's type and prints the case by name;
    // without it a failure would show the struct's raw bytes.
    friend void PrintTo(const TDefCase& c, std::ostream* os) { *os << c.Name; }
    TFieldType Type;
    // The width asked for, which the definition may replace: see ExpectedSize.
    int Size;
    // Zero where the type has no native letter, as for ftCurrency and ftBCD.
    char Native;
    int ExpectedSize;
    int ExpectedPrec;
};

class AddFieldDefTest : public ::testing::TestWithParam<TDefCase> {};

// Adds one field through a fresh TDbfFieldDefs and checks what became of the requested width.
// Types of fixed width ignore it (a date asked for with 3 gets 8, a logical asked for with 9 gets
// 1), while a type without a native letter keeps it.
TEST_P(AddFieldDefTest, GivesTheNativeTypeAndNormalisedWidth) {
    const TDefCase& c = GetParam();
    TDbfFieldDefs defs;
    const TDbfFieldDef& def = defs.AddFieldDef("X", c.Type, c.Size, false);
    EXPECT_EQ(def.NativeFieldType(), static_cast<std::uint8_t>(c.Native));
    EXPECT_EQ(def.Size(), c.ExpectedSize);
    EXPECT_EQ(def.Prec(), c.ExpectedPrec);
}

// String widths are forced into range at both ends: 300 becomes 254 and 0 becomes 1. An integer of
// width 0 gets 20, but a Smallint given 3 keeps 3.
INSTANTIATE_TEST_SUITE_P(Cases, AddFieldDefTest,
                         ::testing::Values(TDefCase{"IntegerSize0", TFieldType::ftInteger, 0, 'N', 20, 0},
                                           TDefCase{"SmallintSize3", TFieldType::ftSmallint, 3, 'N', 3, 0},
                                           TDefCase{"String300", TFieldType::ftString, 300, 'C', 254, 0},
                                           TDefCase{"String0", TFieldType::ftString, 0, 'C', 1, 0},
                                           TDefCase{"FloatKeepsDecimals", TFieldType::ftFloat, 0, 'F', 20,
                                                    DefaultFloatDecimals},
                                           TDefCase{"Date", TFieldType::ftDate, 3, 'D', 8, 0},
                                           TDefCase{"Boolean", TFieldType::ftBoolean, 9, 'L', 1, 0},
                                           TDefCase{"Memo", TFieldType::ftMemo, 0, 'M', 10, 0},
                                           TDefCase{"AutoInc", TFieldType::ftAutoInc, 0, '+', 4, 0},
                                           TDefCase{"DateTime", TFieldType::ftDateTime, 0, '@', 8, 0},
                                           TDefCase{"CurrencyHasNone", TFieldType::ftCurrency, 7, 0, 7, 0},
                                           TDefCase{"BcdHasNone", TFieldType::ftBCD, 2, 0, 2, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Here the field type itself is lost, so a caller that asks for ftTime or ftWord reads back
// ftUnknown.
TEST(FieldDefTest, TypesWithoutNativeFormBecomeUnknown) {
    TDbfFieldDefs defs;
    EXPECT_EQ(defs.AddFieldDef("T", TFieldType::ftTime, 0, false).FieldType(), TFieldType::ftUnknown);
    EXPECT_EQ(defs.AddFieldDef("W", TFieldType::ftWord, 0, false).FieldType(), TFieldType::ftUnknown);
}

// The fifth argument takes the place of DefaultFloatDecimals, which a Float gets when it is left
// out; the width stays 20 either way.
TEST(FieldDefTest, FloatTakesTheSourceScale) {
    TDbfFieldDefs defs;
    const TDbfFieldDef& def = defs.AddFieldDef("P", TFieldType::ftFloat, 0, false, 2);
    EXPECT_EQ(def.Size(), 20);
    EXPECT_EQ(def.Prec(), 2);
}

// A lower-case letter is accepted and stored as its capital, and two decimals are enough to turn
// 'N' from a whole-number type into a Float.
TEST(FieldDefTest, NativeNWithDecimalsIsFloatAndDecimalsAreCut) {
    TDbfFieldDef def;
    def.SetSize(8);
    def.SetPrec(2);
    def.SetNativeFieldType('n');
    EXPECT_EQ(def.NativeFieldType(), 'N');
    EXPECT_EQ(def.FieldType(), TFieldType::ftFloat);
    EXPECT_EQ(def.Size(), 8);
    // Decimals set after the type are still limited by the width: 9 asked for in a width of 8 come
    // back as 6, leaving two positions for a digit and the point.
    def.SetPrec(9);
    EXPECT_EQ(def.Prec(), 6);
}

// The limits follow the range of the integer types: 9999 fits 16 bits but 99999 does not, and
// 999999999 fits 32 bits while ten digits may go beyond 2147483647.
TEST(FieldDefTest, NativeNWidthChoosesTheIntegerType) {
    EXPECT_EQ(Column('N', 4).FieldType(), TFieldType::ftSmallint);
    EXPECT_EQ(Column('N', 5).FieldType(), TFieldType::ftInteger);
    EXPECT_EQ(Column('N', 9).FieldType(), TFieldType::ftInteger);
    EXPECT_EQ(Column('N', 10).FieldType(), TFieldType::ftLargeint);
}

// The refused letter isn't kept: the native type reads back as 0, not as 'X'.
TEST(FieldDefTest, UnknownLetterGivesNoNativeType) {
    const TDbfFieldDef def = Column('X', 5);
    EXPECT_EQ(def.NativeFieldType(), 0);
    EXPECT_EQ(def.FieldType(), TFieldType::ftUnknown);
}

// ---- binary forms -------------------------------------------------------------

struct TBinaryCase {
    const char* Name;
    friend void PrintTo(const TBinaryCase& c, std::ostream* os) { *os << c.Name; }
    char Native;
    TFieldType Type;
    // The column's bytes, most significant first; there must be no more of them than the native
    // type is wide.
    Bytes Stored;
    // When false, the bytes stand for an empty column and Int and Float are not compared.
    bool HasValue;
    std::int64_t Int;
    double Float;
};

class BinaryReadTest : public ::testing::TestWithParam<TBinaryCase> {};

// Width 0 is passed because the native letter sets it. Type then decides which member of the value
// holds the result: Float for ftFloat and ftDateTime, otherwise Int. Floats are compared exactly,
// as a stored bit pattern allows no rounding.
TEST_P(BinaryReadTest, ReadsTheStoredPattern) {
    const TBinaryCase& c = GetParam();
    const TDbfFieldDef def = Column(c.Native, 0);
    TRecord record(def, c.Stored);
    TDbfValue v;
    ASSERT_EQ(GetFieldValue(def, record.Size(), c.Type, &v, record.Data.data()), c.HasValue);
    if (!c.HasValue)
        return;
    if (c.Type == TFieldType::ftFloat || c.Type == TFieldType::ftDateTime)
        EXPECT_EQ(v.Float, c.Float);
    else
        EXPECT_EQ(v.Int, c.Int);
}

// Integers are stored with the top bit flipped: 80 00 00 05 becomes 00 00 00 05, which is 5, and
// 7F FF FF FF becomes FF FF FF FF, which is -1. A positive 'O' double also has its top bit flipped
// (1.0 is 3F F0, stored as BF F0), but a negative one has its whole pattern inverted (-1.0 is BF
// F0 00, stored as 40 0F FF). The '@' double is stored unchanged. Zero is 80 00 00 00, so a column
// of zero bytes is free to mean empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryReadTest,
    ::testing::Values(
        TBinaryCase{"IZero", 'I', TFieldType::ftInteger, {0x80, 0, 0, 0}, true, 0, 0},
        TBinaryCase{"IFive", 'I', TFieldType::ftInteger, {0x80, 0, 0, 5}, true, 5, 0},
        TBinaryCase{"IMinusOne", 'I', TFieldType::ftInteger, {0x7F, 0xFF, 0xFF, 0xFF}, true, -1, 0},
        TBinaryCase{"IEmpty", 'I', TFieldType::ftInteger, {0, 0, 0, 0}, false, 0, 0},
        TBinaryCase{"AutoInc", '+', TFieldType::ftAutoInc, {0x80, 0, 0, 7}, true, 7, 0},
        TBinaryCase{"OOne", 'O', TFieldType::ftFloat, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, true, 0, 1.0},
        TBinaryCase{"OMinusOne",
                    'O',
                    TFieldType::ftFloat,
                    {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                    true,
                    0,
                    -1.0},
        TBinaryCase{"OEmpty", 'O', TFieldType::ftFloat, {0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
        TBinaryCase{"DateTime",
                    '@',
                    TFieldType::ftDateTime,
                    {0x42, 0xCC, 0xAF, 0xA3, 0xE2, 0xBC, 0, 0},
                    true,
                    0,
                    63081388800000.0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same patterns in the other direction. One value object serves both columns: Int still holds
// -1 when the doubles are written, and the type passed in picks Float.
TEST(BinaryWriteTest, InvertsTheTopBitOrTheDoublePattern) {
    const TDbfFieldDef i = Column('I', 0);
    TRecord ri(i);
    TDbfValue v;
    v.Int = -1;
    SetFieldValue(i, ri.Size(), TFieldType::ftInteger, ri.Data.data(), &v);
    EXPECT_EQ(ri.Column(), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
    // A null value must overwrite the -1 written just before with the empty pattern of zero bytes,
    // not with blanks as in a text column.
    SetFieldValue(i, ri.Size(), TFieldType::ftInteger, ri.Data.data(), nullptr);
    EXPECT_EQ(ri.Column(), (Bytes{0, 0, 0, 0}));

    const TDbfFieldDef o = Column('O', 0);
    TRecord ro(o);
    v.Float = 1.0;
    SetFieldValue(o, ro.Size(), TFieldType::ftFloat, ro.Data.data(), &v);
    EXPECT_EQ(ro.Column(), (Bytes{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
    v.Float = -1.0;
    SetFieldValue(o, ro.Size(), TFieldType::ftFloat, ro.Data.data(), &v);
    EXPECT_EQ(ro.Column(), (Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Round trip keeps the value.
    TDbfValue back;
    // Both the sign and the full inversion have to be undone here, so a negative number is the
    // telling case.
    ASSERT_TRUE(GetFieldValue(o, ro.Size(), TFieldType::ftFloat, &back, ro.Data.data()));
    EXPECT_EQ(back.Float, -1.0);
}

// ---- text forms: reading ------------------------------------------------------

struct TTextReadCase {
    const char* Name;
    friend void PrintTo(const TTextReadCase& c, std::ostream* os) { *os << c.Name; }
    char Native;
    int Size;
    int Prec;
    TFieldType Type;
    std::string Stored;
    bool HasValue;
    // From here on the members are expected results, and the test compares the one that belongs to
    // Type. Their defaults let a case without a value stop at HasValue.
    std::string Text = {};
    std::int64_t Int = 0;
    double Float = 0;
    bool Bool = false;
    TDate Date = {};
    // Set for a date column that is filled but names no day of the calendar: it still counts as
    // having a value, and its Day is 0.
    bool NoSuchDate = false;
};

class TextReadTest : public ::testing::TestWithParam<TTextReadCase> {};

TEST_P(TextReadTest, ReadsTheTrimmedText) {
    // Two-digit years need a century, and 99 and 10 must read as 1999 and 2010 in whatever year
    // the test runs, so the current year is fixed before the read.
    SetDbfCurrentYear(2026);
    const TTextReadCase& c = GetParam();
    const TDbfFieldDef def = Column(c.Native, c.Size, c.Prec);
    TRecord record(def, Text(c.Stored));
    TDbfValue v;
    ASSERT_EQ(GetFieldValue(def, record.Size(), c.Type, &v, record.Data.data()), c.HasValue);
    SetDbfCurrentYear(0);
    if (!c.HasValue)
        return;
    switch (c.Type) {
    case TFieldType::ftString:
        EXPECT_EQ(v.Text, c.Text);
        break;
    case TFieldType::ftFloat:
        EXPECT_DOUBLE_EQ(v.Float, c.Float);
        break;
    case TFieldType::ftBoolean:
        EXPECT_EQ(v.Bool, c.Bool);
        break;
    case TFieldType::ftDate:
        // Such a date is not reported as empty: HasValue was true above, and day 0 is what tells
        // it from a real date.
        if (c.NoSuchDate)
            EXPECT_EQ(v.Day, 0);
        else
            EXPECT_EQ(v.Day, c.Date.DayNumber());
        break;
    default:
        EXPECT_EQ(v.Int, c.Int);
    }
}

// The column is made exactly as wide as the stored text, so the blanks a case contains are the
// blanks the reader sees.
TTextReadCase Str(const char* name, const std::string& stored, bool has, const std::string& text) {
    TTextReadCase c{name, 'C', static_cast<int>(stored.size()), 0, TFieldType::ftString, stored, has};
    c.Text = text;
    return c;
}
// Fills both Int and Float so that one helper serves whole and decimal types. Int is cut toward
// zero (3.14 gives 3), which does no harm because an ftFloat case compares Float.
TTextReadCase Num(const char* name, int size, int prec, TFieldType type, const std::string& stored,
                  double value) {
    TTextReadCase c{name, 'N', size, prec, type, stored, true};
    c.Int = static_cast<std::int64_t>(value);
    c.Float = value;
    return c;
}
TTextReadCase Bool(const char* name, const std::string& stored, bool has, bool value) {
    TTextReadCase c{name, 'L', 1, 0, TFieldType::ftBoolean, stored, has};
    c.Bool = value;
    return c;
}
// HasValue is true even with noSuchDate, since an impossible date is a value with day 0; the date
// argument is then ignored.
TTextReadCase Day(const char* name, const std::string& stored, TDate date, bool noSuchDate = false) {
    TTextReadCase c{name, 'D', 8, 0, TFieldType::ftDate, stored, true};
    c.Date = date;
    c.NoSuchDate = noSuchDate;
    return c;
}

// A comma alone is read as the decimal point (3,25), but a comma together with a point makes the
// text no number, hence null. Missing month and day default to January 1. The zero-padded number
// is split into two literals because "\07" would be read as one octal escape; its length is given
// explicitly, since the zeros would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReadTest,
    ::testing::Values(
        Str("CTrimsBothSides", "  ab ", true, "ab"), Str("CBlanksAreEmpty", "     ", false, ""),
        Str("CControlBytesTrimmed", std::string("\0ab\t", 4), true, "ab"),
        Num("NInteger", 5, 0, TFieldType::ftInteger, "  -42", -42),
        Num("NWholeWithPoint", 6, 0, TFieldType::ftLargeint, " 1234.", 1234),
        TTextReadCase{"NNotANumberIsNull", 'N', 5, 0, TFieldType::ftInteger, " 4x2 ", false},
        TTextReadCase{"NLettersAreNull", 'N', 5, 0, TFieldType::ftInteger, "  abc", false},
        TTextReadCase{"NThousandsSeparatorIsNull", 'N', 10, 2, TFieldType::ftFloat, "  1,200.00", false},
        TTextReadCase{"FTwoPointsIsNull", 'F', 10, 2, TFieldType::ftFloat, "    1.2.30", false},
        Num("NDecimals", 10, 2, TFieldType::ftFloat, "      3.14", 3.14),
        Num("NCommaAccepted", 10, 2, TFieldType::ftFloat, "      3,25", 3.25),
        Num("NExponent", 10, 2, TFieldType::ftFloat, "   1.5E+02", 150),
        Num("NNullPadded", 6, 0, TFieldType::ftLargeint,
            std::string("\0\0\0\0\0"
                        "7",
                        6),
            7),
        Bool("LLowerT", "t", true, true), Bool("LYIsTrue", "Y", true, true),
        Bool("LNIsFalse", "n", true, false), Bool("LBlankEmpty", " ", false, false),
        Bool("LQuestionMarkEmpty", "?", false, false),
        TTextReadCase{"NAsterisksEmpty", 'N', 5, 0, TFieldType::ftInteger, "*****", false},
        Day("DLeapDay", "20240229", TDate{2024, 2, 29}), Day("DNoSuchDay", "20230229", TDate{}, true),
        Day("DYearOnly", "2024    ", TDate{2024, 1, 1}), Day("DTwoDigits99", "99      ", TDate{1999, 1, 1}),
        Day("DTwoDigits10", "10      ", TDate{2010, 1, 1}), Day("DMonth13", "20241301", TDate{}, true)),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- text forms: writing ------------------------------------------------------

struct TTextWriteCase {
    const char* Name;
    friend void PrintTo(const TTextWriteCase& c, std::ostream* os) { *os << c.Name; }
    char Native;
    int Size;
    int Prec;
    TFieldType Type;
    // When false, the test passes a null pointer instead of Value, and the column is expected to
    // turn blank.
    bool HasValue;
    TDbfValue Value;
    std::string Expected; // the column's bytes, or the error message
    // When true, Expected holds the message of the EDbfFileError and the record must stay as it
    // was.
    bool Fails = false;
};

// This helper and the next four each fill the one member that the writer reads for the matching
// field type; the others keep their defaults.
TDbfValue IntValue(std::int64_t i) {
    TDbfValue v;
    v.Int = i;
    return v;
}
TDbfValue FloatValue(double d) {
    TDbfValue v;
    v.Float = d;
    return v;
}
TDbfValue TextValue(const std::string& s) {
    TDbfValue v;
    v.Text = s;
    return v;
}
TDbfValue DayValue(TDate d) {
    TDbfValue v;
    v.Day = static_cast<std::int32_t>(d.DayNumber());
    return v;
}
TDbfValue BoolValue(bool b) {
    TDbfValue v;
    v.Bool = b;
    return v;
}

class TextWriteTest : public ::testing::TestWithParam<TTextWriteCase> {};

TEST_P(TextWriteTest, WritesTheAlignedText) {
    const TTextWriteCase& c = GetParam();
    TDbfFieldDef def = Column(c.Native, c.Size, c.Prec);
    // Sets the case's exact width and decimals again after the native letter, because setting a
    // letter can itself change the layout.
    def.SetStoredLayout(c.Size, c.Prec);
    // The '#' filling makes a byte the writer missed visible, and lets a refused write prove that
    // it touched nothing.
    TRecord record(def, Bytes(static_cast<std::size_t>(c.Size), '#'));
    const Bytes before = record.Data;
    if (c.Fails) {
        try {
            SetFieldValue(def, record.Size(), c.Type, record.Data.data(), &c.Value);
            FAIL() << "no error";
        } catch (const EDbfFileError& e) {
            EXPECT_EQ(e.Message(), c.Expected);
        }
        // The length has to be checked before the first byte goes out; a partly written column
        // would show here.
        EXPECT_EQ(record.Data, before);
        return;
    }
    SetFieldValue(def, record.Size(), c.Type, record.Data.data(), c.HasValue ? &c.Value : nullptr);
    const Bytes column = record.Column();
    EXPECT_EQ(std::string(column.begin(), column.end()), c.Expected);
}

// Numbers are aligned right and refused when too long, whereas text is aligned left and silently
// cut. The length in a message counts sign, point and decimals: -123456789012 with 8 decimals is 1
// + 12 + 1 + 8 = 22 characters. A number with more integer digits than the width allows takes the
// scientific form, so 1e8 fits 8 positions as 1E8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextWriteTest,
    ::testing::Values(
        TTextWriteCase{"NRoundsToDecimals", 'N', 10, 2, TFieldType::ftFloat, true, FloatValue(3.14159),
                       "      3.14"},
        TTextWriteCase{"NNoValueIsBlank", 'N', 10, 2, TFieldType::ftFloat, false, {}, "          "},
        TTextWriteCase{"NInteger", 'N', 6, 0, TFieldType::ftInteger, true, IntValue(-42), "   -42"},
        TTextWriteCase{"NIntegerTooLong", 'N', 3, 0, TFieldType::ftInteger, true, IntValue(12345),
                       "Field data too long :5 (must be between 1 and 3).", true},
        TTextWriteCase{"FEightWide", 'F', 8, 0, TFieldType::ftFloat, true, FloatValue(2.25), "       2"},
        TTextWriteCase{"FEightWideTooLong", 'F', 8, 0, TFieldType::ftFloat, true, FloatValue(-12345678.0),
                       "Field data too long :9 (must be between 1 and 8).", true},
        TTextWriteCase{"FTwentyKeepsTheValue", 'F', 20, 8, TFieldType::ftFloat, true, FloatValue(12.75),
                       "         12.75000000"},
        TTextWriteCase{"FTwentyTooLong", 'F', 20, 8, TFieldType::ftFloat, true, FloatValue(-123456789012.0),
                       "Field data too long :22 (must be between 1 and 20).", true},
        TTextWriteCase{"FScientific", 'N', 8, 0, TFieldType::ftFloat, true, FloatValue(1e8), "     1E8",
                       false},
        TTextWriteCase{"CPaddedRight", 'C', 5, 0, TFieldType::ftString, true, TextValue("ab"), "ab   "},
        TTextWriteCase{"CCutAtZero", 'C', 5, 0, TFieldType::ftString, true, TextValue(std::string("a\0b", 3)),
                       "a    "},
        TTextWriteCase{"CLongIsCut", 'C', 3, 0, TFieldType::ftString, true, TextValue("abcdef"), "abc"},
        TTextWriteCase{"DDate", 'D', 8, 0, TFieldType::ftDate, true, DayValue(TDate{2024, 2, 29}),
                       "20240229"},
        TTextWriteCase{"LTrue", 'L', 1, 0, TFieldType::ftBoolean, true, BoolValue(true), "T"},
        TTextWriteCase{"LFalse", 'L', 1, 0, TFieldType::ftBoolean, true, BoolValue(false), "F"}),
    [](const auto& info) { return std::string(info.param.Name); });

// 123456789 has nine integer digits, one more than a width of 8 allows, so it is rounded to eight
// significant digits, 1.2345679E8. Zeros are dropped in that form alone: -2.5 in fixed form keeps
// its three decimals.
TEST(TextWriteTest, ScientificFormHasNoTrailingZeros) {
    EXPECT_EQ(FormatDbfFloat(1e8, 8, 0), "1E8");
    EXPECT_EQ(FormatDbfFloat(123456789.0, 8, 0), "1.2345679E8");
    EXPECT_EQ(FormatDbfFloat(-2.5, 10, 3), "-2.500");
}

// The Float text by its definition, through the C library: rounded to
// min(size, 18) significant digits, then fixed-point with `prec` decimals
// (only where the integer part fits those digits; the scientific form is
// checked above).
std::string ReferenceFixedFloat(double v, int size, int prec) {
    const int digits = std::clamp(size, 1, 18);
    // Room for the longest fixed form of a double: 309 integer digits, a sign, a point and the 20
    // decimals of the widest layout used below.
    char buffer[512];
    double rounded = v;
    // Seventeen significant digits already identify a double, so rounding to that many or more
    // would give back the same number.
    if (digits < 17) {
        // %e prints one digit before the point, hence digits - 1 after it. With size 8,
        // 1234567.891 becomes 1.2345679e+06, and with 3 decimals the result is 1234567.900, not
        // 1234567.891.
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, v);
        rounded = std::strtod(buffer, nullptr);
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", prec, rounded);
    return buffer;
}

// Integer digits of a fixed-point text.
int IntegerDigits(const std::string& text) {
    int n = 0;
    for (char c : text) {
        if (c == '.')
            break;
        // Adds 1 for a digit and 0 for a sign, so "-12.50" counts 2 and "0.25" counts 1.
        n += c >= '0' && c <= '9';
    }
    return n;
}

// Decimal texts and doubles of every kind the writers meet, each into F and
// N columns of several widths and decimals: the quick road from the shortest
// text and the one from the text itself give the bytes the definition gives.
TEST(TextWriteTest, FloatTextIsTheRoundedFixedForm) {
    // Picked by hand for their edges: signs, leading zeros, a point without digits on one side,
    // halves that binary cannot hold (1.005, 2.675), 2^53 + 1, which rounds to its even neighbour
    // as a double, and the smallest positive double.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "0.1",
                                      "0.25",
                                      "12.25",
                                      "-12.5",
                                      "1.50",
                                      "0.001",
                                      "0.0000001",
                                      "123456789012345",
                                      "99.99",
                                      "1234567.891",
                                      "0.30000000000000004",
                                      "9007199254740993",
                                      "1e5",
                                      "+5",
                                      "007",
                                      "12.",
                                      ".5",
                                      "1.005",
                                      "2.675",
                                      "-0.0005",
                                      "5e-324",
                                      "179769313486231570000000"};
    // A fixed seed, with plain remainders in place of library distributions, gives the same texts
    // on each run, so a failure can be repeated.
    std::mt19937_64 random(20261218);
    for (int i = 0; i < 3000; ++i) {
        // Decimals of a few digits, as values typed and stored are.
        const long long whole = static_cast<long long>(random() % 100000000) - 50000000;
        const int decimals = static_cast<int>(random() % 9);
        const long long scale = static_cast<long long>(std::pow(10, decimals));
        const long long units = static_cast<long long>(random() % static_cast<unsigned long long>(scale));
        // Dividing by 1 to 1000 varies the number of integer digits, which the plain remainder
        // would leave mostly at eight.
        std::string text = std::to_string(whole / (1 + static_cast<long long>(random() % 1000)));
        if (decimals > 0) {
            std::string frac = std::to_string(units);
            // Pads the fraction to its full number of decimals: 25 units of 4 decimals must read
            // .0025, not .25. Because units is below scale, frac is never longer than decimals and
            // the subtraction cannot wrap.
            text += "." + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
        }
        texts.push_back(text);
        // And doubles of any bits.
        const std::uint64_t bits = random();
        double d;
        // Copies the bits, since reading an integer's storage through a double pointer would be
        // undefined.
        std::memcpy(&d, &bits, sizeof d);
        // Drops infinities and NaN, and keeps to magnitudes of at most 18 integer digits, the most
        // significant digits a layout can have.
        if (std::isfinite(d) && std::fabs(d) < 1e18 && std::fabs(d) > 1e-12) {
            char shortest[64];
            // Seventeen digits read back as the same double. %g changes to an exponent below
            // 0.0001, so texts in that form are tried as well.
            std::snprintf(shortest, sizeof shortest, "%.17g", d);
            texts.push_back(shortest);
        }
    }
    // Widths lie on both sides of the limits in the reference: under 17 the number is rounded
    // first, from 17 on it is not, and 30 is clamped to 18 digits.
    const std::pair<int, int> layouts[] = {{20, 8},  {20, 2}, {10, 2}, {10, 0}, {19, 8}, {18, 15},
                                           {17, 16}, {8, 3},  {5, 0},  {3, 1},  {1, 0},  {30, 20}};
    for (const std::string& text : texts) {
        const double v = std::strtod(text.c_str(), nullptr);
        for (const auto& [size, prec] : layouts) {
            SCOPED_TRACE(text + " into (" + std::to_string(size) + "," + std::to_string(prec) + ")");
            const std::string reference = ReferenceFixedFloat(v, size, prec);
            if (IntegerDigits(reference) > std::clamp(size, 1, 18))
                continue; // the scientific form
            EXPECT_EQ(FormatDbfFloat(v, size, prec), reference);
            // From the text: the same bytes as from its number, or nothing written.
            Bytes fromText(static_cast<std::size_t>(size), '#');
            Bytes fromNumber(static_cast<std::size_t>(size), '#');
            std::string textError;
            std::string numberError;
            bool taken = false;
            try {
                // Three outcomes are possible: true with the bytes written, false when the text is
                // left to the number's road, or an exception when it doesn't fit.
                taken = PutDbfDecimalText(fromText.data(), size, prec, text);
            } catch (const EDbfFileError& e) {
                // An exception is a decision about the text too, so it counts as taken, and the
                // number must then fail with the same message.
                taken = true;
                textError = e.what();
            }
            try {
                PutDbfFloatText(fromNumber.data(), size, prec, v);
            } catch (const EDbfFileError& e) {
                numberError = e.what();
            }
            if (taken) {
                EXPECT_EQ(textError, numberError);
                // After an error on both sides this also holds, as neither buffer may differ from
                // the other.
                EXPECT_TRUE(fromText == fromNumber) << "the text's bytes differ from the number's";
            } else {
                // A caller told false goes on to write the number itself, so the column must still
                // be untouched.
                EXPECT_TRUE(fromText == Bytes(static_cast<std::size_t>(size), '#')) << "written, yet refused";
            }
        }
    }
}

// The value is longer than the whole record, so a writer that copied by the value's length would
// run past the buffer.
TEST(TextWriteTest, StringOf300IntoC254KeepsTheFirst254) {
    TDbfFieldDef def = Column('C', 254);
    TRecord record(def);
    const std::string value(300, 'q');
    TDbfValue v = TextValue(value);
    SetFieldValue(def, record.Size(), TFieldType::ftString, record.Data.data(), &v);
    EXPECT_EQ(record.Column(), Bytes(254, 'q'));
}

TEST(TextWriteTest, ColumnOutsideTheRecordNeverReadsOrWritesPastIt) {
    TDbfFieldDef def = Column('C', 10);
    // The column starts inside the 8-byte record but would end at 5 + 10 = 15, so checking the
    // offset alone would not catch it. Reading reports no value, while writing throws, because a
    // lost write must not go unnoticed.
    def.SetFieldOffset(5);
    Bytes record(8, 'x');
    TDbfValue v;
    EXPECT_FALSE(GetFieldValue(def, 8, TFieldType::ftString, &v, record.data()));
    EXPECT_THROW(SetFieldValue(def, 8, TFieldType::ftString, record.data(), &v), EDbfFileError);
    EXPECT_EQ(record, Bytes(8, 'x'));
}

} // namespace
