#pragma once
// The fixed-width text layout of an export and the head of its INSERT lines:
// how wide each column is, the bracketed header cells, and how one value is
// fitted into its column.
//
// Widths, padding and cutting count characters (Unicode code points of the
// UTF-8 text), never bytes, and a character is never cut in half, so a column
// of Cyrillic text lines up like one of Latin text and converts cleanly to a
// single-byte OEM code page.
//
// Column width: the declared size of a text column (String, FixedChar,
// WideString), 25 for every other column and for a text column without a size;
// then at least the name's length + 2, so the header cell "<NAME>" fits. A
// value whose type has a longest text form wider than 25 gets a column that
// holds it, so numbers, dates and keys are never cut: a Float 26 (the longest
// shortest-form double, "-0.00000012345678901234567"), a decimal its precision
// + 2 (sign and point; 40 when the precision is unknown), a GUID 38, a
// DateTime or TimeStamp 35 ("yyyy-mm-dd hh:mm:ss.ffffff+hh:mm:ss", microseconds
// and an offset), binary values of a known length "0x" + two hex digits per
// byte. (Times, "hh:mm:ss.ffffff", and dates fit the default.) Text, memo and
// unbounded binary values are cut to their column as the layout says.
//
// Pure functions; any thread.

#include "platform/dataset/FieldDef.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The width a column starts from when it has no size of its own.
constexpr int DefaultColumnWidth = 25;

int ColumnWidth(const TFieldDef& def);

// The number of characters of UTF-8 text (bytes that do not continue a sequence).
std::size_t Utf8Length(std::string_view text);

// Appends "<" + name padded with blanks to width - 2 characters + ">".
void AppendHeaderCell(std::string& line, std::string_view name, int width);

// Appends a value as the text layout writes it: blanks and control characters
// (codes up to 32) removed at both ends, each line break inside (CR LF, and a
// CR or LF standing alone) replaced by one blank so the line stays one line,
// then padded with blanks or cut to exactly `width` characters.
void AppendTextCell(std::string& line, std::string_view value, int width);

// "INSERT INTO " + table + " (" + the column names joined by ", " + ") VALUES(";
// each name goes through quoteColumn when it is set.
std::string InsertHead(const std::string& tableName, const std::vector<std::string>& columnNames,
                       const std::function<std::string(const std::string&)>& quoteColumn);
