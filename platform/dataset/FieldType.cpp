#include "platform/dataset/FieldType.h"

#include <array>

namespace {

// Names of codes 0..35, indexed by code.
constexpr std::array<std::string_view, 36> Names = {
    "Unknown",    "String",    "Smallint",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
    "Variant",    "Interface", "IDispatch", "Guid",
};

} // namespace

std::string FieldTypeName(int code) {
    if (code < 0 || code >= static_cast<int>(Names.size()))
        return {};
    return std::string(Names[static_cast<std::size_t>(code)]);
}

std::string FieldTypeName(TFieldType type) {
    return FieldTypeName(static_cast<int>(type));
}

TFieldType FieldTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (Names[i] == name)
            return static_cast<TFieldType>(i);
    return TFieldType::ftUnknown;
}

bool IsStringType(TFieldType type) {
    using enum TFieldType;
    return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

bool IsIntegerType(TFieldType type) {
    using enum TFieldType;
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
           type == ftLargeint;
}

bool IsFloatType(TFieldType type) {
    return type == TFieldType::ftFloat || type == TFieldType::ftCurrency;
}

bool IsDecimalType(TFieldType type) {
    return type == TFieldType::ftBCD || type == TFieldType::ftFMTBcd;
}

bool IsBlobType(TFieldType type) {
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

bool IsTextBlobType(TFieldType type) {
    using enum TFieldType;
    return type == ftMemo || type == ftFmtMemo || type == ftOraClob;
}

bool IsBinaryType(TFieldType type) {
    using enum TFieldType;
    return type == ftBytes || type == ftVarBytes || (IsBlobType(type) && !IsTextBlobType(type));
}
