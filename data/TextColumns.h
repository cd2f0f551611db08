#pragma once
// The columns of a fixed-width text file as the text export lays them out: a
// header line of bracketed cells ("<NAME      >"), each cell as wide as its
// column, the columns side by side from the first character of every data
// line. Cutting the header into tokens, finding a field's column among them
// and cutting a data line into the column's text.
//
// Positions and widths count characters (Unicode code points), not bytes, as
// the export pads and cuts by characters: a Cyrillic letter is one character.
// A byte that is not part of a valid UTF-8 sequence counts as one character
// (a DOS file read without conversion keeps its columns that way).
//
// Upper-casing maps each character to its upper-case form alone (Unicode
// simple case mapping), so a token keeps its width: "ß" stays one character.
//
// Pure functions and a small value class; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Number of characters in `text`.
std::size_t CharCount(std::string_view text);
// The first `count` characters of `text` (all of it when it is shorter).
std::string_view LeadingChars(std::string_view text, std::size_t count);
// `text` with every character in upper case; invalid bytes stay as they are.
std::string UpperText(std::string_view text);
// `text` without leading and trailing characters of code 0 to 32.
std::string_view TrimControls(std::string_view text);

// Cuts the header line into column tokens, upper-cased: each token runs from a
// "<" to the next ">" inclusive, blanks kept. Text outside brackets (the
// export's "END_HEAD") is ignored; a "<" without a ">" after it ends the list.
std::vector<std::string> ParseHeaderColumns(const std::string& headerLine);

// A column of the data lines: first character (0-based) and width.
struct TTextColumn {
    std::size_t Start = 0;
    std::size_t Width = 0;
    bool operator==(const TTextColumn&) const = default;
};

// The column of field `fieldName`: the first token whose heading (the token
// without its brackets and surrounding blanks) equals the name ignoring letter
// case; when no token does, the first token that contains the upper-cased
// name anywhere. nullopt when neither exists.
std::optional<TTextColumn> FindTextColumn(const std::vector<std::string>& tokens, std::string_view fieldName);

// One data line, indexed once so that every column is cut without walking the
// line again. The line must outlive the cuts.
class TLineColumns {
public:
    void Reset(std::string_view line);
    // The column's text; false when the line ends before the column's last character.
    bool Cut(const TTextColumn& column, std::string_view& text) const;

private:
    std::string_view m_line;
    bool m_ascii = true;
    std::vector<std::size_t> m_offsets; // byte offset of each character, then the line's length
};

// The field's column (FindTextColumn) cut from `line` into `text`; false when
// the field has no column or the line is too short for it.
bool ExtractColumnText(const std::vector<std::string>& tokens, const std::string& fieldName,
                       const std::string& line, std::string& text);
