/*
 * Pins the mapping between numeric field type codes and their names, in both directions, and the
 * predicates that group types into families. Name lookups are driven from a table of codes 0 to
 * 35, then probed with codes and spellings that have no entry. The family checks sample members
 * and near misses, not whole families.
 */
#include "platform/dataset/FieldType.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    int Code;
    const char* Name;
};

// Every named code, so a shifted or misspelt entry shows up by code.
constexpr NameCase NameTable[] = {
    {0, "Unknown"},   {1, "String"},       {2, "Smallint"}, {3, "Integer"},    {4, "Word"},
    {5, "Boolean"},   {6, "Float"},        {7, "Currency"}, {8, "BCD"},        {9, "Date"},
    {10, "Time"},     {11, "DateTime"},    {12, "Bytes"},   {13, "VarBytes"},  {14, "AutoInc"},
    {15, "Blob"},     {16, "Memo"},        {17, "Graphic"}, {18, "FmtMemo"},   {19, "ParadoxOle"},
    {20, "DBaseOle"}, {21, "TypedBinary"}, {22, "Cursor"},  {23, "FixedChar"}, {24, "WideString"},
    {25, "Largeint"}, {26, "ADT"},         {27, "Array"},   {28, "Reference"}, {29, "DataSet"},
    {30, "OraBlob"},  {31, "OraClob"},     {32, "Variant"}, {33, "Interface"}, {34, "IDispatch"},
    {35, "Guid"},
};

TEST(FieldTypeNames, EveryCodeMapsBothWays) {
    for (const NameCase& c : NameTable) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(FieldTypeName(c.Code), c.Name);
        // The int and enum overloads are checked separately, since either could drift from the
        // other.
        EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(c.Code)), c.Name);
        EXPECT_EQ(static_cast<int>(FieldTypeFromName(c.Name)), c.Code);
    }
}

TEST(FieldTypeNames, CodesWithoutNameGiveEmptyText) {
    EXPECT_EQ(FieldTypeName(TFieldType::ftTimeStamp), "");
    EXPECT_EQ(FieldTypeName(TFieldType::ftFMTBcd), "");
    // 36 is the first code past the table's last entry; the int overload must also answer negative
    // and large values with empty text.
    EXPECT_EQ(FieldTypeName(36), "");
    EXPECT_EQ(FieldTypeName(37), "");
    EXPECT_EQ(FieldTypeName(38), "");
    EXPECT_EQ(FieldTypeName(-1), "");
    EXPECT_EQ(FieldTypeName(255), "");
}

TEST(FieldTypeNames, FromNameIsExactIncludingCase) {
    const char* unknownNames[] = {"string", "STRING", " String", "String ", "", "TimeStamp", "FMTBcd", "Int"};
    for (const char* name : unknownNames) {
        SCOPED_TRACE(name);
        // The lookup neither trims nor folds case, and it reports a failed match as ftUnknown, not
        // by an exception.
        EXPECT_EQ(FieldTypeFromName(name), TFieldType::ftUnknown);
    }
}

TEST(FieldTypeFamilies, GroupTheTypesForConversion) {
    using enum TFieldType;
    EXPECT_TRUE(IsStringType(ftGuid));
    EXPECT_FALSE(IsStringType(ftMemo));
    EXPECT_TRUE(IsIntegerType(ftAutoInc));
    EXPECT_TRUE(IsIntegerType(ftLargeint));
    EXPECT_FALSE(IsIntegerType(ftBoolean));
    EXPECT_TRUE(IsFloatType(ftCurrency));
    EXPECT_TRUE(IsDecimalType(ftFMTBcd));
    EXPECT_FALSE(IsDecimalType(ftFloat));
    // Families overlap: ftOraClob is both a blob and a text blob, while ftMemo is neither string
    // nor binary.
    EXPECT_TRUE(IsBlobType(ftOraClob));
    EXPECT_TRUE(IsTextBlobType(ftOraClob));
    EXPECT_FALSE(IsTextBlobType(ftBlob));
    EXPECT_TRUE(IsBinaryType(ftVarBytes));
    EXPECT_TRUE(IsBinaryType(ftGraphic));
    EXPECT_FALSE(IsBinaryType(ftMemo));
    EXPECT_FALSE(IsBinaryType(ftString));
}

} // namespace
