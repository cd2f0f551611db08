#include "platform/dataset/TextForms.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos` (or 1..count when `atLeast1` is set,
// taking as many as are there) and advances `pos`.
std::optional<int> ReadDigits(std::string_view s, std::size_t& pos, std::size_t minCount,
                              std::size_t maxCount) {
    std::size_t n = 0;
    int value = 0;
    while (pos + n < s.size() && n < maxCount && IsDigit(s[pos + n])) {
        value = value * 10 + (s[pos + n] - '0');
        ++n;
    }
    if (n < minCount)
        return std::nullopt;
    pos += n;
    return value;
}

// Whether `count` digits stand at `p`; their value in `value`.
bool FixedDigits(const char* p, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (!IsDigit(p[i]))
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// Reads the digits of a fraction of a second at `pos` (after its '.') as
// microseconds: 1 to 6 digits. A seventh digit is refused rather than
// rounded or cut off: the value would not be the one written.
bool ReadFraction(std::string_view s, std::size_t& pos, int& usec) {
    static constexpr int scale[] = {0, 100000, 10000, 1000, 100, 10, 1};
    std::size_t n = 0;
    int value = 0;
    while (pos + n < s.size() && IsDigit(s[pos + n])) {
        if (n == 6)
            return false;
        value = value * 10 + (s[pos + n] - '0');
        ++n;
    }
    if (n == 0)
        return false;
    usec = value * scale[n];
    pos += n;
    return true;
}

// Parses a time at `pos` of `s` into `t`; `pos` ends after it, and what
// follows is the caller's to judge.
bool ParseTimeAt(std::string_view s, std::size_t& pos, TTime& t) {
    std::size_t p = pos;
    bool seconds = true;
    // hh:mm:ss, the form every formatter writes, without the general steps.
    if (s.size() - p >= 8 && s[p + 2] == ':' && s[p + 5] == ':' && FixedDigits(s.data() + p, 2, t.Hour) &&
        FixedDigits(s.data() + p + 3, 2, t.Minute) && FixedDigits(s.data() + p + 6, 2, t.Second)) {
        p += 8;
    } else {
        t = TTime{};
        auto hour = ReadDigits(s, p, 1, 2);
        if (!hour || p >= s.size() || s[p] != ':')
            return false;
        ++p;
        auto minute = ReadDigits(s, p, 2, 2);
        if (!minute)
            return false;
        t.Hour = *hour;
        t.Minute = *minute;
        seconds = p < s.size() && s[p] == ':';
        if (seconds) {
            ++p;
            auto second = ReadDigits(s, p, 2, 2);
            if (!second)
                return false;
            t.Second = *second;
        }
    }
    if (seconds && p < s.size() && s[p] == '.') {
        ++p;
        if (!ReadFraction(s, p, t.Usec))
            return false;
    }
    if (!t.IsValid())
        return false;
    pos = p;
    return true;
}

// Parses a UTC offset at `pos` into seconds east of UTC: Z or z (UTC), or a
// sign and hh, hhmm, hh:mm or hh:mm:ss, less than a day. `pos` ends after it.
bool ParseOffsetAt(std::string_view s, std::size_t& pos, int& offsetSeconds) {
    if (pos >= s.size())
        return false;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        offsetSeconds = 0;
        ++pos;
        return true;
    }
    if (s[pos] != '+' && s[pos] != '-')
        return false;
    const bool west = s[pos] == '-';
    std::size_t p = pos + 1;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (s.size() - p < 2 || !FixedDigits(s.data() + p, 2, hours))
        return false;
    p += 2;
    if (s.size() - p >= 3 && s[p] == ':') {
        if (!FixedDigits(s.data() + p + 1, 2, minutes))
            return false;
        p += 3;
        if (s.size() - p >= 3 && s[p] == ':') {
            if (!FixedDigits(s.data() + p + 1, 2, seconds))
                return false;
            p += 3;
        }
    } else if (s.size() - p >= 2 && IsDigit(s[p])) {
        if (!FixedDigits(s.data() + p, 2, minutes))
            return false;
        p += 2;
    }
    if (hours > 23 || minutes > 59 || seconds > 59)
        return false;
    const int magnitude = (hours * 60 + minutes) * 60 + seconds;
    offsetSeconds = west ? -magnitude : magnitude;
    pos = p;
    return true;
}

// Whether `s` equals `lowerWord` (lower-case ASCII) without regard to case.
bool EqualsIgnoringCase(std::string_view s, std::string_view lowerWord) {
    if (s.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

// +1 when `s` is "infinity", -1 when it is "-infinity" (in any case), else 0.
int InfinityOf(std::string_view s) {
    const bool minus = !s.empty() && s.front() == '-';
    if (minus)
        s.remove_prefix(1);
    if (!EqualsIgnoringCase(s, "infinity"))
        return 0;
    return minus ? -1 : 1;
}

// Parses yyyy-mm-dd at `pos` of `s` into `d`; `pos` ends after it. (An
// output parameter: returning an optional date cost more than the parse.)
bool ParseDateAt(std::string_view s, std::size_t& pos, TDate& d) {
    // The form every formatter writes, read without the general steps (the
    // same result: four digits, '-', two, '-', two).
    if (s.size() - pos >= 10 && s[pos + 4] == '-' && s[pos + 7] == '-' &&
        (s.size() - pos == 10 || !IsDigit(s[pos + 10])) && FixedDigits(s.data() + pos, 4, d.Year) &&
        FixedDigits(s.data() + pos + 5, 2, d.Month) && FixedDigits(s.data() + pos + 8, 2, d.Day)) {
        // Days up to the 28th exist in every month of every year.
        const bool plainlyValid = d.Year >= 1 && d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 28;
        if (!plainlyValid && !d.IsValid())
            return false;
        pos += 10;
        return true;
    }
    auto year = ReadDigits(s, pos, 4, 4);
    if (!year || pos >= s.size() || s[pos] != '-')
        return false;
    ++pos;
    auto month = ReadDigits(s, pos, 1, 2);
    if (!month || pos >= s.size() || s[pos] != '-')
        return false;
    ++pos;
    auto day = ReadDigits(s, pos, 1, 2);
    if (!day)
        return false;
    d.Year = *year;
    d.Month = *month;
    d.Day = *day;
    return d.IsValid();
}

// Type name for messages; codes without a table name still get a readable one.
std::string TypeLabel(TFieldType type) {
    if (type == TFieldType::ftTimeStamp)
        return "TimeStamp";
    if (type == TFieldType::ftFMTBcd)
        return "FMTBcd";
    std::string name = FieldTypeName(type);
    return name.empty() ? "type " + std::to_string(static_cast<int>(type)) : name;
}

[[noreturn]] void ThrowNotValid(std::string_view text, TFieldType type) {
    throw Exception("'" + std::string(text) + "' is not a valid " + TypeLabel(type));
}

struct IntRange {
    std::int64_t Min;
    std::int64_t Max;
};

IntRange RangeOf(TFieldType type) {
    switch (type) {
    case TFieldType::ftSmallint:
        return {-32768, 32767};
    case TFieldType::ftWord:
        return {0, 65535};
    case TFieldType::ftInteger:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default:
        return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

TValue CheckedInteger(std::int64_t v, std::string_view shownText, TFieldType type) {
    const IntRange range = RangeOf(type);
    if (v < range.Min || v > range.Max)
        throw Exception("'" + std::string(shownText) + "' is out of range for " + TypeLabel(type) + " (" +
                        std::to_string(range.Min) + ".." + std::to_string(range.Max) + ")");
    return TValue::FromInt(v);
}

enum class Family { Text, Integer, Boolean, Float, Decimal, Date, Time, DateTime, Binary };

// The family of each type code, worked out once from the type's broad
// families (FieldType.h) and looked up per value.
constexpr Family FamilyOfCode(TFieldType type) {
    using enum TFieldType;
    if (IsIntegerType(type))
        return Family::Integer;
    if (IsFloatType(type))
        return Family::Float;
    if (IsDecimalType(type))
        return Family::Decimal;
    if (IsBinaryType(type))
        return Family::Binary;
    switch (type) {
    case ftBoolean:
        return Family::Boolean;
    case ftDate:
        return Family::Date;
    case ftTime:
        return Family::Time;
    case ftDateTime:
    case ftTimeStamp:
        return Family::DateTime;
    default:
        // Strings, text blobs and the types without a value form of their own.
        return Family::Text;
    }
}

constexpr auto Families = [] {
    std::array<Family, FieldTypeCount> families{};
    for (int code = 0; code < FieldTypeCount; ++code)
        families[static_cast<std::size_t>(code)] = FamilyOfCode(static_cast<TFieldType>(code));
    return families;
}();

Family FamilyOf(TFieldType type) {
    const auto code = static_cast<std::size_t>(type);
    return code < Families.size() ? Families[code] : FamilyOfCode(type);
}

} // namespace

char* FormatFloatTo(char* first, char* last, double v) {
    // Plain notation in the range where people read numbers (no "1e+06" for a
    // million), the exponent form for the very large and the very small, where
    // plain digits would run to hundreds of zeros. Both are the shortest text
    // of their notation that reads back to the same double.
    const double magnitude = std::fabs(v);
    const bool plain = magnitude == 0 || !std::isfinite(v) || (magnitude >= 1e-7 && magnitude < 1e21);
    return std::to_chars(first, last, v, plain ? std::chars_format::fixed : std::chars_format::scientific)
        .ptr;
}

std::string FormatFloat(double v) {
    char buffer[FloatTextCapacity];
    return std::string(buffer, FormatFloatTo(buffer, buffer + sizeof buffer, v));
}

namespace {

char* PutDigits(char* p, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

bool Within(int value, int last) {
    return value >= 0 && value <= last;
}

} // namespace

char* FormatDateTo(char* out, const TDate& d) {
    if (d.Infinite != 0) {
        const std::string_view word = d.Infinite > 0 ? "infinity" : "-infinity";
        return std::copy(word.begin(), word.end(), out);
    }
    if (!Within(d.Year, 9999) || !Within(d.Month, 99) || !Within(d.Day, 99))
        return out + std::snprintf(out, TemporalTextSize, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    char* p = PutDigits(out, d.Year, 4);
    *p++ = '-';
    p = PutDigits(p, d.Month, 2);
    *p++ = '-';
    return PutDigits(p, d.Day, 2);
}

char* FormatTimeTo(char* out, const TTime& t) {
    if (!Within(t.Hour, 99) || !Within(t.Minute, 99) || !Within(t.Second, 99) || !Within(t.Usec, 999999)) {
        if (t.Usec != 0)
            return out + std::snprintf(out, TemporalTextSize, "%02d:%02d:%02d.%06d", t.Hour, t.Minute,
                                       t.Second, t.Usec);
        return out + std::snprintf(out, TemporalTextSize, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    }
    char* p = PutDigits(out, t.Hour, 2);
    *p++ = ':';
    p = PutDigits(p, t.Minute, 2);
    *p++ = ':';
    p = PutDigits(p, t.Second, 2);
    if (t.Usec != 0) {
        *p++ = '.';
        // Whole milliseconds in the three digits every earlier form had, so
        // that those texts and the files holding them stay as they were.
        if (t.Usec % 1000 == 0)
            return PutDigits(p, t.Usec / 1000, 3);
        p = PutDigits(p, t.Usec, 6);
        while (p[-1] == '0') // a digit of the last three is not 0
            --p;
    }
    return p;
}

char* FormatDateTimeTo(char* out, const TDateTime& dt) {
    if (dt.IsInfinite())
        return FormatDateTo(out, dt.Date);
    // At most 35 characters of date, 47 of time and 13 of offset, whatever
    // their values.
    char* p = FormatDateTo(out, dt.Date);
    *p++ = ' ';
    p = FormatTimeTo(p, dt.Time);
    if (!dt.HasOffset)
        return p;
    std::int64_t magnitude = dt.OffsetSeconds;
    *p++ = magnitude < 0 ? '-' : '+';
    if (magnitude < 0)
        magnitude = -magnitude;
    const std::int64_t hours = magnitude / 3600;
    const int minutes = static_cast<int>(magnitude / 60 % 60);
    const int seconds = static_cast<int>(magnitude % 60);
    p = hours <= 99 ? PutDigits(p, static_cast<int>(hours), 2) : std::to_chars(p, p + 20, hours).ptr;
    if (minutes != 0 || seconds != 0) {
        *p++ = ':';
        p = PutDigits(p, minutes, 2);
        if (seconds != 0) {
            *p++ = ':';
            p = PutDigits(p, seconds, 2);
        }
    }
    return p;
}

std::string FormatDate(const TDate& d) {
    char buffer[TemporalTextSize];
    return std::string(buffer, FormatDateTo(buffer, d));
}

std::string FormatTime(const TTime& t) {
    char buffer[TemporalTextSize];
    return std::string(buffer, FormatTimeTo(buffer, t));
}

std::string FormatDateTime(const TDateTime& dt) {
    char buffer[TemporalTextSize];
    return std::string(buffer, FormatDateTimeTo(buffer, dt));
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    // Up to 18 digits, with or without a '-', fit in 64 bits whatever they are.
    const bool minus = !text.empty() && text.front() == '-';
    const std::size_t first = minus ? 1 : 0;
    if (text.size() > first && text.size() - first <= 18) {
        std::int64_t v = 0;
        std::size_t i = first;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            v = v * 10 + (text[i] - '0');
        if (i == text.size())
            return minus ? -v : v;
    }
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !IsDigit(s.front()))
        return std::nullopt;
    // Read the magnitude as unsigned so that the smallest value fits.
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size())
        return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maxPositive + 1)
            return std::nullopt;
        return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

namespace {

// The double a plain decimal ("12.5", "007", "3.") of at most 15 digits
// reads as, found without the general parse: its digits as a whole number
// divided by a power of ten. Both are exact doubles (below 2^53 and up to
// 10^22), and the quotient is rounded once, to the nearest double, so it is
// the double the general parse gives. False for any other text.
bool PlainDecimalValue(std::string_view s, double& value) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = -1; // digits after the point; -1 without one
    for (const char c : s) {
        if (IsDigit(c)) {
            if (++count > 15)
                return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (decimals >= 0)
                ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (count == 0)
        return false;
    value = static_cast<double>(digits) / powers[decimals > 0 ? decimals : 0];
    return true;
}

} // namespace

std::optional<double> ParseFloat(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (double plain = 0; PlainDecimalValue(s, plain))
        return negative ? -plain : plain;
    // from_chars would take a second sign; nothing else may follow the first.
    if (s.empty() || s.front() == '+' || s.front() == '-')
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::string> ParseDecimal(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Split into the digits and the number of them before the point.
    std::string digits;
    std::int64_t pointAt = -1;
    std::size_t pos = 0;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (IsDigit(c)) {
            digits += c;
        } else if (c == '.' && pointAt < 0) {
            pointAt = static_cast<std::int64_t>(digits.size());
        } else {
            break;
        }
    }
    if (digits.empty())
        return std::nullopt;
    if (pointAt < 0)
        pointAt = static_cast<std::int64_t>(digits.size());
    // An exponent moves the point ("1.5e3" is "1500", "25E-3" is "0.025").
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        auto exponent = ParseInteger(s.substr(pos + 1));
        const std::string_view rest = s.substr(pos + 1);
        if (!exponent || rest.empty() || rest.front() == ' ' || rest.back() == ' ' || *exponent > 1000 ||
            *exponent < -1000)
            return std::nullopt;
        pointAt += *exponent;
        pos = s.size();
    }
    if (pos != s.size())
        return std::nullopt;
    // Place the point within the digits, padding with zeros where it lies outside.
    if (pointAt < 0) {
        digits.insert(0, static_cast<std::size_t>(-pointAt), '0');
        pointAt = 0;
    } else if (pointAt > static_cast<std::int64_t>(digits.size())) {
        digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    }
    std::string integerPart = digits.substr(0, static_cast<std::size_t>(pointAt));
    const std::string fraction = digits.substr(static_cast<std::size_t>(pointAt));
    const auto firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);
    std::string result = integerPart;
    if (!fraction.empty())
        result += "." + fraction;
    const bool isZero = result.find_first_not_of("0.") == std::string::npos;
    if (negative && !isZero)
        result.insert(0, 1, '-');
    return result;
}

std::optional<TDate> ParseDate(std::string_view text) {
    // The form every formatter writes, without blanks to trim.
    if (TDate d; text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                 FixedDigits(text.data(), 4, d.Year) && FixedDigits(text.data() + 5, 2, d.Month) &&
                 FixedDigits(text.data() + 8, 2, d.Day)) {
        if ((d.Year >= 1 && d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 28) || d.IsValid())
            return d;
        return std::nullopt;
    }
    const std::string_view s = TrimBlanks(text);
    if (const int infinite = InfinityOf(s))
        return infinite > 0 ? TDate::Infinity() : TDate::MinusInfinity();
    std::size_t pos = 0;
    TDate d;
    if (!ParseDateAt(s, pos, d) || pos != s.size())
        return std::nullopt;
    return d;
}

std::optional<TTime> ParseTime(std::string_view text) {
    const std::string_view s = TrimBlanks(text);
    std::size_t pos = 0;
    TTime t;
    if (!ParseTimeAt(s, pos, t) || pos != s.size())
        return std::nullopt;
    return t;
}

std::optional<TDateTime> ParseDateTime(std::string_view text) {
    const std::string_view s = TrimBlanks(text);
    TDateTime dt;
    if (!s.empty() && !IsDigit(s.front())) {
        if (const int infinite = InfinityOf(s))
            return infinite > 0 ? TDateTime::Infinity() : TDateTime::MinusInfinity();
        return std::nullopt;
    }
    std::size_t pos = 0;
    if (!ParseDateAt(s, pos, dt.Date))
        return std::nullopt;
    if (pos == s.size())
        return dt;
    if (s[pos] != ' ' && s[pos] != 'T')
        return std::nullopt;
    ++pos;
    if (!ParseTimeAt(s, pos, dt.Time))
        return std::nullopt;
    if (pos == s.size())
        return dt;
    // No zone is looked up: the offset is kept as written.
    if (!ParseOffsetAt(s, pos, dt.OffsetSeconds) || pos != s.size())
        return std::nullopt;
    dt.HasOffset = true;
    return dt;
}

std::optional<bool> ParseBoolean(std::string_view text) {
    // The forms the formatter writes first.
    if (text == "True")
        return true;
    if (text == "False")
        return false;
    const std::string_view s = TrimBlanks(text);
    if (s == "1" || EqualsIgnoringCase(s, "true"))
        return true;
    if (s == "0" || EqualsIgnoringCase(s, "false"))
        return false;
    return std::nullopt;
}

TValue ValueFromText(std::string_view text, TFieldType type) {
    if (text.empty())
        return TValue::Null();
    switch (FamilyOf(type)) {
    case Family::Text:
        return TValue::FromText(std::string(text));
    case Family::Binary:
        return TValue::FromBytes(std::string(text));
    case Family::Integer: {
        auto v = ParseInteger(text);
        if (!v) {
            // Digits that overflow 64 bits are out of range rather than malformed.
            auto d = ParseDecimal(text);
            if (d && d->find('.') == std::string::npos && text.find_first_of("eE") == std::string_view::npos)
                throw Exception("'" + std::string(text) + "' is out of range for " + TypeLabel(type));
            ThrowNotValid(text, type);
        }
        return CheckedInteger(*v, text, type);
    }
    case Family::Boolean: {
        auto v = ParseBoolean(text);
        if (!v)
            ThrowNotValid(text, type);
        return TValue::FromBool(*v);
    }
    case Family::Float: {
        auto v = ParseFloat(text);
        if (!v)
            ThrowNotValid(text, type);
        return TValue::FromFloat(*v);
    }
    case Family::Decimal: {
        auto v = ParseDecimal(text);
        if (!v)
            ThrowNotValid(text, type);
        return TValue::FromDecimal(*v);
    }
    case Family::Date: {
        auto v = ParseDate(text);
        if (!v)
            ThrowNotValid(text, type);
        return TValue::FromDate(*v);
    }
    case Family::Time: {
        auto v = ParseTime(text);
        if (!v)
            ThrowNotValid(text, type);
        return TValue::FromTime(*v);
    }
    case Family::DateTime: {
        auto v = ParseDateTime(text);
        if (!v)
            ThrowNotValid(text, type);
        return TValue::FromDateTime(*v);
    }
    }
    ThrowNotValid(text, type);
}

TValue CoerceValue(const TValue& value, TFieldType type) {
    if (value.IsNull())
        return value;
    const TValue::Kind kind = value.GetKind();
    const Family family = FamilyOf(type);
    // Text takes the same road as typed-in text, with the same messages.
    if (kind == TValue::Kind::Text && family != Family::Text)
        return ValueFromText(std::get<std::string>(value.Raw()), type);
    auto cannot = [&]() -> Exception {
        return Exception("Cannot convert '" + value.ToText() + "' to " + TypeLabel(type));
    };
    switch (family) {
    case Family::Text:
        return kind == TValue::Kind::Text ? value : TValue::FromText(value.ToText());
    case Family::Binary:
        if (kind == TValue::Kind::Bytes)
            return value;
        throw cannot();
    case Family::Integer: {
        const std::int64_t v = value.AsInt();
        return CheckedInteger(v, std::to_string(v), type);
    }
    case Family::Boolean:
        return TValue::FromBool(value.AsBool());
    case Family::Float:
        return TValue::FromFloat(value.AsFloat());
    case Family::Decimal:
        switch (kind) {
        case TValue::Kind::Decimal:
            return value;
        case TValue::Kind::Integer:
            return TValue::FromDecimal(value.ToText());
        case TValue::Kind::Float: {
            const double v = std::get<double>(value.Raw());
            if (!std::isfinite(v))
                throw cannot();
            return TValue::FromDecimal(*ParseDecimal(FormatFloat(v)));
        }
        default:
            throw cannot();
        }
    case Family::Date:
        return TValue::FromDate(value.AsDate());
    case Family::Time:
        return TValue::FromTime(value.AsTime());
    case Family::DateTime:
        return TValue::FromDateTime(value.AsDateTime());
    }
    throw cannot();
}
