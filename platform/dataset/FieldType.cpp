/*
 * Translates between field type codes and names through one table, indexed by code in one
 * direction and searched in the other.
 */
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
    // Tested on the plain int, so negative codes are caught too: 8 gives "BCD", while 36, one past
    // the last entry, gives an empty name.
    if (code < 0 || code >= static_cast<int>(Names.size()))
        return {};
    return std::string(Names[static_cast<std::size_t>(code)]);
}

std::string FieldTypeName(TFieldType type) {
    return FieldTypeName(static_cast<int>(type));
}

TFieldType FieldTypeFromName(std::string_view name) {
    // The position is the code: "Date" is found at 9, which is ftDate, so the table's order must
    // follow the enum.
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (Names[i] == name)
            return static_cast<TFieldType>(i);
    return TFieldType::ftUnknown;
}
