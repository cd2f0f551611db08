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

// Broad families used for value conversion and alignment. Defined here, so
// that the conversion of every value of every row does not call out for them.

// String, FixedChar, WideString, Guid.
constexpr bool IsStringType(TFieldType type) {
    using enum TFieldType;
    return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

// Smallint, Integer, Word, AutoInc, Largeint.
constexpr bool IsIntegerType(TFieldType type) {
    using enum TFieldType;
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
           type == ftLargeint;
}

// Float, Currency.
constexpr bool IsFloatType(TFieldType type) {
    return type == TFieldType::ftFloat || type == TFieldType::ftCurrency;
}

// BCD, FMTBcd.
constexpr bool IsDecimalType(TFieldType type) {
    return type == TFieldType::ftBCD || type == TFieldType::ftFMTBcd;
}

// Blob, Memo, Graphic, FmtMemo, ParadoxOle, DBaseOle, TypedBinary, OraBlob, OraClob.
constexpr bool IsBlobType(TFieldType type) {
    using enum TFieldType;
    switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
        return true;
    default:
        return false;
    }
}

// Memo, FmtMemo, OraClob.
constexpr bool IsTextBlobType(TFieldType type) {
    using enum TFieldType;
    return type == ftMemo || type == ftFmtMemo || type == ftOraClob;
}

// Bytes, VarBytes and the binary blobs.
constexpr bool IsBinaryType(TFieldType type) {
    using enum TFieldType;
    return type == ftBytes || type == ftVarBytes || (IsBlobType(type) && !IsTextBlobType(type));
}
