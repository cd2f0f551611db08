#include "data/access/TypeMap.h"

#include "data/access/DriverHooks.h"
#include "data/access/DriverTraits.h"
#include "platform/dataset/TextForms.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QString>
#include <QTime>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace {

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool Contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// "DECIMAL(10, 2)" -> base "DECIMAL", args 10 and 2 (-1 when absent).
void SplitDeclType(const std::string& decl, std::string& base, int& arg1, int& arg2) {
    arg1 = -1;
    arg2 = -1;
    const std::size_t open = decl.find('(');
    base = decl.substr(0, open);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!base.empty() && base.front() == ' ')
        base.erase(base.begin());
    if (open == std::string::npos)
        return;
    const std::size_t close = decl.find(')', open);
    const std::string args =
        decl.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const std::size_t comma = args.find(',');
    // A number too large for an int is no length any database declares:
    // taken as absent rather than cut to a plausible one.
    auto arg = [](std::string_view text) {
        const auto n = ParseInteger(text);
        return n && *n >= 0 && *n <= std::numeric_limits<int>::max() ? static_cast<int>(*n) : -1;
    };
    arg1 = arg(std::string_view(args).substr(0, comma));
    if (comma != std::string::npos)
        arg2 = arg(std::string_view(args).substr(comma + 1));
}

TFieldDef Def(const std::string& name, TFieldType type, int size = 0) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    return d;
}

TFieldDef TextDef(const std::string& name, int length) {
    // Lengths from 1 to 65535 give a sized string; 0, the unknown -1 and anything from 65536 up
    // give a memo without a size.
    if (length > 0 && length < 65536)
        return Def(name, TFieldType::ftString, length);
    return Def(name, TFieldType::ftMemo);
}

// The most digits a fixed-point decimal column declares on any database
// (PostgreSQL's NUMERIC; MySQL keeps 65, SQL Server 38). A larger precision or
// scale, from a declared type text or a driver's column facts, is taken as
// not given: values are padded to the scale, and a scale of two thousand
// million would make every value gigabytes long.
constexpr int MaxDecimalDigits = 1000;

TFieldDef DecimalDef(const std::string& name, int precision, int scale) {
    if (precision > MaxDecimalDigits)
        precision = -1;
    if (scale > MaxDecimalDigits)
        scale = -1;
    TFieldDef d = Def(name, TFieldType::ftBCD, scale > 0 ? scale : 0);
    d.Precision = precision > 0 ? precision : 0;
    d.Scale = scale >= 0 ? scale : (precision > 0 ? 0 : -1);
    return d;
}

// Works only from the C++ type in which Qt delivers the column, so the result can be coarser than
// the database's own type.
TFieldDef FromMetaType(const TColumnInfo& c) {
    switch (c.MetaType) {
    case QMetaType::Bool:
        return Def(c.Name, TFieldType::ftBoolean);
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Def(c.Name, TFieldType::ftSmallint);
    case QMetaType::Int:
        return Def(c.Name, TFieldType::ftInteger);
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return Def(c.Name, TFieldType::ftLargeint);
    case QMetaType::Double:
    case QMetaType::Float:
        return Def(c.Name, TFieldType::ftFloat);
    case QMetaType::QDate:
        return Def(c.Name, TFieldType::ftDate);
    case QMetaType::QTime:
        return Def(c.Name, TFieldType::ftTime);
    case QMetaType::QDateTime:
        return Def(c.Name, TFieldType::ftDateTime);
    case QMetaType::QByteArray:
        return Def(c.Name, TFieldType::ftBlob);
    case QMetaType::QString:
        return TextDef(c.Name, c.Length);
    default:
        return Def(c.Name, TFieldType::ftString, c.Length > 0 ? c.Length : 0);
    }
}

} // namespace

TColumnInfo ColumnInfoOf(const QSqlField& field) {
    TColumnInfo c;
    c.Name = field.name().toStdString();
    c.TypeId = field.typeID();
    c.Length = field.length();
    c.Precision = field.precision();
    c.MetaType = static_cast<QMetaType::Type>(field.metaType().id());
    c.Required = field.requiredStatus() == QSqlField::Required;
    return c;
}

// The meta type matters only for codes not listed, such as those of user-defined types, whose OIDs
// differ from one database to the next.
TFieldDef PostgresFieldDef(const TColumnInfo& c) {
    switch (c.TypeId) {
    case 16:
        return Def(c.Name, TFieldType::ftBoolean);
    case 17:
        return Def(c.Name, TFieldType::ftBlob);
    case 18:
        return Def(c.Name, TFieldType::ftString, 1);
    case 19:
        return Def(c.Name, TFieldType::ftString, 63);
    case 20:
    case 26:
        return Def(c.Name, TFieldType::ftLargeint);
    case 21:
        return Def(c.Name, TFieldType::ftSmallint);
    case 23:
        return Def(c.Name, TFieldType::ftInteger);
    case 25:
    case 114:
    case 142:
    case 3802:
        return Def(c.Name, TFieldType::ftMemo);
    case 700:
    case 701:
        return Def(c.Name, TFieldType::ftFloat);
    case 790:
        return Def(c.Name, TFieldType::ftCurrency);
    case 1042:
    case 1043:
        return TextDef(c.Name, c.Length);
    case 1082:
        return Def(c.Name, TFieldType::ftDate);
    case 1083:
    case 1266:
        return Def(c.Name, TFieldType::ftTime);
    case 1114:
    case 1184:
        return Def(c.Name, TFieldType::ftDateTime);
    case 1700:
        // The arguments are in the right order: TColumnInfo's Length carries the decimal's
        // precision and its Precision the scale.
        return DecimalDef(c.Name, c.Length, c.Precision);
    case 2950:
        return Def(c.Name, TFieldType::ftGuid, 38);
    default:
        return FromMetaType(c);
    }
}

TFieldDef OdbcFieldDef(const TColumnInfo& c) {
    switch (c.TypeId) {
    case 1:  // SQL_CHAR
    case 12: // SQL_VARCHAR
    case -8: // SQL_WCHAR
    case -9: // SQL_WVARCHAR
        return TextDef(c.Name, c.Length);
    case -1:  // SQL_LONGVARCHAR
    case -10: // SQL_WLONGVARCHAR
        return Def(c.Name, TFieldType::ftMemo);
    case 2: // SQL_NUMERIC
    case 3: // SQL_DECIMAL
        return DecimalDef(c.Name, c.Length, c.Precision);
    case 4:
        return Def(c.Name, TFieldType::ftInteger);
    case 5:
    case -6:
        return Def(c.Name, TFieldType::ftSmallint);
    case -5:
        return Def(c.Name, TFieldType::ftLargeint);
    case 6:
    case 7:
    case 8:
        return Def(c.Name, TFieldType::ftFloat);
    case 9:
    case 91:
        return Def(c.Name, TFieldType::ftDate);
    case 10:
    case 92:
        return Def(c.Name, TFieldType::ftTime);
    case 11:
    case 93:
        return Def(c.Name, TFieldType::ftDateTime);
    case -7:
    case 16:
        return Def(c.Name, TFieldType::ftBoolean);
    case -2: // SQL_BINARY: a binary type without a length is a blob
        return c.Length > 0 ? Def(c.Name, TFieldType::ftBytes, c.Length) : Def(c.Name, TFieldType::ftBlob);
    case -3: // SQL_VARBINARY
        return c.Length > 0 ? Def(c.Name, TFieldType::ftVarBytes, c.Length) : Def(c.Name, TFieldType::ftBlob);
    case -4:
        return Def(c.Name, TFieldType::ftBlob);
    case -11:
        return Def(c.Name, TFieldType::ftGuid, 38);
    default:
        return FromMetaType(c);
    }
}

// Qt's MySQL driver reports the server's column length: for text, bytes in
// the session's character set, which the driver sets to utf8mb4 (4 bytes a
// character); for DECIMAL the display width (the digits, one more for the
// point when there is a scale, one more for the sign of a signed column).
constexpr int MySqlBytesPerCharacter = 4;

TFieldDef MySqlFieldDef(const TColumnInfo& c) {
    const bool text = c.MetaType == QMetaType::QString;
    switch (c.TypeId) {
    case 0:   // MYSQL_TYPE_DECIMAL
    case 246: // MYSQL_TYPE_NEWDECIMAL
    {
        // A signed DECIMAL(10,2) reports width 12: without the point 11, without the sign 10, so
        // Precision is 10 and Scale 2. With scale 0 there is no point to take off, and
        // DECIMAL(10,0) goes from 11 to 10. The tests against 1 keep at least one digit and leave
        // an unknown -1 alone.
        int digits = c.Length;
        if (digits > 1 && c.Precision > 0)
            --digits; // the point
        if (digits > 1)
            --digits; // the sign (the driver does not say whether the column is unsigned)
        return DecimalDef(c.Name, digits, c.Precision);
    }
    case 1: // TINY: TINYINT(1) is how MySQL keeps BOOLEAN
        return c.Length == 1 ? Def(c.Name, TFieldType::ftBoolean) : Def(c.Name, TFieldType::ftSmallint);
    case 2: // SHORT
        return Def(c.Name, TFieldType::ftSmallint);
    case 3: // LONG
    case 9: // INT24
        return Def(c.Name, TFieldType::ftInteger);
    case 8: // LONGLONG
        return Def(c.Name, TFieldType::ftLargeint);
    case 4:
    case 5:
        return Def(c.Name, TFieldType::ftFloat);
    case 10:
        return Def(c.Name, TFieldType::ftDate);
    case 11:
        return Def(c.Name, TFieldType::ftTime);
    case 7:
    case 12:
        return Def(c.Name, TFieldType::ftDateTime);
    case 249: // TINY_BLOB
    case 250: // MEDIUM_BLOB
    case 251: // LONG_BLOB
    case 252: // BLOB: TEXT columns too, told apart by their character set
        return Def(c.Name, text ? TFieldType::ftMemo : TFieldType::ftBlob);
    case 15:  // VARCHAR
    case 253: // VAR_STRING
    case 254: // STRING (CHAR, ENUM, SET)
        // VARCHAR(30) reports 120 bytes and gives Size 30; a length that is unknown or 0 makes
        // TextDef choose a memo. Binary columns below keep their length undivided, since they are
        // measured in bytes.
        if (text)
            return TextDef(c.Name, c.Length > 0 ? c.Length / MySqlBytesPerCharacter : c.Length);
        if (c.Length > 0)
            return Def(c.Name, c.TypeId == 254 ? TFieldType::ftBytes : TFieldType::ftVarBytes, c.Length);
        return Def(c.Name, TFieldType::ftBlob);
    default:
        return FromMetaType(c);
    }
}

namespace {

std::string ToStd(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string VariantText(const QVariant& v) {
    return ToStd(v.toString());
}

// Whether values of the type have a form of their own (text, number, date,
// ...) that a stored value is converted to.
bool HasValueForm(TFieldType type) {
    using enum TFieldType;
    // ValueFromVariant asks this about a driver's Bool: where the answer is true, the value is
    // converted to the column's form, otherwise it stays a boolean.
    return IsStringType(type) || IsTextBlobType(type) || IsBinaryType(type) || IsIntegerType(type) ||
           IsFloatType(type) || IsDecimalType(type) || type == ftBoolean || type == ftDate ||
           type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

// A fixed-point decimal shows the digits its column keeps: SQLite hands over
// DECIMAL(10,2) 9500.50 as the REAL 9500.5 (or 9500.00 as the INTEGER 9500),
// which read "9500.50" and "9500.00". The fraction is only ever padded with
// zeros, never cut, so a stored value with more digits keeps them all.
std::string WithScale(std::string decimal, int scale) {
    if (scale <= 0)
        return decimal;
    const std::size_t point = decimal.find('.');
    // Counts the digits already after the point: "9500.5" has size 6 and its point at 4, so have
    // is 1 and scale 2 adds one zero. "9500" has none and gets the point and two zeros, while
    // "1.234" has three and stays as it is.
    const std::size_t have = point == std::string::npos ? 0 : decimal.size() - point - 1;
    if (point == std::string::npos)
        decimal += '.';
    if (have < static_cast<std::size_t>(scale))
        decimal.append(static_cast<std::size_t>(scale) - have, '0');
    return decimal;
}

} // namespace

TFieldDef FieldDefFromDeclType(const std::string& name, const std::string& declType) {
    const std::string decl = Upper(declType);
    std::string base;
    int a1 = 0;
    int a2 = 0;
    SplitDeclType(decl, base, a1, a2);
    if (base.empty())
        return Def(name, TFieldType::ftUnknown);
    // These named types are tested before the affinity rules, which would not tell dates, decimals
    // or booleans apart. Where a whole name is compared, longer names are left to later tests:
    // "DATE" must not catch "DATETIME", which is matched by its prefix.
    if (Contains(base, "BOOL"))
        return Def(name, TFieldType::ftBoolean);
    if (base == "DATE")
        return Def(name, TFieldType::ftDate);
    if (base.rfind("DATETIME", 0) == 0 || base.rfind("TIMESTAMP", 0) == 0)
        return Def(name, TFieldType::ftDateTime);
    if (base == "TIME" || base.rfind("TIME ", 0) == 0)
        return Def(name, TFieldType::ftTime);
    if (base == "DECIMAL" || base == "NUMERIC" || base == "NUMBER")
        return DecimalDef(name, a1, a2);
    if (base == "MONEY" || base == "CURRENCY")
        return Def(name, TFieldType::ftCurrency);
    if (base == "UUID" || base == "GUID" || base == "UNIQUEIDENTIFIER")
        return Def(name, TFieldType::ftGuid, 38);
    // SQLite's affinity rules, in their order.
    if (Contains(base, "INT")) {
        // A name containing INT is settled here, before the later tests can see it: "FLOATING
        // POINT" becomes an integer because POINT contains INT, and the FLOA test is not reached.
        // MEDIUMINT and INTEGER take the last return. The width is only a label, as
        // ValueFromStored passes on all 64 bits.
        if (base == "BIGINT" || base == "INT8" || base == "UNSIGNED BIG INT")
            return Def(name, TFieldType::ftLargeint);
        if (base == "SMALLINT" || base == "TINYINT" || base == "INT2")
            return Def(name, TFieldType::ftSmallint);
        return Def(name, TFieldType::ftInteger);
    }
    if (Contains(base, "CHAR") || Contains(base, "CLOB") || Contains(base, "TEXT")) {
        // VARCHAR(30) becomes a string of 30, while TEXT(30) stays a memo and its number is
        // ignored. Without a length, CHAR counts as one character, as in standard SQL, and VARCHAR
        // becomes a memo.
        if (a1 > 0 && !Contains(base, "CLOB") && !Contains(base, "TEXT"))
            return TextDef(name, a1);
        if (base == "CHAR" || base == "CHARACTER" || base == "NCHAR")
            return Def(name, TFieldType::ftString, 1);
        return Def(name, TFieldType::ftMemo);
    }
    if (Contains(base, "BLOB") || base == "BYTEA")
        return Def(name, TFieldType::ftBlob);
    // Without a length, these two keep their binary type with Size 0, whereas the ODBC mapping
    // turns such columns into blobs.
    if (base == "BINARY")
        return Def(name, TFieldType::ftBytes, a1 > 0 ? a1 : 0);
    if (base == "VARBINARY")
        return Def(name, TFieldType::ftVarBytes, a1 > 0 ? a1 : 0);
    if (Contains(base, "REAL") || Contains(base, "FLOA") || Contains(base, "DOUB"))
        return Def(name, TFieldType::ftFloat);
    if (base == "JSON" || base == "XML")
        return Def(name, TFieldType::ftMemo);
    return Def(name, TFieldType::ftUnknown);
}

TFieldDef SqliteFieldDef(const TColumnInfo& column) {
    TFieldDef def = FieldDefFromDeclType(column.Name, column.DeclType);
    if (def.DataType == TFieldType::ftUnknown) {
        // An expression or an untyped column: go by the first value's kind.
        TColumnInfo c = column;
        // The kind comes from a single value, so no length may be drawn from it for the whole
        // column; with -1, text becomes a memo.
        c.Length = -1;
        def = FromMetaType(c);
    }
    return def;
}

TFieldDef FieldDefFromColumn(TDriverKind driver, const TColumnInfo& column) {
    // Name and Required are set after the mapping so that they hold whatever it returned; the
    // mappings here do not set Required.
    TFieldDef def = Traits(driver).FieldDefFromColumn(column);
    def.Name = column.Name;
    def.Required = column.Required;
    return def;
}

TValue ValueFromStored(const TStoredValue& stored, const TFieldDef& def) {
    using S = TStoredValue::Class;
    if (stored.Kind == S::Null)
        return TValue::Null();
    // The stored value as text, for the types that read it from its text: a
    // view of the stored text itself, or of a number's text in `buffer`.
    char buffer[64];
    // A view into buffer ends with this function, so the results below copy it into a std::string.
    // 64 bytes are ample for an integer, which needs at most 20 characters (-9223372036854775808).
    // A Blob takes the default branch and gives its raw bytes.
    auto text = [&]() -> std::string_view {
        switch (stored.Kind) {
        case S::Integer: {
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, stored.Integer).ptr;
            return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
        }
        case S::Float:
            return std::string_view(
                buffer, static_cast<std::size_t>(FormatFloatTo(buffer, buffer + sizeof buffer, stored.Float) -
                                                 buffer));
        default:
            return stored.Text;
        }
    };
    auto textValue = [&] { return TValue::FromText(std::string(text())); };
    const TFieldType type = def.DataType;
    if (IsStringType(type) || IsTextBlobType(type))
        return textValue();
    if (IsBinaryType(type))
        return TValue::FromBytes(std::string(text()));
    if (IsIntegerType(type)) {
        if (stored.Kind == S::Integer)
            return TValue::FromInt(stored.Integer);
        // The text "12" becomes the integer 12. A Float stays out of this even when it is whole,
        // so it ends up as text.
        if (stored.Kind == S::Text)
            if (auto i = ParseInteger(stored.Text))
                return TValue::FromInt(*i);
        // A fraction or a text in an integer column is shown as it is.
        return textValue();
    }
    if (IsFloatType(type)) {
        if (stored.Kind == S::Float)
            return TValue::FromFloat(stored.Float);
        if (stored.Kind == S::Integer)
            return TValue::FromFloat(static_cast<double>(stored.Integer));
        // Only Text and Blob are left at this point, and both keep their content in stored.Text.
        if (auto f = ParseFloat(stored.Text))
            return TValue::FromFloat(*f);
        return textValue();
    }
    if (IsDecimalType(type)) {
        // Numbers take the same path as texts: the Integer 9500 is parsed from "9500" and, with
        // Scale 2, leaves WithScale as "9500.00".
        const std::string_view t = text();
        if (auto d = ParseDecimal(t))
            return TValue::FromDecimal(WithScale(std::move(*d), def.Scale));
        return TValue::FromText(std::string(t));
    }
    switch (type) {
    case TFieldType::ftBoolean: {
        if (stored.Kind == S::Integer)
            return TValue::FromBool(stored.Integer != 0);
        if (stored.Kind == S::Float)
            return TValue::FromBool(stored.Float != 0);
        const std::string_view t = text();
        if (auto b = ParseBoolean(t))
            return TValue::FromBool(*b);
        // PostgreSQL writes booleans as these single letters in its text form, so they are
        // accepted whether or not ParseBoolean knows them.
        if (t == "t" || t == "T")
            return TValue::FromBool(true);
        if (t == "f" || t == "F")
            return TValue::FromBool(false);
        return TValue::FromText(std::string(t));
    }
    case TFieldType::ftDate: {
        const std::string_view t = text();
        if (auto d = ParseDate(t))
            return TValue::FromDate(*d);
        // A date column may hold a date with a time; the date is kept and the time dropped.
        if (auto dt = ParseDateTime(t))
            return TValue::FromDate(dt->Date);
        return TValue::FromText(std::string(t));
    }
    case TFieldType::ftTime: {
        const std::string_view t = text();
        if (auto tm = ParseTime(t))
            return TValue::FromTime(*tm);
        return TValue::FromText(std::string(t));
    }
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: {
        const std::string_view t = text();
        if (auto dt = ParseDateTime(t))
            return TValue::FromDateTime(*dt);
        return TValue::FromText(std::string(t));
    }
    default:
        break;
    }
    // Unknown types: keep the stored value's own kind.
    switch (stored.Kind) {
    case S::Integer:
        return TValue::FromInt(stored.Integer);
    case S::Float:
        return TValue::FromFloat(stored.Float);
    case S::Blob:
        return TValue::FromBytes(std::string(stored.Text));
    default:
        return TValue::FromText(std::string(stored.Text));
    }
}

TValue ValueFromVariant(const QVariant& v, const TFieldDef& def) {
    if (v.isNull() || !v.isValid())
        return TValue::Null();
    const TFieldType type = def.DataType;
    // Typed values of the drivers that have them.
    switch (v.typeId()) {
    case QMetaType::Bool:
        // A boolean column, or a column of no value form of its own.
        if (type == TFieldType::ftBoolean || !HasValueForm(type))
            return TValue::FromBool(v.toBool());
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        const TDate date{d.year(), d.month(), d.day()};
        if (type == TFieldType::ftDate)
            return TValue::FromDate(date);
        if (type == TFieldType::ftDateTime || type == TFieldType::ftTimeStamp)
            return TValue::FromDateTime(
                TDateTime{date, TTime{t.hour(), t.minute(), t.second(), t.msec() * 1000}});
        break;
    }
    case QMetaType::QTime:
        if (type == TFieldType::ftTime) {
            const QTime t = v.toTime();
            return TValue::FromTime(TTime{t.hour(), t.minute(), t.second(), t.msec() * 1000});
        }
        break;
    default:
        break;
    }
    TStoredValue stored;
    std::string text;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::Bool:
        stored.Kind = TStoredValue::Class::Integer;
        stored.Integer = v.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        stored.Kind = TStoredValue::Class::Float;
        stored.Float = v.toDouble();
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        text.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        stored.Kind = TStoredValue::Class::Blob;
        stored.Text = text;
        break;
    }
    default:
        text = VariantText(v);
        stored.Kind = TStoredValue::Class::Text;
        stored.Text = text;
        break;
    }
    return ValueFromStored(stored, def);
}

namespace {

QString TextForm(const TValue& value) {
    char buffer[TemporalTextSize];
    const char* end = buffer;
    switch (value.GetKind()) {
    case TValue::Kind::Date:
        end = FormatDateTo(buffer, std::get<TDate>(value.Raw()));
        break;
    case TValue::Kind::Time:
        end = FormatTimeTo(buffer, std::get<TTime>(value.Raw()));
        break;
    case TValue::Kind::DateTime:
        end = FormatDateTimeTo(buffer, std::get<TDateTime>(value.Raw()));
        break;
    default:
        return QString::fromStdString(value.ToText());
    }
    return QString::fromUtf8(buffer, end - buffer);
}

} // namespace

QVariant VariantForBinding(const TValue& value, TDriverKind driver) {
    switch (value.GetKind()) {
    case TValue::Kind::Null:
        return QVariant();
    case TValue::Kind::Boolean:
        if (Traits(driver).BindsBooleansAsIntegers)
            return QVariant(static_cast<qlonglong>(value.AsBool() ? 1 : 0));
        return QVariant(value.AsBool());
    case TValue::Kind::Integer:
        return QVariant(static_cast<qlonglong>(value.AsInt()));
    case TValue::Kind::Float:
        return QVariant(value.AsFloat());
    case TValue::Kind::Decimal:
    case TValue::Kind::Text:
        return QVariant(QString::fromStdString(value.ToText()));
    // Dates and times go as their text forms, which every database parses
    // into the column's type: QDate, QTime and QDateTime hold no microseconds,
    // offsets or infinities, and Qt's PostgreSQL driver sends a QDateTime
    // converted from the process's local time to UTC, which the server then
    // turns into the session's zone for a column without one.
    case TValue::Kind::Date:
    case TValue::Kind::Time:
    case TValue::Kind::DateTime:
        return QVariant(TextForm(value));
    case TValue::Kind::Bytes: {
        const auto& raw = std::get<TBytes>(value.Raw()).Data;
        return QVariant(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
    }
    }
    return QVariant();
}
