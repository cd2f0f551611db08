/*
 * Works out the narrowest column type that fits a series of texts, and spells that type for each
 * database. GuessOneValue classifies one text by hand-written scanning, with Text as the result
 * whenever a form does not fit to its last character. TColumnGuess::Add merges those results into
 * a set of kinds seen and a few maxima, so the order of the values does not matter, and Result
 * reads that state without changing it. ImportTypeName and ImportTypeLabel then turn a finished
 * type into SQL and into a word for the user.
 */
#include "data/ImportTypes.h"

#include "data/TextColumns.h"

#include <algorithm>

namespace {

// Compares with ASCII digits alone, so the bytes of other UTF-8 characters fail here whatever the
// locale or the sign of char.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits from `i` on; their count.
std::size_t Digits(std::string_view text, std::size_t& i) {
    const std::size_t from = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i - from;
}

// Folds the case of `a` only: `b` has to be given in lower case or its capitals never match.
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// yyyy-mm-dd at `i` (a real day); `i` moves past it.
bool ReadDate(std::string_view text, std::size_t& i) {
    // The length test comes first because the fixed positions after it are read without further
    // checks. It needs `i` to be no greater than the text's size, as the subtraction is unsigned.
    if (text.size() - i < 10 || text[i + 4] != '-' || text[i + 7] != '-')
        return false;
    for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(text[i + k]))
            return false;
    const auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = 0; k < n; ++k)
            v = v * 10 + (text[i + at + k] - '0');
        return v;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes `days`. On every refusal `i` stays where it was; only
    // a real day moves it.
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    // 2024-02-29 passes because 28 + 1 is 29, while 2023-02-29 and 1900-02-29 are refused and end
    // up as text.
    if (day > days[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0))
        return false;
    i += 10;
    return true;
}

// hh:mm[:ss[.f{1,6}]] at `i`, to the end of the text.
bool ReadTimeToEnd(std::string_view text, std::size_t i) {
    const auto two = [&](std::size_t at, int max) {
        // The bounds are tested before the characters, so `at` may lie at or past the end, as with
        // a date followed by a lone space.
        return at + 2 <= text.size() && IsDigit(text[at]) && IsDigit(text[at + 1]) &&
               (text[at] - '0') * 10 + (text[at + 1] - '0') <= max;
    };
    if (!two(i, 23) || i + 2 >= text.size() || text[i + 2] != ':' || !two(i + 3, 59))
        return false;
    i += 5;
    if (i == text.size())
        return true;
    if (text[i] != ':' || !two(i + 1, 59))
        return false;
    i += 3;
    if (i == text.size())
        return true;
    if (text[i] != '.')
        return false;
    ++i;
    const std::size_t n = Digits(text, i);
    // A seventh fraction digit or anything after the digits, such as a zone offset, refuses the
    // whole time.
    return n >= 1 && n <= 6 && i == text.size();
}

} // namespace

// Nothing is trimmed, so " 5" is text. Length is set before any form is tried, so every return
// carries it, and the early returns that leave Type alone mean Text.
TImportColumnType GuessOneValue(std::string_view text) {
    TImportColumnType type;
    type.Length = static_cast<int>(CharCount(text));
    std::size_t at = 0;
    // Dates go first because they also begin with digits. Once a real date opens the text the
    // answer is settled here: "2024-01-15x" leaves as text and never reaches the number rules.
    if (ReadDate(text, at)) {
        if (at == text.size())
            type.Type = TImportType::Date;
        else if ((text[at] == ' ' || text[at] == 'T') && ReadTimeToEnd(text, at + 1))
            type.Type = TImportType::DateTime;
        return type;
    }
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const std::size_t intStart = i;
    const std::size_t intDigits = Digits(text, i);
    // A leading zero is kept as written only by text ("007", "0123").
    const bool leadingZero = intDigits > 1 && text[intStart] == '0';
    if (intDigits > 0 && i == text.size()) {
        if (leadingZero)
            return type;
        // Within 64 bits: 19 digits at most, and the edge compared as text.
        const std::string_view digits = text.substr(intStart);
        const bool negative = text[0] == '-';
        const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
        // Numerals of equal length without leading zeros sort as text in the order of their
        // values, so no conversion can overflow. 9223372036854775808 is an integer with a minus
        // sign and goes on to the decimal case without one.
        if (digits.size() < 19 || (digits.size() == 19 && digits <= limit)) {
            type.Type = TImportType::Integer;
            type.Precision = static_cast<int>(digits.size());
            return type;
        }
        // An integer too wide for 64 bits becomes a decimal with scale 0, up to 38 digits; beyond
        // that it stays text.
        if (digits.size() <= 38) {
            type.Type = TImportType::Decimal;
            type.Precision = static_cast<int>(digits.size());
            return type;
        }
        return type;
    }
    if (intDigits > 0 && !leadingZero && i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        const std::size_t fraction = Digits(text, j);
        if (fraction > 0 && j == text.size()) {
            // The limit counts the digits on both sides of the point; a longer number stays text.
            if (intDigits + fraction <= 38) {
                type.Type = TImportType::Decimal;
                type.Precision = static_cast<int>(intDigits + fraction);
                type.Scale = static_cast<int>(fraction);
            }
            return type;
        }
        if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
            // Moves on to the exponent, so "1.5e3" is finished by the same check as "1e5" below.
            i = j;
        } else {
            return type;
        }
    }
    if (intDigits > 0 && !leadingZero && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            ++j;
        if (Digits(text, j) > 0 && j == text.size())
            type.Type = TImportType::Float;
        return type;
    }
    if (intDigits > 0)
        return type;
    if (SameAscii(text, "true") || SameAscii(text, "false") || SameAscii(text, "t") || SameAscii(text, "f"))
        type.Type = TImportType::Boolean;
    return type;
}

void TColumnGuess::Add(std::string_view text) {
    if (text.empty())
        return;
    const TImportColumnType one = GuessOneValue(text);
    // Taken for every kind, since the column may still fall back to text: "1000000" and "abc" need
    // a length of 7.
    m_length = std::max(m_length, one.Length);
    // There is no default: a new type without a case here would leave m_seen unchanged, and the
    // value would have no say in the column's type.
    switch (one.Type) {
    case TImportType::Integer:
        m_seen |= KInteger;
        m_intDigits = std::max(m_intDigits, one.Precision);
        break;
    case TImportType::Decimal:
        m_seen |= KDecimal;
        // Digits before and after the point are widened separately, because the widest of each may
        // come from different values. 100000 and 12.345 give 6 and 3, hence a precision of 9 and a
        // scale of 3, though neither value has nine digits.
        m_intDigits = std::max(m_intDigits, one.Precision - one.Scale);
        m_scale = std::max(m_scale, one.Scale);
        break;
    case TImportType::Float:
        m_seen |= KFloat;
        break;
    case TImportType::Date:
        m_seen |= KDate;
        break;
    case TImportType::DateTime:
        m_seen |= KDateTime;
        break;
    case TImportType::Boolean:
        m_seen |= KBoolean;
        break;
    case TImportType::Text:
    case TImportType::Binary:
        m_seen |= KText;
        break;
    }
}

TImportColumnType TColumnGuess::Result() const {
    TImportColumnType type;
    type.Length = m_length;
    const unsigned numbers = KInteger | KDecimal | KFloat;
    // A date, date-time, Boolean or text among numbers sets a bit outside `numbers` and ends here.
    // Dates mixed with date-times make 8 + 16 = 24, which equals no single kind, so they become
    // text too.
    if (m_seen == 0 || (m_seen & ~numbers) != 0) {
        // Text, unless one other kind alone was seen.
        for (const auto& [kind, result] : {std::pair{KDate, TImportType::Date},
                                           {KDateTime, TImportType::DateTime},
                                           {KBoolean, TImportType::Boolean}})
            if (m_seen == kind)
                type.Type = result;
        return type;
    }
    const int precision = m_intDigits + m_scale;
    if (m_seen & KFloat) {
        // A float holds integers of up to 15 digits exactly; a decimal's
        // digits after the point ("2.50") it would not keep as written.
        if ((m_seen & KDecimal) == 0 && m_intDigits <= 15)
            type.Type = TImportType::Float;
        return type;
    }
    if (m_seen == KInteger) {
        type.Type = TImportType::Integer;
        return type;
    }
    // Values that fit one by one may not fit together: 30 digits before the point in one and 10
    // after it in another need 40.
    if (precision > 38)
        return type;
    type.Type = TImportType::Decimal;
    type.Precision = std::max(precision, 1);
    type.Scale = m_scale;
    return type;
}

std::string ImportTypeName(TDriverKind driver, const TImportColumnType& type) {
    const bool mysql = driver == TDriverKind::MySQL;
    const bool sqlite = driver == TDriverKind::SQLite;
    switch (type.Type) {
    case TImportType::Integer:
        return sqlite ? "INTEGER" : "BIGINT";
    case TImportType::Decimal:
        return std::string(sqlite  ? "NUMERIC("
                           : mysql ? "DECIMAL("
                                   : "NUMERIC(") +
               std::to_string(type.Precision) + "," + std::to_string(type.Scale) + ")";
    case TImportType::Float:
        return sqlite ? "REAL" : mysql ? "DOUBLE" : "DOUBLE PRECISION";
    case TImportType::Date:
        return "DATE";
    case TImportType::DateTime:
        // MySQL's plain DATETIME drops fractions of a second; (6) keeps the six digits the guess
        // accepts.
        return mysql ? "DATETIME(6)" : "TIMESTAMP";
    case TImportType::Boolean:
        return "BOOLEAN";
    case TImportType::Binary:
        return driver == TDriverKind::PostgreSQL ? "BYTEA" : mysql ? "LONGBLOB" : "BLOB";
    case TImportType::Text:
        break;
    }
    if (sqlite)
        return "TEXT";
    // A length of 0, from a column without values, takes TEXT, as does one above the bound.
    if (driver == TDriverKind::PostgreSQL)
        return type.Length > 0 && type.Length <= 10485760 ? "VARCHAR(" + std::to_string(type.Length) + ")"
                                                          : "TEXT";
    // MySQL: a VARCHAR of utf8mb4 holds up to 16,383 characters; longer texts
    // go in a LONGTEXT.
    if (mysql)
        return type.Length > 0 && type.Length <= 16383 ? "VARCHAR(" + std::to_string(type.Length) + ")"
                                                       : "LONGTEXT";
    // For the remaining drivers a column without values gets VARCHAR(1) rather than a length of
    // zero.
    return "VARCHAR(" + std::to_string(std::max(type.Length, 1)) + ")";
}

std::string ImportTypeLabel(TImportType type) {
    switch (type) {
    case TImportType::Integer:
        return "integer";
    case TImportType::Decimal:
        return "decimal";
    case TImportType::Float:
        return "floating";
    case TImportType::Date:
        return "date";
    case TImportType::DateTime:
        return "date-time";
    case TImportType::Boolean:
        return "boolean";
    case TImportType::Binary:
        return "binary";
    case TImportType::Text:
        break;
    }
    return "text";
}
