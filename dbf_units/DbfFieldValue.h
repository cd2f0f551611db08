#pragma once
// GetFieldValue and SetFieldValue: how one column's value travels between the
// bytes of a record and the dataset's value forms. The column's native type,
// width, decimals and offset come from its TDbfFieldDef; the dataset type asked
// for chooses the value form:
//
//   dataset type          member of TDbfValue
//   String                Text   (the stored bytes, OEM; no translation here)
//   Smallint/Integer/
//   Largeint/AutoInc      Int
//   Boolean               Bool   (true for T, t, Y and y)
//   Float, Currency       Float
//   Date                  Day    (1 January of year 1 is day 1; 0 = no such date)
//   DateTime              Float  (day number * 86,400,000 + msec since midnight)
//   Memo, Blob, Graphic   none: only whether the column is filled
//
// Binary forms in the record (big-endian):
//   I, +  4 bytes: the value with its top bit inverted; 00 00 00 00 = no value
//   O     8 bytes: a double >= 0 with its sign bit inverted, a negative double
//         with every bit inverted; eight zero bytes = no value
//   @     8 bytes: the DateTime double's bit pattern; eight zero bytes = no value
// Visual FoxPro columns (TDbfFieldDef::VisualFoxPro, forms in UDbfFieldDef.h)
// are little-endian: I as is, T as Julian day and msec (DateTime as above),
// Y as 1/10,000 units (Float), B as a double; M G P W of width 4 a block number
// (Int; 0 or blanks = no value); V and Q give Text. A column whose null bit is
// set holds no value. SetFieldValue and SetFieldString raise for them: the
// engine does not write Visual FoxPro records.
// Every other type is text: blanks and control bytes around it are not part of
// the value, and an empty text is no value; so is an N or F column holding only
// asterisks (the overflow mark other programs also write for an empty number),
// and an L column holding '?' (a logical value never set).
//
// Pure functions; any thread. A column that does not lie inside the record reads
// as no value and raises on writing.

#include "dbf_units/UDbfFieldDef.h"
#include "platform/dataset/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TDbfValue {
    std::string Text;
    std::int64_t Int = 0;
    double Float = 0;
    bool Bool = false;
    std::int32_t Day = 0;
};

// Whether [begin, end) (without blanks around it) is the text of a number as
// number columns hold it: an optional sign, digits with at most one decimal
// point or comma, an optional exponent. A number column whose bytes are none
// ("abc", "1,200.00") reads as NULL.
bool IsDbfNumberText(const char* begin, const char* end);
// Whether a number column of `record` holds bytes that are no number (and are
// not empty nor the overflow mark of asterisks): what reads as NULL though
// something is stored.
bool HoldsNotANumber(const TDbfFieldDef& def, int recordSize, const std::uint8_t* record);

// Counts the number values that are no number (HoldsNotANumber) over the
// records given to Count, for a table's description. Made for one table's
// columns; looks at its number columns only.
class TNotANumberCounter {
public:
    TNotANumberCounter(const TDbfFieldDefs& defs, int recordSize);
    void Count(const std::uint8_t* record) {
        for (const TDbfFieldDef* def : m_columns)
            m_total += HoldsNotANumber(*def, m_recordSize, record) ? 1 : 0;
    }
    bool Any() const { return !m_columns.empty(); }
    std::int64_t Total() const { return m_total; }

private:
    std::vector<const TDbfFieldDef*> m_columns;
    int m_recordSize;
    std::int64_t m_total = 0;
};

// The description's line for `count` such values ("12 numeric values are not
// numbers: shown as NULL"); empty for none.
std::string NotANumberLine(std::int64_t count);

// Returns whether the column holds a value; when it does and `dest` is given,
// stores it there in the form of `type`.
bool GetFieldValue(const TDbfFieldDef& def, int recordSize, TFieldType type, TDbfValue* dest,
                   const std::uint8_t* record);

// Writes `value` (null: no value) into the column. Raises EDbfFileError
// "Field data too long :<n> (must be between 1 and <size>)." when the text of a
// non-String value does not fit; the record is then left unchanged.
void SetFieldValue(const TDbfFieldDef& def, int recordSize, TFieldType type, std::uint8_t* record,
                   const TDbfValue* value);

// SetFieldValue with a String value of `bytes` (up to a zero byte), without
// making a TDbfValue of them: the text is cut to the width and padded with
// blanks.
void SetFieldString(const TDbfFieldDef& def, int recordSize, std::uint8_t* record, std::string_view bytes);

// The text a Float column holds for `v` before it is aligned (fixed-point with
// `prec` decimals, rounded to min(size, 18) significant digits; scientific when
// the integer part has more digits than that).
std::string FormatDbfFloat(double v, int size, int prec);

// The text forms SetFieldValue writes into the `size` bytes of a column of a
// text native type (every type but I, +, O and @), for writers that hold the
// value in its own form (TDbfAppender); the caller has checked that the column
// lies inside the record. Each but the String's raises "Field data too long
// :..." as SetFieldValue does, leaving the bytes unchanged.
void PutDbfStringText(std::uint8_t* column, int size, std::string_view bytes); // up to a zero byte, cut
void PutDbfIntegerText(std::uint8_t* column, int size, std::int64_t value);    // right-aligned
void PutDbfFloatText(std::uint8_t* column, int size, int prec, double value); // FormatDbfFloat, right-aligned
// PutDbfFloatText of the number a plain decimal text reads as, written from
// the text itself when that gives the same bytes ("-12.5" in an F(20,8) column:
// "-12.50000000" right-aligned); false, with nothing written, for a text that
// needs the number's road (another form, more decimals than `prec`, more
// significant digits than the rounding keeps).
bool PutDbfDecimalText(std::uint8_t* column, int size, int prec, std::string_view text);
// The same, giving in `value` the double the text reads as (ParseFloat's)
// when it writes; false, with nothing written, also for a text of more than
// 15 digits.
bool PutDbfDecimalText(std::uint8_t* column, int size, int prec, std::string_view text, double& value);
// Whether the text is a whole number's shortest form (an optional '-', then
// "0" or up to 18 digits without a leading zero; not "-0"), with its value
// (ParseInteger's) in `value`; the text is then the one PutDbfIntegerText
// writes for that value, which PutDbfIntegerDigits writes from the text.
bool DbfShortestInteger(std::string_view text, std::int64_t& value);
void PutDbfIntegerDigits(std::uint8_t* column, int size, std::string_view text);
void PutDbfDateText(std::uint8_t* column, int size, const TDate& date); // yyyymmdd
void PutDbfBooleanText(std::uint8_t* column, int size, bool value);     // T or F
// PutDbfDateText of the date DbfIsoDate read from `text`, its digits copied
// from the text.
void PutDbfIsoDateText(std::uint8_t* column, int size, std::string_view text, const TDate& date);

// The columns whose own kind of value goes between its text form (Value.h)
// and the column's bytes without the general conversion: a character (C),
// whole number or number with decimals (N, F), date (D) or logical (L)
// column of the dataset type its letter gives, lying inside the record, of a
// table that is not Visual FoxPro. Every other column is General.
enum class TDbfTextForm : std::uint8_t { General, Text, Integer, Float, Date, Boolean };
TDbfTextForm DbfTextFormOf(const TDbfFieldDef& def, TFieldType type, int recordSize);

// The text form of the value GetFieldValue reads from a column of form
// `form` (not General), into `text` without making the value: what
// TValue::ToText gives for it, the empty text for no value; for Text the
// stored bytes (up to a zero byte, in the table's code page: translating them
// is the caller's). False, with `text` unchanged, for content whose text takes
// the value's road: a number not already in its shortest form ("12.50" and
// "12.5" are; "+5", "007", "1e5" and 16 significant digits are not), a date
// that is not eight digits.
bool GetDbfFieldText(const TDbfFieldDef& def, int recordSize, TDbfTextForm form, const std::uint8_t* record,
                     std::string& text);

// The date a text of exactly the form yyyy-mm-dd names, when it exists (as
// ParseDate reads it, without its other forms); false for any other text.
bool DbfIsoDate(std::string_view text, TDate& date);

// Reads the date rule's text (yyyymmdd, with two-digit years expanded around
// the current year) as a day number; 0 for a date that does not exist.
std::int32_t DbfDateFromText(std::string_view text);

// The year two-digit years are expanded around; tests may fix it (0 = today).
void SetDbfCurrentYear(int year);
