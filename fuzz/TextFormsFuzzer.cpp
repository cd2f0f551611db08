// Fuzz target: the text forms of values (platform/dataset/TextForms.h), which
// read what files, servers and users hand over: every parser on the text, the
// conversion of the text to a value of a field type, the conversion of that
// value to another type, its typed reads, and the formatters over date, time
// and date-time parts of any values.
//
// Input layout: the field type byte, a second field type byte for the
// conversion, then the text. The first 32 bytes of the text also give the
// parts of a date-time to format (their numbers, whatever they hold).
//
// Round trips that the forms promise are checked: a value a parser reads is
// written by its formatter to a text that reads back to the same value, and
// a value read for a field type reads back from its own text form.

#include "FuzzReader.h"
#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Equal values, NaN equal to NaN (a float read from "nan" is one).
bool SameValue(const TValue& a, const TValue& b) {
    if (a.GetKind() == TValue::Kind::Float && b.GetKind() == TValue::Kind::Float) {
        const double x = a.AsFloat();
        const double y = b.AsFloat();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

TFieldType FieldTypeOf(std::uint8_t byte) {
    return static_cast<TFieldType>(byte % (static_cast<int>(TFieldType::ftFMTBcd) + 1));
}

void CheckParsers(std::string_view text) {
    if (const auto i = ParseInteger(text))
        Check(ParseInteger(std::to_string(*i)) == i);
    if (const auto f = ParseFloat(text)) {
        const std::string written = FormatFloat(*f);
        char buffer[FloatTextCapacity];
        char* end = FormatFloatTo(buffer, buffer + sizeof buffer, *f);
        Check(std::string_view(buffer, static_cast<std::size_t>(end - buffer)) == written);
        if (std::isfinite(*f))
            Check(ParseFloat(written) == f);
    }
    if (const auto d = ParseDecimal(text))
        Check(ParseDecimal(*d) == d);
    if (const auto d = ParseDate(text))
        Check(ParseDate(FormatDate(*d)) == d);
    if (const auto t = ParseTime(text))
        Check(ParseTime(FormatTime(*t)) == t);
    if (const auto dt = ParseDateTime(text))
        Check(ParseDateTime(FormatDateTime(*dt)) == dt);
    if (const auto b = ParseBoolean(text))
        Check(ParseBoolean(TValue::FromBool(*b).ToText()) == b);
}

void ReadEveryWay(const TValue& value) {
    try {
        (void)value.AsBool();
    } catch (const Exception&) {
    }
    try {
        (void)value.AsInt();
    } catch (const Exception&) {
    }
    try {
        (void)value.AsFloat();
    } catch (const Exception&) {
    }
    try {
        (void)value.AsDate();
    } catch (const Exception&) {
    }
    try {
        (void)value.AsTime();
    } catch (const Exception&) {
    }
    try {
        (void)value.AsDateTime();
    } catch (const Exception&) {
    }
}

void CheckConversion(std::string_view text, TFieldType type, TFieldType other) {
    TValue value;
    try {
        value = ValueFromText(text, type);
    } catch (const Exception&) {
        return; // not a value of that type
    }
    Check(SameValue(ValueFromText(value.ToText(), type), value));
    ReadEveryWay(value);
    try {
        ReadEveryWay(CoerceValue(value, other));
    } catch (const Exception&) {
    }
}

// Parts of any values: the formatters must stay inside their buffer and
// write what the string forms hold.
void CheckFormatters(TFuzzReader parts) {
    TDateTime dt;
    dt.Date.Year = parts.Int32();
    dt.Date.Month = parts.Int32();
    dt.Date.Day = parts.Int32();
    dt.Time.Hour = parts.Int32();
    dt.Time.Minute = parts.Int32();
    dt.Time.Second = parts.Int32();
    dt.Time.Usec = parts.Int32();
    dt.OffsetSeconds = parts.Int32();
    const std::uint8_t flags = parts.Byte();
    dt.HasOffset = (flags & 1) != 0;
    dt.Date.Infinite = static_cast<std::int8_t>((flags >> 1) % 3) - 1;
    char buffer[TemporalTextSize];
    Check(std::string_view(buffer, static_cast<std::size_t>(FormatDateTo(buffer, dt.Date) - buffer)) ==
          FormatDate(dt.Date));
    Check(std::string_view(buffer, static_cast<std::size_t>(FormatTimeTo(buffer, dt.Time) - buffer)) ==
          FormatTime(dt.Time));
    const char* end = FormatDateTimeTo(buffer, dt);
    Check(static_cast<std::size_t>(end - buffer) < TemporalTextSize);
    Check(std::string_view(buffer, static_cast<std::size_t>(end - buffer)) == FormatDateTime(dt));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzReader input(data, size);
    const TFieldType type = FieldTypeOf(input.Byte());
    const TFieldType other = FieldTypeOf(input.Byte());
    const std::string text = input.Rest();
    CheckParsers(text);
    CheckConversion(text, type, other);
    CheckFormatters(TFuzzReader(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return 0;
}
