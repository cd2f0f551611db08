#pragma once
// How database column types become field definitions, and how values cross
// between Qt SQL (QVariant) and the dataset base (TValue).
//
// Field types: text types with a declared length become String with that length
// as Size; text without a length (TEXT, CLOB, unbounded VARCHAR, JSON, XML)
// becomes Memo; integers go by width (Smallint, Integer, Largeint); floating
// types become Float, money Currency; fixed-point decimals BCD with Size = scale
// and Precision = total digits; DATE, TIME and TIMESTAMP become Date, Time and
// DateTime; booleans Boolean; binary columns Blob (Bytes/VarBytes for ODBC's
// fixed and varying binary). The driver's own type code decides where it has one
// (PostgreSQL type OIDs, ODBC SQL types); SQLite has none, so its declared
// column type is read and mapped by SQLite's own affinity rules, refined by the
// usual type names (DATE, BOOLEAN, DECIMAL(p,s), VARCHAR(n), ...).
//
// Values: a fixed-point decimal keeps its column's scale ("9500.50" for
// DECIMAL(10,2), whether the driver hands over a number or a text); its fraction
// is padded with zeros to the scale, never cut.
// SQLite keeps dates, times and booleans as text or numbers; they are
// turned into TDate, TTime, TDateTime and bool by the field's type, so every
// database gives the same kinds. A stored text that is not a value of the
// field's type is kept as text rather than refused, so odd rows still show.
//
// Pure functions; any thread.

#include "data/access/ConnectionString.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

#include <QMetaType>
#include <QVariant>

class QSqlField;
#include <cstdint>
#include <string>
#include <string_view>

// What a driver tells about one column.
struct TColumnInfo {
    std::string Name;
    int TypeId = -1;    // PostgreSQL OID, ODBC SQL type, MySQL type; -1 unknown
    int Length = -1;    // declared length (text), total digits (decimal); -1 unknown
    int Precision = -1; // digits after the point (decimal); -1 unknown
    QMetaType::Type MetaType = QMetaType::UnknownType;
    std::string DeclType; // SQLite declared type ("VARCHAR(30)"), else empty
    bool Required = false;
};

TFieldDef FieldDefFromColumn(TDriverKind driver, const TColumnInfo& column);

// What Qt's driver tells of a column (its required status included).
TColumnInfo ColumnInfoOf(const QSqlField& field);

// SQLite declared type to a field definition; DataType stays ftUnknown when the
// name tells nothing (no declared type).
TFieldDef FieldDefFromDeclType(const std::string& name, const std::string& declType);

// A value as a database stores it: SQLite's storage classes, which every
// driver's values come down to once its typed values are taken care of.
struct TStoredValue {
    enum class Class { Null, Integer, Float, Text, Blob };
    Class Kind = Class::Null;
    std::int64_t Integer = 0;
    double Float = 0;
    std::string_view Text; // Text and Blob; not owned
};

// The value of a column of `def`'s type from what the database stored: a text
// is parsed by the type (dates, booleans, numbers), a number given to a text
// column becomes its text, and a stored value that is no value of the type
// stays as text rather than being refused, so odd rows still show.
TValue ValueFromStored(const TStoredValue& stored, const TFieldDef& def);

TValue ValueFromVariant(const QVariant& value, const TFieldDef& def);

// A value for binding to a statement of the given driver.
QVariant VariantForBinding(const TValue& value, TDriverKind driver);
