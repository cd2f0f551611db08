// Column descriptions as Qt's MySQL driver reports them for a MariaDB server
// (type code, length and decimals as the server sends them in a utf8mb4
// session) and the field definitions they must become. The live suites check
// the same against the server; these cases keep the rules when it is absent.
#include "data/access/TypeMap.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

struct TMySqlColumnCase {
    const char* Declared; // the column as created
    int TypeId;
    int Length;
    int Decimals;
    QMetaType::Type MetaType;
    TFieldType Type;
    int Size;
    int Precision; // checked for decimals only
};

TEST(TypeMapMySql, ColumnsBecomeTheFieldsTheirDeclarationsSay) {
    using enum TFieldType;
    const TMySqlColumnCase cases[] = {
        {"varchar(30)", 253, 120, 0, QMetaType::QString, ftString, 30, 0},
        {"char(5)", 254, 20, 0, QMetaType::QString, ftString, 5, 0},
        {"text", 252, 262140, 0, QMetaType::QString, ftMemo, 0, 0},
        {"longtext", 252, -1, 0, QMetaType::QString, ftMemo, 0, 0},
        {"blob", 252, 65535, 0, QMetaType::QByteArray, ftBlob, 0, 0},
        {"longblob", 252, -1, 0, QMetaType::QByteArray, ftBlob, 0, 0},
        {"varbinary(10)", 253, 10, 0, QMetaType::QByteArray, ftVarBytes, 10, 0},
        {"binary(4)", 254, 4, 0, QMetaType::QByteArray, ftBytes, 4, 0},
        {"tinyint(1)", 1, 1, 0, QMetaType::Char, ftBoolean, 0, 0},
        {"tinyint", 1, 4, 0, QMetaType::Char, ftSmallint, 0, 0},
        {"decimal(10,2)", 246, 12, 2, QMetaType::Double, ftBCD, 2, 10},
        {"decimal(8,0)", 246, 9, 0, QMetaType::Double, ftBCD, 0, 8},
        {"decimal(1,0)", 246, 2, 0, QMetaType::Double, ftBCD, 0, 1},
        {"datetime", 12, 19, 0, QMetaType::QDateTime, ftDateTime, 0, 0},
        {"datetime(3)", 12, 23, 3, QMetaType::QDateTime, ftDateTime, 0, 0},
        {"timestamp", 7, 19, 0, QMetaType::QDateTime, ftDateTime, 0, 0},
        {"time", 11, 10, 0, QMetaType::QString, ftTime, 0, 0},
        {"date", 10, 10, 0, QMetaType::QDate, ftDate, 0, 0},
        {"bigint", 8, 20, 0, QMetaType::LongLong, ftLargeint, 0, 0},
    };
    for (const TMySqlColumnCase& c : cases) {
        SCOPED_TRACE(c.Declared);
        TColumnInfo column;
        column.Name = "c";
        column.TypeId = c.TypeId;
        column.Length = c.Length;
        column.Precision = c.Decimals;
        column.MetaType = c.MetaType;
        const TFieldDef def = FieldDefFromColumn(TDriverKind::MySQL, column);
        EXPECT_EQ(FieldTypeName(def.DataType), FieldTypeName(c.Type));
        EXPECT_EQ(def.Size, c.Size);
        if (c.Type == ftBCD) {
            EXPECT_EQ(def.Precision, c.Precision);
            EXPECT_EQ(def.Scale, c.Decimals);
        }
    }
}

TEST(VariantForBinding, DatesAndTimesGoAsTheirTextForms) {
    // QTime and QDateTime keep whole milliseconds and no offset, QDate no
    // infinity, and a QDateTime is converted through local time by Qt's
    // PostgreSQL driver: every date and time is bound as its text form for
    // the database to parse, on every driver.
    const std::pair<const char*, TValue> cases[] = {
        {"date", TValue::FromDate({2024, 2, 29})},
        {"infinity", TValue::FromDate(TDate::Infinity())},
        {"-infinity", TValue::FromDate(TDate::MinusInfinity())},
        {"milliseconds", TValue::FromTime({15, 13, 11, 793000})},
        {"microseconds", TValue::FromTime({15, 13, 11, 793280})},
        {"date-time in milliseconds", TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 125000}})},
        {"date-time in microseconds", TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 123456}})},
        {"offset", TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 0}, true, 0})},
        {"infinite date-time", TValue::FromDateTime(TDateTime::MinusInfinity())},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        for (const TDriverKind driver :
             {TDriverKind::PostgreSQL, TDriverKind::MySQL, TDriverKind::ODBC, TDriverKind::SQLite}) {
            const QVariant v = VariantForBinding(value, driver);
            EXPECT_EQ(v.typeId(), QMetaType::QString);
            EXPECT_EQ(v.toString().toStdString(), value.ToText());
        }
    }
}

// Precision and scale of a fixed-point column, from an SQLite declared type
// or a driver's column facts. Numbers no database declares (a scale of two
// thousand million, a length past an int) are taken as not given: values are
// padded to the scale, so such a scale made every value gigabytes long.
TEST(TypeMapDecimals, PrecisionAndScaleAreTakenOnlyWithinWhatDatabasesDeclare) {
    struct TCase {
        const char* Declared;
        int Precision;
        int Scale;
        const char* Value; // "9500.5" as read from the column
    };
    const TCase cases[] = {
        {"DECIMAL(10, 2)", 10, 2, "9500.50"},
        {"numeric(8)", 8, 0, "9500.5"},
        {"NUMERIC", 0, -1, "9500.5"},
        {"DECIMAL(1000, 1000)", 1000, 1000, nullptr},
        {"DECIMAL(10, 2000000000)", 10, 0, "9500.5"},
        {"DECIMAL(10, 4294967298)", 10, 0, "9500.5"},
        {"DECIMAL(99999999999, 3)", 0, 3, "9500.500"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Declared);
        const TFieldDef def = FieldDefFromDeclType("c", c.Declared);
        EXPECT_EQ(FieldTypeName(def.DataType), FieldTypeName(TFieldType::ftBCD));
        EXPECT_EQ(def.Precision, c.Precision);
        EXPECT_EQ(def.Scale, c.Scale);
        TStoredValue stored;
        stored.Kind = TStoredValue::Class::Text;
        stored.Text = "9500.5";
        const TValue value = ValueFromStored(stored, def);
        if (c.Value)
            EXPECT_EQ(value.ToText(), c.Value);
        else
            EXPECT_EQ(value.ToText().size(), 5u + 1000u);
    }
    // The same facts from an ODBC driver: SQL_DECIMAL, 10 digits, a scale no
    // database has.
    TColumnInfo column;
    column.Name = "c";
    column.TypeId = 3;
    column.Length = 10;
    column.Precision = 1868963956;
    const TFieldDef odbc = FieldDefFromColumn(TDriverKind::ODBC, column);
    EXPECT_EQ(odbc.Precision, 10);
    EXPECT_EQ(odbc.Scale, 0);
    TStoredValue stored;
    stored.Kind = TStoredValue::Class::Float;
    stored.Float = 1.25;
    EXPECT_EQ(ValueFromStored(stored, odbc).ToText(), "1.25");
}

} // namespace
