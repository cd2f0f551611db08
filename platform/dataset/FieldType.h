#pragma once
// Field data type codes shared by every dataset (database results, the dBase
// table, parameters) and their names. The numeric codes are stable: query files,
// the history and the dBase layer all store or compare them.
//
// Codes 36 (time stamp) and 37 (formatted BCD) exist but have no name.
// Thread-safe: pure functions over constant tables.

#include <cstdint>
#include <string>
#include <string_view>

enum class TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
};

constexpr int FieldTypeCount = 38;

// Name of a code 0..35; empty for 36, 37 and anything outside the table.
std::string FieldTypeName(TFieldType type);
std::string FieldTypeName(int code);

// Code whose name equals `name` exactly (letter case included); ftUnknown otherwise.
TFieldType FieldTypeFromName(std::string_view name);

// Broad families used for value conversion and alignment.
bool IsStringType(TFieldType type);   // String, FixedChar, WideString, Guid
bool IsIntegerType(TFieldType type);  // Smallint, Integer, Word, AutoInc, Largeint
bool IsFloatType(TFieldType type);    // Float, Currency
bool IsDecimalType(TFieldType type);  // BCD, FMTBcd
bool IsBlobType(TFieldType type);     // Blob, Memo, Graphic, FmtMemo, ParadoxOle, DBaseOle, TypedBinary, OraBlob, OraClob
bool IsTextBlobType(TFieldType type); // Memo, FmtMemo, OraClob
bool IsBinaryType(TFieldType type);   // Bytes, VarBytes and the binary blobs
