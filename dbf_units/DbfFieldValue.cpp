#include "dbf_units/DbfFieldValue.h"

#include "dbf_units/Coding.h"
#include "dbf_units/DbfErrors.h"
#include "platform/dataset/TextForms.h"
#include "platform/dataset/Value.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<int> g_yearOverride{0};

int CurrentYear() {
    const int year = g_yearOverride.load();
    if (year != 0)
        return year;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The member of TDbfValue a dataset type travels in, looked up by the type's
// code once per value instead of a chain of comparisons.
enum class TValueForm : std::uint8_t { None, Text, Int, Bool, Float, Day };

constexpr auto ValueForms = [] {
    std::array<TValueForm, FieldTypeCount> forms{};
    using enum TFieldType;
    for (TFieldType t : {ftString, ftFixedChar, ftWideString})
        forms[static_cast<std::size_t>(t)] = TValueForm::Text;
    for (TFieldType t : {ftSmallint, ftInteger, ftLargeint, ftAutoInc, ftWord})
        forms[static_cast<std::size_t>(t)] = TValueForm::Int;
    forms[static_cast<std::size_t>(ftBoolean)] = TValueForm::Bool;
    forms[static_cast<std::size_t>(ftFloat)] = TValueForm::Float;
    forms[static_cast<std::size_t>(ftCurrency)] = TValueForm::Float;
    forms[static_cast<std::size_t>(ftDate)] = TValueForm::Day;
    return forms;
}();

TValueForm FormOf(TFieldType type) {
    const auto code = static_cast<std::size_t>(type);
    return code < ValueForms.size() ? ValueForms[code] : TValueForm::None;
}

bool IsIntegerFamily(TFieldType type) {
    return FormOf(type) == TValueForm::Int;
}

// Parses an optional sign and digits covering the whole text.
bool ParseWhole(const char* begin, const char* end, std::int64_t& out) {
    if (begin < end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    const auto r = std::from_chars(begin, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// The number in characters [from, from + count) of `text`, blanks around it
// allowed; `numeric` tells whether there was one.
int PartNumber(std::string_view text, std::size_t from, std::size_t count, bool& numeric) {
    numeric = false;
    if (from >= text.size())
        return 0;
    std::string_view part = text.substr(from, count);
    const std::size_t b = part.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return 0;
    part = part.substr(b, part.find_last_not_of(' ') - b + 1);
    std::int64_t v = 0;
    if (!ParseWhole(part.data(), part.data() + part.size(), v) || v < INT32_MIN || v > INT32_MAX)
        return 0;
    numeric = true;
    return static_cast<int>(v);
}

// Writes `value` (0 or more) as exactly `width` digits, zeros first.
void PutDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
}

void RaiseTooLong(std::size_t length, int size) {
    throw EDbfFileError("Field data too long :" + std::to_string(length) + " (must be between 1 and " +
                        std::to_string(size) + ").");
}

// Puts a column's text into its `size` bytes at `p`: a String's text is cut to
// the width, any other text that does not fit raises; the rest is blanks, on
// the left for right-aligned numbers, else on the right.
void PutColumnText(std::uint8_t* p, int size, const char* text, std::size_t length, bool isString,
                   bool rightAlign) {
    if (length > static_cast<std::size_t>(size)) {
        if (!isString)
            RaiseTooLong(length, size);
        length = static_cast<std::size_t>(size);
    }
    const std::size_t pad = static_cast<std::size_t>(size) - length;
    if (rightAlign) {
        std::memset(p, ' ', pad);
        p += pad;
    } else {
        std::memset(p + length, ' ', pad);
    }
    if (length > 0) // an empty text may come without storage
        std::memcpy(p, text, length);
}

// Visual FoxPro records hold forms (binary numbers, null flags, lengths)
// this engine does not write: writing one of their columns would corrupt it.
[[noreturn]] void RaiseVisualFoxProColumn(const TDbfFieldDef& def) {
    throw EDbfFileError("Column " + def.Name() +
                        " is a Visual FoxPro column, which this engine does not write");
}

// The column's bytes in a record about to be written: raises when the column
// does not lie inside the record, or when it is of a form this engine does
// not write.
std::uint8_t* WritableColumn(const TDbfFieldDef& def, int recordSize, std::uint8_t* record) {
    const int offset = def.FieldOffset();
    const int size = def.Size();
    if (offset < 1 || size < 1 || offset + size > recordSize)
        throw EDbfFileError("Column " + def.Name() + " does not lie inside the record");
    if (def.VisualFoxPro())
        RaiseVisualFoxProColumn(def);
    return record + offset;
}

// Julian day number of the day before 1 January of year 1 (day number 0).
constexpr std::int64_t JulianDayOfDayZero = 1721425;

// Whether bit `bit` of the column's null-flags column is set in `record`.
bool NullFlag(const TDbfFieldDef& def, int bit, int recordSize, const std::uint8_t* record) {
    const int at = def.NullFlagsOffset() + bit / 8;
    if (bit < 0 || def.NullFlagsSize() <= bit / 8 || def.NullFlagsOffset() < 1 ||
        def.NullFlagsOffset() + def.NullFlagsSize() > recordSize)
        return false;
    return (record[at] >> (bit % 8) & 1) != 0;
}

// The Visual FoxPro binary forms; `handled` false for a column in a text form.
bool GetVisualFoxProValue(const TDbfFieldDef& def, int recordSize, TDbfValue* dest, const std::uint8_t* p,
                          const std::uint8_t* record, bool& handled) {
    const int size = def.Size();
    handled = true;
    switch (def.NativeFieldType()) {
    case 'I':
        if (size < 4)
            return false;
        if (dest) {
            const auto v = static_cast<std::int32_t>(dbf::GetLE32(p));
            dest->Int = v;
            dest->Float = v;
        }
        return true;
    case 'M':
    case 'G':
    case 'P':
    case 'W': {
        if (size != 4)
            break; // a block number in digits
        const std::uint32_t block = dbf::GetLE32(p);
        // Blanks are how some programs leave a memo column never filled.
        if (block == 0 || block == 0x20202020u)
            return false;
        if (dest) {
            dest->Int = block;
            dest->Float = block;
        }
        return true;
    }
    case 'T': {
        if (size < 8)
            return false;
        const std::uint32_t day = dbf::GetLE32(p);
        const std::uint32_t msec = dbf::GetLE32(p + 4);
        // Zero bytes or blanks: a date and time never set.
        if ((day == 0 && msec == 0) || (day == 0x20202020u && msec == 0x20202020u))
            return false;
        if (dest)
            dest->Float =
                static_cast<double>(static_cast<std::int64_t>(day) - JulianDayOfDayZero) * 86400000.0 +
                static_cast<double>(msec);
        return true;
    }
    case 'Y':
        if (size < 8)
            return false;
        if (dest)
            dest->Float = static_cast<double>(static_cast<std::int64_t>(dbf::GetLE64(p))) / 10000.0;
        return true;
    case 'B':
        if (size < 8)
            return false;
        if (dest)
            dest->Float = dbf::BitsDouble(dbf::GetLE64(p));
        return true;
    case 'V':
    case 'Q': {
        // The whole width, or with the length bit set as long as its last byte says.
        std::size_t length = static_cast<std::size_t>(size);
        if (def.LengthBit() >= 0 && NullFlag(def, def.LengthBit(), recordSize, record))
            length = std::min<std::size_t>(p[size - 1], static_cast<std::size_t>(size - 1));
        if (length == 0)
            return false;
        if (dest)
            dest->Text.assign(reinterpret_cast<const char*>(p), length);
        return true;
    }
    default:
        break;
    }
    handled = false;
    return false;
}

} // namespace

void SetDbfCurrentYear(int year) {
    g_yearOverride.store(year);
}

std::int32_t DbfDateFromText(std::string_view text) {
    bool numeric = false;
    int day = PartNumber(text, 6, 2, numeric);
    if (!numeric || day == 0)
        day = 1;
    int month = PartNumber(text, 4, 2, numeric);
    if (!numeric || month == 0)
        month = 1;
    int year = PartNumber(text, 0, 4, numeric);
    if (!numeric)
        year = 0;
    if (year < 100) {
        const std::string_view head = text.substr(0, std::min<std::size_t>(4, text.size()));
        const std::size_t b = head.find_first_not_of(' ');
        const std::size_t len = b == std::string_view::npos ? 0 : head.find_last_not_of(' ') - b + 1;
        if (len == 1 || len == 2) {
            const int base = CurrentYear() - 50;
            year = (base / 100) * 100 + year;
            if (year < base)
                year += 100;
        }
    }
    const TDate date{year, month, day};
    if (year < 1 || !date.IsValid())
        return 0;
    return static_cast<std::int32_t>(date.DayNumber());
}

bool IsDbfNumberText(const char* begin, const char* end) {
    // An optional sign, digits with at most one decimal point or comma (a
    // decimal comma where there is no point), an optional exponent.
    const char* p = begin;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    int digits = 0;
    int separators = 0;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9')
            ++digits;
        else if ((*p == '.' || *p == ',') && ++separators == 1)
            continue;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* exponent = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p == exponent)
            return false;
    }
    return p == end;
}

bool HoldsNotANumber(const TDbfFieldDef& def, int recordSize, const std::uint8_t* record) {
    if (def.VisualFoxPro() || (def.NativeFieldType() != 'N' && def.NativeFieldType() != 'F'))
        return false;
    const int offset = def.FieldOffset();
    const int size = def.Size();
    if (offset < 1 || size < 1 || offset + size > recordSize)
        return false;
    const char* begin = reinterpret_cast<const char*>(record + offset);
    const char* end = begin + size;
    while (begin < end && static_cast<unsigned char>(*begin) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32)
        --end;
    const char* stars = begin;
    while (stars < end && *stars == '*')
        ++stars;
    return begin != end && stars != end && !IsDbfNumberText(begin, end);
}

TNotANumberCounter::TNotANumberCounter(const TDbfFieldDefs& defs, int recordSize) : m_recordSize(recordSize) {
    for (int i = 0; i < defs.Count(); ++i) {
        const TDbfFieldDef& def = defs[i];
        if (!def.VisualFoxPro() && (def.NativeFieldType() == 'N' || def.NativeFieldType() == 'F'))
            m_columns.push_back(&def);
    }
}

std::string NotANumberLine(std::int64_t count) {
    if (count <= 0)
        return {};
    if (count == 1)
        return "1 numeric value is not a number: shown as NULL";
    return std::to_string(count) + " numeric values are not numbers: shown as NULL";
}

bool GetFieldValue(const TDbfFieldDef& def, int recordSize, TFieldType type, TDbfValue* dest,
                   const std::uint8_t* record) {
    const int offset = def.FieldOffset();
    const int size = def.Size();
    if (offset < 1 || size < 1 || offset + size > recordSize)
        return false;
    const std::uint8_t* p = record + offset;
    if (def.VisualFoxPro()) {
        if (def.NullBit() >= 0 && NullFlag(def, def.NullBit(), recordSize, record))
            return false;
        bool handled = false;
        const bool has = GetVisualFoxProValue(def, recordSize, dest, p, record, handled);
        if (handled)
            return has;
    }
    switch (def.NativeFieldType()) {
    case '+':
    case 'I': {
        if (size < 4)
            return false;
        const std::uint32_t raw = dbf::GetBE32(p);
        if (raw == 0)
            return false;
        if (dest) {
            const auto v = static_cast<std::int32_t>(raw ^ 0x80000000u);
            dest->Int = v;
            dest->Float = v;
        }
        return true;
    }
    case '@':
    case 'O': {
        if (size < 8)
            return false;
        const std::uint64_t raw = dbf::GetBE64(p);
        if (raw == 0)
            return false;
        if (dest) {
            double d;
            if (def.NativeFieldType() == '@')
                d = dbf::BitsDouble(raw);
            else if (static_cast<std::int64_t>(raw) > 0)
                d = dbf::BitsDouble(~raw);
            else
                d = dbf::BitsDouble(raw ^ 0x8000000000000000ull);
            dest->Float = d;
        }
        return true;
    }
    default:
        break;
    }
    const char* begin = reinterpret_cast<const char*>(p);
    const char* end = begin + size;
    while (begin < end && static_cast<unsigned char>(*begin) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32)
        --end;
    if (begin == end)
        return false;
    if (def.NativeFieldType() == 'N' || def.NativeFieldType() == 'F') {
        // A number column filled with asterisks holds no number (the dBase
        // overflow mark, and how other programs write an empty number).
        const char* p2 = begin;
        while (p2 < end && *p2 == '*')
            ++p2;
        if (p2 == end)
            return false;
    }
    // '?' is the dBase mark of a logical value never set.
    if (def.NativeFieldType() == 'L' && *begin == '?')
        return false;
    if ((def.NativeFieldType() == 'N' || def.NativeFieldType() == 'F') && FormOf(type) != TValueForm::Text &&
        !IsDbfNumberText(begin, end))
        return false; // bytes that are no number ("abc", "1,200.00") hold no value
    if (!dest)
        return true;
    switch (FormOf(type)) {
    case TValueForm::Text: {
        // Up to the first zero byte, as a zero-terminated value would hold.
        const void* zero = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
        dest->Text.assign(begin, zero ? static_cast<const char*>(zero) : end);
        break;
    }
    case TValueForm::Int: {
        std::int64_t v = 0;
        if (!ParseWhole(begin, end, v)) {
            // "1234." and "12.0" are whole numbers too.
            double d = 0;
            const char* b = *begin == '+' ? begin + 1 : begin;
            const auto r = std::from_chars(b, end, d);
            v = r.ec == std::errc() && r.ptr == end && std::isfinite(d) && d == std::floor(d) &&
                        std::fabs(d) < 9.2e18
                    ? static_cast<std::int64_t>(d)
                    : 0;
        }
        dest->Int = v;
        break;
    }
    case TValueForm::Bool:
        dest->Bool = *begin == 'T' || *begin == 't' || *begin == 'Y' || *begin == 'y';
        break;
    case TValueForm::Float: {
        char buffer[64];
        std::size_t n = static_cast<std::size_t>(end - begin);
        double v = 0;
        // The usual text, read where it stands; a decimal comma (or a '+')
        // is read from a copy with a point instead.
        const auto direct = std::from_chars(begin, end, v);
        if (n < sizeof buffer && direct.ec == std::errc() && direct.ptr == end) {
            dest->Float = v;
            break;
        }
        v = 0;
        if (n < sizeof buffer) {
            std::memcpy(buffer, begin, n);
            if (!std::memchr(buffer, '.', n))
                if (char* comma = static_cast<char*>(std::memchr(buffer, ',', n)))
                    *comma = '.';
            const char* b = buffer;
            if (*b == '+')
                ++b;
            const auto r = std::from_chars(b, buffer + n, v);
            if (r.ec != std::errc() || r.ptr != buffer + n)
                v = 0;
        }
        dest->Float = v;
        break;
    }
    case TValueForm::Day:
        dest->Day = DbfDateFromText(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        break;
    case TValueForm::None:
        break;
    }
    return true;
}

namespace {

// Room for the fixed-point form kept (at most 18 integer digits, sign,
// point and the decimals of a column of up to 255 bytes). A longer form does
// not fit; its integer part is too long anyway, so the scientific form is
// written instead.
constexpr std::size_t FloatBufferSize = 400;

// The common case of FormatFiniteDbfFloat without rounding twice: `text` (a
// plain decimal that reads back to v) padded with zeros to `prec` decimals,
// when that is the text the rounding gives. It is when the text has no more
// decimals than `prec` and at most `digits` significant digits (rounding v to
// `digits` digits then gives v back), and its padded form spans at most 15
// significant digits: v lies within half a unit of its last place of the
// text, closer than half a unit of the last decimal written, so the decimals
// that rounding gives are the text's. PaddableDecimals tells whether the
// text is of that kind: its number of decimals, -1 when it is not.
// When `whole` is given, it gets the text's digits as one whole number
// (only meaningful when `count`, which gets how many digits there are, is at
// most 18).
int PaddableDecimals(std::string_view text, int digits, int prec, std::uint64_t* whole = nullptr,
                     int* count = nullptr) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* c = begin;
    if (c < end && *c == '-')
        ++c;
    const char* const intBegin = c;
    // One pass: the digits from the first non-zero one to the end (the
    // significant span of the text), and below 1 the zeros after "0.".
    int significant = 0;
    std::uint64_t number = 0;
    while (c < end && *c >= '0' && *c <= '9') {
        significant += significant > 0 || *c != '0' ? 1 : 0;
        number = number * 10 + static_cast<std::uint64_t>(*c - '0');
        ++c;
    }
    const int intDigits = static_cast<int>(c - intBegin);
    // One integer digit at least, and no leading zero but the only one.
    if (intDigits == 0 || (intDigits > 1 && *intBegin == '0'))
        return -1;
    int decimals = 0;
    int leadingZeros = 0; // of the fraction, before its first non-zero digit
    if (c < end) {
        if (*c != '.')
            return -1;
        ++c;
        for (; c < end && *c >= '0' && *c <= '9'; ++c, ++decimals) {
            if (significant == 0 && *c == '0')
                ++leadingZeros;
            else
                ++significant;
            number = number * 10 + static_cast<std::uint64_t>(*c - '0');
        }
        if (c != end || decimals == 0)
            return -1;
    }
    if (decimals > prec || intDigits > digits || significant > digits)
        return -1;
    if (whole) {
        *whole = number;
        *count = intDigits + decimals;
    }
    // The span of the padded text: its integer digits (when not just "0")
    // and every decimal; below 1, the decimals from the first non-zero one.
    int span = prec;
    if (intDigits > 1 || *intBegin != '0')
        span += intDigits;
    else if (significant == 0)
        span = 0; // zero: every text of it is exact
    else
        span -= leadingZeros;
    if (span > 15 || text.size() + static_cast<std::size_t>(prec) + 1 > FloatBufferSize)
        return -1;
    return decimals;
}

// The padded text into `out` (room for FloatBufferSize); returns its length,
// 0 when the text is not of that kind.
std::size_t PadDbfDecimalText(char* out, std::string_view text, int digits, int prec) {
    const int decimals = PaddableDecimals(text, digits, prec);
    if (decimals < 0)
        return 0;
    std::memcpy(out, text.data(), text.size());
    std::size_t n = text.size();
    if (prec > 0) {
        if (decimals == 0)
            out[n++] = '.';
        std::memset(out + n, '0', static_cast<std::size_t>(prec - decimals));
        n += static_cast<std::size_t>(prec - decimals);
    }
    return n;
}

// PadDbfDecimalText of the shortest text that reads back to v.
std::size_t PadShortestDbfFloat(char* out, double v, int digits, int prec) {
    char shortest[64];
    const auto r = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return 0;
    return PadDbfDecimalText(out, std::string_view(shortest, static_cast<std::size_t>(r.ptr - shortest)),
                             digits, prec);
}

// FormatDbfFloat of a finite value into `buffer` (FloatBufferSize bytes);
// returns the text's length.
std::size_t FormatFiniteDbfFloat(char* buffer, double v, int size, int prec) {
    char* const last = buffer + FloatBufferSize;
    const int digits = std::clamp(size, 1, 18);
    if (const std::size_t n = PadShortestDbfFloat(buffer, v, digits, prec))
        return n;
    double rounded = v;
    std::to_chars_result r{};
    if (digits < 17) {
        // Round to `digits` significant digits first (a double holds at most 17).
        r = std::to_chars(buffer, last, v, std::chars_format::scientific, digits - 1);
        std::from_chars(buffer, r.ptr, rounded);
    }
    r = std::to_chars(buffer, last, rounded, std::chars_format::fixed, std::max(prec, 0));
    if (r.ec == std::errc()) {
        int intDigits = 0;
        for (const char* c = buffer; c < r.ptr && *c != '.'; ++c)
            if (*c >= '0' && *c <= '9')
                ++intDigits;
        if (intDigits <= digits)
            return static_cast<std::size_t>(r.ptr - buffer);
    }
    // Scientific form: mantissa without trailing zeros, 'E', plain exponent.
    r = std::to_chars(buffer, last, v, std::chars_format::scientific, digits - 1);
    char* const e = std::find(buffer, r.ptr, 'e');
    int exponent = 0;
    const bool negative = e + 1 < r.ptr && e[1] == '-';
    for (const char* c = e + 1; c < r.ptr; ++c)
        if (*c >= '0' && *c <= '9')
            exponent = exponent * 10 + (*c - '0');
    char* end = e;
    if (std::find(buffer, e, '.') != e) {
        while (end > buffer && end[-1] == '0')
            --end;
        if (end > buffer && end[-1] == '.')
            --end;
    }
    *end++ = 'E';
    end = std::to_chars(end, last, negative ? -exponent : exponent).ptr;
    return static_cast<std::size_t>(end - buffer);
}

} // namespace

std::string FormatDbfFloat(double v, int size, int prec) {
    if (!std::isfinite(v))
        return std::string(static_cast<std::size_t>(size) + 1, '*'); // never fits: refused
    char buffer[FloatBufferSize];
    return std::string(buffer, FormatFiniteDbfFloat(buffer, v, size, prec));
}

void PutDbfStringText(std::uint8_t* column, int size, std::string_view bytes) {
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()) : bytes.size();
    PutColumnText(column, size, bytes.data(), length, true, false);
}

void PutDbfIntegerText(std::uint8_t* column, int size, std::int64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<std::size_t>(r.ptr - buffer);
    if (length > static_cast<std::size_t>(size))
        RaiseTooLong(length, size);
    // Right-aligned: blanks, then the digits (a short copy, done here).
    const std::size_t pad = static_cast<std::size_t>(size) - length;
    for (std::size_t i = 0; i < pad; ++i)
        column[i] = ' ';
    for (std::size_t i = 0; i < length; ++i)
        column[pad + i] = static_cast<std::uint8_t>(buffer[i]);
}

void PutDbfFloatText(std::uint8_t* column, int size, int prec, double value) {
    if (!std::isfinite(value))
        RaiseTooLong(static_cast<std::size_t>(size) + 1, size); // as FormatDbfFloat's text
    char buffer[FloatBufferSize];
    PutColumnText(column, size, buffer, FormatFiniteDbfFloat(buffer, value, size, prec), false, true);
}

namespace {

// PutDbfDecimalText once PaddableDecimals has found the text's `decimals`.
void PutPaddedDecimals(std::uint8_t* column, int size, int prec, std::string_view text, int decimals) {
    // PadDbfDecimalText's text right-aligned, written where it goes.
    const std::size_t point = prec > 0 && decimals == 0 ? 1 : 0;
    const std::size_t zeros = prec > 0 ? static_cast<std::size_t>(prec - decimals) : 0;
    const std::size_t length = text.size() + point + zeros;
    if (length > static_cast<std::size_t>(size))
        RaiseTooLong(length, size);
    std::uint8_t* p = column;
    std::memset(p, ' ', static_cast<std::size_t>(size) - length);
    p += static_cast<std::size_t>(size) - length;
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    if (point)
        *p++ = '.';
    std::memset(p, '0', zeros);
}

} // namespace

bool PutDbfDecimalText(std::uint8_t* column, int size, int prec, std::string_view text) {
    const int decimals = PaddableDecimals(text, std::clamp(size, 1, 18), prec);
    if (decimals < 0)
        return false;
    PutPaddedDecimals(column, size, prec, text, decimals);
    return true;
}

bool PutDbfDecimalText(std::uint8_t* column, int size, int prec, std::string_view text, double& value) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t whole = 0;
    int count = 0;
    const int decimals = PaddableDecimals(text, std::clamp(size, 1, 18), prec, &whole, &count);
    // Up to 15 digits and their power of ten are exact doubles: the quotient,
    // rounded once, is the double the text reads as.
    if (decimals < 0 || count > 15)
        return false;
    PutPaddedDecimals(column, size, prec, text, decimals);
    const double magnitude = static_cast<double>(whole) / powers[decimals];
    value = text.front() == '-' ? -magnitude : magnitude;
    return true;
}

void PutDbfIntegerDigits(std::uint8_t* column, int size, std::string_view text) {
    const std::size_t length = text.size();
    if (length > static_cast<std::size_t>(size))
        RaiseTooLong(length, size);
    const std::size_t pad = static_cast<std::size_t>(size) - length;
    for (std::size_t i = 0; i < pad; ++i)
        column[i] = ' ';
    std::memcpy(column + pad, text.data(), length);
}

void PutDbfIsoDateText(std::uint8_t* column, int size, std::string_view text, const TDate& date) {
    if (size != 8) {
        PutDbfDateText(column, size, date);
        return;
    }
    // yyyy-mm-dd: its digits are the ones yyyymmdd writes.
    std::memcpy(column, text.data(), 4);
    std::memcpy(column + 4, text.data() + 5, 2);
    std::memcpy(column + 6, text.data() + 8, 2);
}

void PutDbfDateText(std::uint8_t* column, int size, const TDate& date) {
    if (date.Year >= 0 && date.Year <= 9999 && date.Month >= 0 && date.Month <= 99 && date.Day >= 0 &&
        date.Day <= 99) {
        char buffer[8];
        PutDigits(buffer, date.Year, 4);
        PutDigits(buffer + 4, date.Month, 2);
        PutDigits(buffer + 6, date.Day, 2);
        if (size == 8)
            std::memcpy(column, buffer, 8); // the usual width: nothing to pad
        else
            PutColumnText(column, size, buffer, 8, false, false);
        return;
    }
    const std::string text = std::to_string(date.Year) + "0101";
    PutColumnText(column, size, text.data(), text.size(), false, false);
}

bool DbfIsoDate(std::string_view text, TDate& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // Straight on, without a branch per digit: a byte that is no digit
    // gives a "digit" above 9.
    unsigned d[10];
    for (std::size_t i = 0; i < 10; ++i)
        d[i] = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
    if ((d[0] > 9) | (d[1] > 9) | (d[2] > 9) | (d[3] > 9) | (d[5] > 9) | (d[6] > 9) | (d[8] > 9) | (d[9] > 9))
        return false;
    date = TDate{static_cast<int>(((d[0] * 10 + d[1]) * 10 + d[2]) * 10 + d[3]),
                 static_cast<int>(d[5] * 10 + d[6]), static_cast<int>(d[8] * 10 + d[9])};
    // Days up to the 28th exist in every month of every year.
    if (date.Year >= 1 && date.Month >= 1 && date.Month <= 12 && date.Day >= 1 && date.Day <= 28)
        return true;
    return date.IsValid();
}

void PutDbfBooleanText(std::uint8_t* column, int size, bool value) {
    const char letter = value ? 'T' : 'F';
    PutColumnText(column, size, &letter, 1, false, false);
}

TDbfTextForm DbfTextFormOf(const TDbfFieldDef& def, TFieldType type, int recordSize) {
    const int offset = def.FieldOffset();
    const bool inside = offset >= 1 && def.Size() >= 1 && offset + def.Size() <= recordSize;
    if (!inside || def.VisualFoxPro() || type != def.FieldType())
        return TDbfTextForm::General;
    const std::uint8_t letter = def.NativeFieldType();
    const bool number = letter == 'N' || letter == 'F';
    switch (type) {
    case TFieldType::ftString:
        return letter == 'C' ? TDbfTextForm::Text : TDbfTextForm::General;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        return number ? TDbfTextForm::Integer : TDbfTextForm::General;
    case TFieldType::ftFloat:
        return number ? TDbfTextForm::Float : TDbfTextForm::General;
    case TFieldType::ftDate:
        return letter == 'D' ? TDbfTextForm::Date : TDbfTextForm::General;
    case TFieldType::ftBoolean:
        return letter == 'L' ? TDbfTextForm::Boolean : TDbfTextForm::General;
    default:
        return TDbfTextForm::General;
    }
}

namespace {

bool IsDigitByte(char c) {
    return c >= '0' && c <= '9';
}

// Whether [begin, end) is a whole number's shortest text, the one
// std::to_string gives back for the number GetFieldValue reads from it: an
// optional '-', then "0" or up to 18 digits without a leading zero ("-0" is
// not: it reads as 0).
bool IsShortestInteger(const char* begin, const char* end) {
    const char* p = begin < end && *begin == '-' ? begin + 1 : begin;
    const std::ptrdiff_t digits = end - p;
    if (digits < 1 || digits > 18 || (*p == '0' && (digits > 1 || p != begin)))
        return false;
    for (; p < end; ++p)
        if (!IsDigitByte(*p))
            return false;
    return true;
}

// The shortest text of the double a plain decimal [begin, end) reads as, as
// FormatFloat writes it, when that is the decimal itself without the zeros
// ending its fraction: an optional '-', "0" or digits without a leading
// zero, optionally '.' and digits; at most 15 integer digits and 15
// significant ones (any such decimal is the only one of its length that
// reads back to its double, so it is the shortest); at least 1e-7 when not
// zero (FormatFloat's plain range). `length` gets the length of that text.
bool ShortestDecimal(const char* begin, const char* end, std::size_t& length) {
    const char* p = begin < end && *begin == '-' ? begin + 1 : begin;
    const char* const intBegin = p;
    while (p < end && IsDigitByte(*p))
        ++p;
    const std::ptrdiff_t intDigits = p - intBegin;
    if (intDigits < 1 || intDigits > 15 || (*intBegin == '0' && intDigits > 1))
        return false;
    const char* last = p; // after the last digit that stays
    const char* firstSignificant = *intBegin != '0' ? intBegin : nullptr;
    if (p < end) {
        if (*p != '.' || p + 1 == end)
            return false;
        for (const char* d = p + 1; d < end; ++d) {
            if (!IsDigitByte(*d))
                return false;
            if (*d != '0') {
                last = d + 1;
                if (!firstSignificant)
                    firstSignificant = d;
            }
        }
    }
    if (firstSignificant) {
        int significant = 0;
        for (const char* d = firstSignificant; d < last; ++d)
            significant += IsDigitByte(*d) ? 1 : 0;
        if (significant > 15)
            return false;
        // Below 1: the first significant digit at most 7 places after the point.
        if (*intBegin == '0' && firstSignificant - (intBegin + 1) > 7)
            return false;
    }
    length = static_cast<std::size_t>(last - begin);
    return true;
}

} // namespace

bool DbfShortestInteger(std::string_view text, std::int64_t& value) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    if (!IsShortestInteger(begin, end))
        return false;
    std::int64_t v = 0;
    for (const char* p = *begin == '-' ? begin + 1 : begin; p < end; ++p)
        v = v * 10 + (*p - '0');
    value = *begin == '-' ? -v : v;
    return true;
}

bool GetDbfFieldText(const TDbfFieldDef& def, int recordSize, TDbfTextForm form, const std::uint8_t* record,
                     std::string& text) {
    const int offset = def.FieldOffset();
    const int size = def.Size();
    if (form == TDbfTextForm::General || offset < 1 || size < 1 || offset + size > recordSize)
        return false;
    const char* begin = reinterpret_cast<const char*>(record + offset);
    const char* end = begin + size;
    if (form == TDbfTextForm::Date) {
        // Eight digits are the date they spell, a month or day of 00 taken as
        // 01 (DbfDateFromText); no such date is no value.
        if (size != 8)
            return false;
        int n[8];
        for (int i = 0; i < 8; ++i) {
            if (!IsDigitByte(begin[i]))
                return false;
            n[i] = begin[i] - '0';
        }
        const int month = n[4] * 10 + n[5];
        const int day = n[6] * 10 + n[7];
        const TDate date{((n[0] * 10 + n[1]) * 10 + n[2]) * 10 + n[3], month == 0 ? 1 : month,
                         day == 0 ? 1 : day};
        if (!date.IsValid()) {
            text.clear();
            return true;
        }
        char buffer[TemporalTextSize];
        text.assign(buffer, FormatDateTo(buffer, date));
        return true;
    }
    // As GetFieldValue: blanks and control bytes around the value are not part of it.
    while (begin < end && static_cast<unsigned char>(*begin) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32)
        --end;
    if (begin == end) {
        text.clear();
        return true;
    }
    switch (form) {
    case TDbfTextForm::Text: {
        const void* zero = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
        text.assign(begin, zero ? static_cast<const char*>(zero) : end);
        return true;
    }
    case TDbfTextForm::Boolean:
        if (*begin == '?')
            text.clear();
        else
            text = *begin == 'T' || *begin == 't' || *begin == 'Y' || *begin == 'y' ? "True" : "False";
        return true;
    case TDbfTextForm::Integer:
    case TDbfTextForm::Float: {
        if (std::all_of(begin, end, [](char c) { return c == '*'; })) {
            text.clear();
            return true;
        }
        if (form == TDbfTextForm::Integer) {
            if (!IsShortestInteger(begin, end))
                return false;
            text.assign(begin, end);
            return true;
        }
        // GetFieldValue reads a number of 64 characters or more as 0.
        std::size_t length = 0;
        if (end - begin >= 64 || !ShortestDecimal(begin, end, length))
            return false;
        text.assign(begin, length);
        return true;
    }
    default:
        return false;
    }
}

void SetFieldValue(const TDbfFieldDef& def, int recordSize, TFieldType type, std::uint8_t* record,
                   const TDbfValue* value) {
    const int size = def.Size();
    std::uint8_t* p = WritableColumn(def, recordSize, record);
    switch (def.NativeFieldType()) {
    case '+':
    case 'I':
        if (size < 4)
            throw EDbfFileError("Column " + def.Name() + " is too narrow for its type");
        if (value) {
            const std::int64_t v = type == TFieldType::ftFloat ? std::llround(value->Float) : value->Int;
            if (v < INT32_MIN || v > INT32_MAX)
                throw EDbfFileError("Value " + std::to_string(v) + " does not fit column " + def.Name());
            dbf::PutBE32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) ^ 0x80000000u);
        } else {
            dbf::PutBE32(p, 0);
        }
        return;
    case 'O':
    case '@':
        if (size < 8)
            throw EDbfFileError("Column " + def.Name() + " is too narrow for its type");
        if (!value) {
            dbf::PutBE64(p, 0);
        } else {
            const double d = IsIntegerFamily(type) ? static_cast<double>(value->Int) : value->Float;
            std::uint64_t bits = dbf::DoubleBits(d);
            if (def.NativeFieldType() == 'O')
                bits = d < 0 ? ~bits : bits ^ 0x8000000000000000ull;
            dbf::PutBE64(p, bits);
        }
        return;
    default:
        break;
    }
    // Text forms: numbers right-aligned, everything else left-aligned; blanks
    // fill the rest, and no value (or a type without a text form) is all blanks.
    switch (value ? FormOf(type) : TValueForm::None) {
    case TValueForm::Text:
        PutDbfStringText(p, size, value->Text);
        break;
    case TValueForm::Int:
        PutDbfIntegerText(p, size, value->Int);
        break;
    case TValueForm::Bool:
        PutDbfBooleanText(p, size, value->Bool);
        break;
    case TValueForm::Float:
        PutDbfFloatText(p, size, def.Prec(), value->Float);
        break;
    case TValueForm::Day:
        PutDbfDateText(p, size, TDate::FromDayNumber(value->Day));
        break;
    case TValueForm::None:
        std::memset(p, ' ', static_cast<std::size_t>(size));
        break;
    }
}

void SetFieldString(const TDbfFieldDef& def, int recordSize, std::uint8_t* record, std::string_view bytes) {
    switch (def.NativeFieldType()) {
    case '+':
    case 'I':
    case 'O':
    case '@': {
        // Binary columns take what SetFieldValue makes of a String value.
        TDbfValue value;
        value.Text.assign(bytes);
        SetFieldValue(def, recordSize, TFieldType::ftString, record, &value);
        return;
    }
    default:
        break;
    }
    PutDbfStringText(WritableColumn(def, recordSize, record), def.Size(), bytes);
}
