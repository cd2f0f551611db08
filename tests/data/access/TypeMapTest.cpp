// Column descriptions as Qt's MySQL driver reports them for a MariaDB server
// (type code, length and decimals as the server sends them in a utf8mb4
// session) and the field definitions they must become. The live suites check
// the same against the server; these cases keep the rules when it is absent.
#include "data/access/TypeMap.h"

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

} // namespace
