// Fuzz target: what database servers and files hand over about columns and
// values, and the errors they answer with: an SQLite declared type text (any
// text a CREATE TABLE gave), the column facts of the other drivers (type
// code, length, precision), a stored value read for the column's field type
// (ValueFromStored), and a driver error's parts made into the text the user
// sees (DriverErrorText).
//
// Input layout (FuzzReader.h): a flags byte (bits 0-1 the driver, bits 2-4
// the stored value's class), the declared type text, the type code, length
// and precision (32-bit each), a byte choosing the Qt type, the stored
// integer (64-bit) and float (64-bit), the stored text, the error's database
// text, driver text and code, then the statement.

#include "FuzzReader.h"
#include "data/access/DriverError.h"
#include "data/access/TypeMap.h"

#include <QMetaType>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const QMetaType::Type MetaTypes[] = {
    QMetaType::UnknownType, QMetaType::Bool,    QMetaType::Int,        QMetaType::LongLong,
    QMetaType::Double,      QMetaType::QString, QMetaType::QByteArray, QMetaType::QDate,
    QMetaType::QDateTime,   QMetaType::QTime,   QMetaType::Short,      QMetaType::UInt,
};

void CheckDef(const TFieldDef& def) {
    Check(def.Size >= 0 && def.Precision >= 0 && def.Scale >= -1);
}

void CheckValue(const TStoredValue& stored, const TFieldDef& def) {
    const TValue value = ValueFromStored(stored, def);
    Check(value.IsNull() == (stored.Kind == TStoredValue::Class::Null));
    if (stored.Kind == TStoredValue::Class::Text &&
        (IsStringType(def.DataType) || IsTextBlobType(def.DataType)))
        Check(value == TValue::FromText(std::string(stored.Text)));
    (void)value.ToText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzReader input(data, size);
    const std::uint8_t flags = input.Byte();
    const auto driver = static_cast<TDriverKind>(flags & 3);

    TColumnInfo column;
    column.Name = "c";
    column.DeclType = input.Text();
    column.TypeId = input.Int32();
    column.Length = input.Int32();
    column.Precision = input.Int32();
    column.MetaType = MetaTypes[input.Byte() % (sizeof MetaTypes / sizeof MetaTypes[0])];

    TStoredValue stored;
    stored.Kind = static_cast<TStoredValue::Class>((flags >> 2) % 5);
    stored.Integer = input.Signed64();
    const std::uint64_t bits = input.Number(8);
    std::memcpy(&stored.Float, &bits, sizeof stored.Float);
    const std::string storedText = input.Text();
    stored.Text = storedText;

    const TFieldDef declared = FieldDefFromDeclType(column.Name, column.DeclType);
    CheckDef(declared);
    CheckValue(stored, declared);
    const TFieldDef fromColumn = FieldDefFromColumn(driver, column);
    CheckDef(fromColumn);
    CheckValue(stored, fromColumn);

    TDriverErrorParts parts;
    parts.DatabaseText = input.Text();
    parts.DriverText = input.Text();
    parts.NativeCode = input.Text();
    const std::string statement = input.Rest();
    Check(!DriverErrorText(driver, parts, statement).empty());
    (void)IsConnectionLostError(driver, parts);
    return 0;
}
