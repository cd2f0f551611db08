#include "dbf_units/DbfFieldValue.h"

#include "dbf_units/Coding.h"
#include "dbf_units/DbfErrors.h"
#include "platform/dataset/Value.h"

#include <algorithm>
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

bool IsIntegerFamily(TFieldType type) {
    return type == TFieldType::ftSmallint || type == TFieldType::ftInteger ||
           type == TFieldType::ftLargeint || type == TFieldType::ftAutoInc || type == TFieldType::ftWord;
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

bool GetFieldValue(const TDbfFieldDef& def, int recordSize, TFieldType type, TDbfValue* dest,
                   const std::uint8_t* record) {
    const int offset = def.FieldOffset();
    const int size = def.Size();
    if (offset < 1 || size < 1 || offset + size > recordSize)
        return false;
    const std::uint8_t* p = record + offset;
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
    if (!dest)
        return true;
    if (type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString) {
        // Up to the first zero byte, as a zero-terminated value would hold.
        const void* zero = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
        dest->Text.assign(begin, zero ? static_cast<const char*>(zero) : end);
    } else if (IsIntegerFamily(type)) {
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
    } else if (type == TFieldType::ftBoolean) {
        dest->Bool = *begin == 'T' || *begin == 't' || *begin == 'Y' || *begin == 'y';
    } else if (type == TFieldType::ftFloat || type == TFieldType::ftCurrency) {
        char buffer[64];
        std::size_t n = static_cast<std::size_t>(end - begin);
        double v = 0;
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
    } else if (type == TFieldType::ftDate) {
        dest->Day = DbfDateFromText(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
    return true;
}

std::string FormatDbfFloat(double v, int size, int prec) {
    if (!std::isfinite(v))
        return std::string(static_cast<std::size_t>(size) + 1, '*'); // never fits: refused
    const int digits = std::clamp(size, 1, 18);
    char buffer[400];
    double rounded = v;
    std::to_chars_result r{};
    if (digits < 17) {
        // Round to `digits` significant digits first (a double holds at most 17).
        r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, digits - 1);
        std::from_chars(buffer, r.ptr, rounded);
    }
    r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, std::max(prec, 0));
    std::string text(buffer, r.ptr);
    std::size_t intDigits = 0;
    for (char c : text) {
        if (c == '.')
            break;
        if (c >= '0' && c <= '9')
            ++intDigits;
    }
    if (intDigits <= static_cast<std::size_t>(digits))
        return text;
    // Scientific form: mantissa without trailing zeros, 'E', plain exponent.
    r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, digits - 1);
    std::string sci(buffer, r.ptr);
    const std::size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0')
            mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.')
            mantissa.pop_back();
    }
    int exponent = std::atoi(sci.c_str() + e + 1);
    return mantissa + "E" + std::to_string(exponent);
}

void SetFieldValue(const TDbfFieldDef& def, int recordSize, TFieldType type, std::uint8_t* record,
                   const TDbfValue* value) {
    const int offset = def.FieldOffset();
    const int size = def.Size();
    if (offset < 1 || size < 1 || offset + size > recordSize)
        throw EDbfFileError("Column " + def.Name() + " does not lie inside the record");
    std::uint8_t* p = record + offset;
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
    char buffer[64];
    const char* text = buffer;
    std::size_t length = 0;
    std::string scratch;
    bool isString = false;
    if (value) {
        if (type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
            type == TFieldType::ftWideString) {
            isString = true;
            text = value->Text.data();
            const void* zero = std::memchr(text, 0, value->Text.size());
            length =
                zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : value->Text.size();
        } else if (IsIntegerFamily(type)) {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, value->Int);
            length = static_cast<std::size_t>(r.ptr - buffer);
        } else if (type == TFieldType::ftBoolean) {
            buffer[0] = value->Bool ? 'T' : 'F';
            length = 1;
        } else if (type == TFieldType::ftFloat || type == TFieldType::ftCurrency) {
            scratch = FormatDbfFloat(value->Float, size, def.Prec());
            text = scratch.data();
            length = scratch.size();
        } else if (type == TFieldType::ftDate) {
            const TDate d = TDate::FromDayNumber(value->Day);
            if (d.Year >= 0 && d.Year <= 9999) {
                PutDigits(buffer, d.Year, 4);
                PutDigits(buffer + 4, d.Month, 2);
                PutDigits(buffer + 6, d.Day, 2);
                length = 8;
            } else {
                scratch = std::to_string(d.Year) + "0101";
                text = scratch.data();
                length = scratch.size();
            }
        }
    }
    if (length > static_cast<std::size_t>(size)) {
        if (!isString)
            RaiseTooLong(length, size);
        length = static_cast<std::size_t>(size);
    }
    // Numbers are right-aligned; texts are left-aligned and padded with blanks.
    const bool rightAlign = !isString && type != TFieldType::ftBoolean && type != TFieldType::ftDate;
    if (rightAlign) {
        const std::size_t pad = static_cast<std::size_t>(size) - length;
        std::memset(p, ' ', pad);
        std::memcpy(p + pad, text, length);
    } else {
        std::memcpy(p, text, length);
        std::memset(p + length, ' ', static_cast<std::size_t>(size) - length);
    }
}
