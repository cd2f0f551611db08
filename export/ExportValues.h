#pragma once
// How one value is written into an export line: its text (text layout and
// CSV), its SQL literal (INSERT script) and its CSV field.
//
// Value texts are the locale-free forms of the dataset base (Value.h: ISO
// dates, '.' decimals, True/False, NULL as nothing); binary values are written
// as "0x" followed by upper-case hex digits, since raw bytes would break the
// line layout. CSV fields take the forms of the source database's own CSV
// reading where these differ (AppendCsvField).
//
// SQL literals, chosen by the column's type and checked against the value:
//   NULL                         NULL, whatever the type
//   Boolean                      TRUE / FALSE
//   binary (and any bytes value) the target's hex literal: X'0AFF' or '\x0aff'
//   integer, Float, Currency,    bare digits; a float that is not finite
//   BCD, FMTBcd                  quoted ('NaN', 'Infinity', '-Infinity')
//   everything else              between apostrophes, apostrophes doubled
//                                (and backslashes too for MySQL's reading,
//                                which also gets a NUL as \0 and CR as \r)
// A value that is not of its column's kind (SQLite keeps any value in any
// column: a text in an INTEGER column) is quoted as text, so no value ever
// reaches the script as bare SQL.
//
// String values are written exactly as they are, here as in CSV: trimming and
// folding belong to the text layout alone (ExportLayout.h).
//
// Pure functions; any thread.

#include "export/ExportRows.h"
#include "platform/dataset/FieldType.h"
#include "platform/dataset/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

// The text of a non-NULL value; a view into the value itself where it holds
// its text (strings, decimals), else into `scratch`.
std::string_view ValueText(const TValue& value, std::string& scratch);

// Appends the hex digits of `bytes`, upper or lower case.
void AppendHex(std::string& out, std::string_view bytes, bool upperCase);

// How the target reads literals.
struct TSqlLiteralStyle {
    TBinaryLiteral Binary = TBinaryLiteral::HexQuoted;
    bool DoubleBackslashes = false;
};

// How a column's values are written, from its type alone (looked up once per
// column by writers of many rows).
enum class TSqlForm { Number, Boolean, Binary, Quoted };
TSqlForm SqlFormOf(TFieldType type);

void AppendSqlLiteral(std::string& out, const TValue& value, TSqlForm form, const TSqlLiteralStyle& style);
inline void AppendSqlLiteral(std::string& out, const TValue& value, TFieldType type,
                             const TSqlLiteralStyle& style) {
    AppendSqlLiteral(out, value, SqlFormOf(type), style);
}

// Appends `text` between apostrophes, apostrophes doubled (and backslashes
// when `doubleBackslashes`, which also writes a NUL as \0 and CR as \r).
void AppendQuotedSql(std::string& out, std::string_view text, bool doubleBackslashes);

// Appends one CSV field (RFC 4180) in the dialect's forms:
//   Plain     nothing for NULL, True/False, bytes 0x0AFF
//   Postgres  nothing for NULL, t/f, bytea \x0aff (lower case), the float
//             specials NaN, Infinity, -Infinity, all as the server writes
//             them; a lone \. is quoted, since \copy would take it for the
//             end of the data
//   MySql     \N for NULL, 1/0, bytes 0AFF (upper case, for UNHEX); in every
//             text a backslash is written \\ and a NUL \0, the escapes of
//             LOAD DATA's default ESCAPED BY '\\'; the word NULL in any letter
//             case is quoted, since LOAD DATA reads it unquoted as NULL
// and in all three "" for the empty text, the text between double quotes
// (quotes doubled) when it holds a comma, a quote, CR or LF, else the text
// as it is. Appends to `out` without allocating beyond its growth.
void AppendCsvField(std::string& out, const TValue& value, std::string& scratch,
                    TCsvDialect dialect = TCsvDialect::Plain);
// Appends `text` as a CSV field of the dialect (the header's column names too).
void AppendCsvText(std::string& out, std::string_view text, TCsvDialect dialect = TCsvDialect::Plain);
// The CSV fields of an integer, float, boolean or bytes value, as
// AppendCsvField writes that value, for a writer that has the value without
// a TValue (RowSink.h).
void AppendCsvNull(std::string& out, TCsvDialect dialect);
void AppendCsvInteger(std::string& out, std::int64_t v);
void AppendCsvFloat(std::string& out, double v, TCsvDialect dialect);
void AppendCsvBoolean(std::string& out, bool v, TCsvDialect dialect);
void AppendCsvBytes(std::string& out, std::string_view bytes, TCsvDialect dialect);
