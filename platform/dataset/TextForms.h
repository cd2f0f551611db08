#pragma once
// Formatting and parsing of the locale-independent text forms listed in Value.h.
// Parsers accept exactly what the formatters write, plus a few forgiving variants
// noted per function, and return false on anything else. Thread-safe.

#include "platform/dataset/FieldType.h"
#include "platform/dataset/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The shortest text that reads back to the same double, '.' as decimal point:
// plain notation for 1e-7 <= |v| < 1e21 and for 0 ("1000000", "0.5"), the
// exponent form outside that range ("1e+21", "1.5e-08"); "inf"/"nan" only for
// values that are not finite.
std::string FormatFloat(double v);
// FormatFloat into a buffer of at least FloatTextCapacity characters; returns
// the end of the text. For writers that build lines without allocating.
constexpr int FloatTextCapacity = 32;
char* FormatFloatTo(char* first, char* last, double v);
// The date and time forms written into a buffer of TemporalTextSize
// characters; each returns the end of what it wrote. For writers of many
// values (exports, bindings) that would rather not allocate a string each.
constexpr std::size_t TemporalTextSize = 128; // a date-time of any part values and offset, with its NUL
char* FormatDateTo(char* out, const TDate& d);
char* FormatTimeTo(char* out, const TTime& t);
char* FormatDateTimeTo(char* out, const TDateTime& dt);

std::string FormatDate(const TDate& d);          // yyyy-mm-dd, infinity, -infinity
std::string FormatTime(const TTime& t);          // hh:mm:ss[.zzz|.z to .zzzzzz]
std::string FormatDateTime(const TDateTime& dt); // yyyy-mm-dd hh:mm:ss[fraction][offset], infinity, -infinity

std::optional<std::int64_t>
ParseInteger(std::string_view text); // optional sign, digits; surrounding blanks allowed
std::optional<double>
ParseFloat(std::string_view text); // '.' decimal point, optional exponent; blanks allowed
std::optional<std::string> ParseDecimal(std::string_view text); // canonical decimal text, or nullopt
// Dates: yyyy-mm-dd, and infinity or -infinity in any case. Times: hh:mm,
// hh:mm:ss, and hh:mm:ss with a fraction of 1 to 6 digits; a longer fraction
// is refused, since microseconds could not hold it as written. Date-times:
// infinity or -infinity in any case, or a date, optionally ' ' or 'T' and a time, then optionally a UTC
// offset (Z or z, or +/- with hh, hhmm, hh:mm or hh:mm:ss), kept as written: no time zone is looked up and
// nothing is converted to local time. A time alone takes no offset.
std::optional<TDate> ParseDate(std::string_view text);
std::optional<TTime> ParseTime(std::string_view text);
std::optional<TDateTime> ParseDateTime(std::string_view text);
std::optional<bool> ParseBoolean(std::string_view text); // True/False in any case, 1/0

// Converts a text form into a value of the given field type. The empty text is
// NULL for every type. Raises Exception with a message naming the text and the
// type name when the text is not a value of that type.
TValue ValueFromText(std::string_view text, TFieldType type);

// Converts any value into the representation the field type holds (an integer
// given to a Float field becomes a float, a text to a Date field is parsed).
// Raises Exception when no conversion exists.
TValue CoerceValue(const TValue& value, TFieldType type);
