#pragma once
// The column types of a file imported as a new table: guessed from every
// value of a column, and written as each database names them.
//
// TColumnGuess sees a column's texts one by one (Add) and keeps the narrowest
// type that takes every one of them as it is written, so storing the column
// never refuses a value or changes it:
//   Integer    optional sign and digits, no leading zero ("007" is text), within 64 bits
//   Decimal    digits with a '.' and digits after it ("2.50"), no exponent;
//              its precision and scale are the widest seen; integers joined
//              with decimals widen the decimal
//   Float      a number with an exponent ("1e5", "-2.5E-3")
//   Date       yyyy-mm-dd, a real day
//   DateTime   yyyy-mm-dd hh:mm[:ss[.ffffff]] (' ' or 'T'), no offset
//   Boolean    true/false or t/f in any letter case (0 and 1 stay integers)
//   Text       anything else, with the longest length in characters
// (Binary is never guessed: it comes from a dBase table's binary fields.)
// The empty text is NULL and tells nothing. Mixed kinds fall back to text,
// except integers and decimals (a decimal), and integers of up to 15 digits
// with floats (a float, which holds them exactly). A column of nothing but
// NULLs is text.
//
// Pure functions and a small value class; any thread.

#include "data/access/ConnectionString.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TImportType { Integer, Decimal, Float, Date, DateTime, Boolean, Text, Binary };

struct TImportColumnType {
    TImportType Type = TImportType::Text;
    int Precision = 0; // Decimal: all digits
    int Scale = 0;     // Decimal: digits after the point
    int Length = 0;    // Text: the longest value, in characters (0: no value seen)
    bool operator==(const TImportColumnType&) const = default;
};

class TColumnGuess {
public:
    void Add(std::string_view text);
    TImportColumnType Result() const;

private:
    enum Kind : unsigned {
        KInteger = 1,
        KDecimal = 2,
        KFloat = 4,
        KDate = 8,
        KDateTime = 16,
        KBoolean = 32,
        KText = 64
    };
    unsigned m_seen = 0;
    int m_intDigits = 0; // the most digits before the point (decimals and integers)
    int m_scale = 0;
    int m_length = 0;
};

// The type of a single text as the guess reads it (Length, Precision, Scale set).
TImportColumnType GuessOneValue(std::string_view text);

// The database's name for the type: "INTEGER", "NUMERIC(10,2)", "VARCHAR(40)", ...
std::string ImportTypeName(TDriverKind driver, const TImportColumnType& type);

// The user's own type text (from the import dialog) is taken as it stands;
// this names the choices the dialog offers for a guessed type.
std::string ImportTypeLabel(TImportType type);
