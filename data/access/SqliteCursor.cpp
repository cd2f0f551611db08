#include "data/access/SqliteCursor.h"

#include "data/access/DriverError.h"
#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <QMetaType>
#include <cstring>
#include <optional>
#include <sqlite3.h>

namespace {

// Whether `tail` holds anything but blanks and comments.
bool HoldsMoreStatements(const char* tail) {
    const char* p = tail;
    while (*p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if (!end)
                return false;
            p = end + 2;
        } else {
            return true;
        }
    }
    return false;
}

// Room for the text form of a date, time or datetime in Bind.
constexpr std::size_t ScratchSize = TemporalTextSize;

// The text form of a date, time or datetime (as TValue::ToText writes it) in
// `out` (ScratchSize characters); its end, or null for another kind.
char* PutTemporal(char* out, const TValue& value) {
    switch (value.GetKind()) {
    case TValue::Kind::Date:
        return FormatDateTo(out, std::get<TDate>(value.Raw()));
    case TValue::Kind::Time:
        return FormatTimeTo(out, std::get<TTime>(value.Raw()));
    case TValue::Kind::DateTime:
        return FormatDateTimeTo(out, std::get<TDateTime>(value.Raw()));
    default:
        return nullptr;
    }
}

// Binds `value` to parameter `index`: booleans as 0/1, decimals, texts, dates
// and times as their text forms (as the Qt driver binds them). `scratch`
// (ScratchSize characters) takes a date's or time's text. With
// SQLITE_TRANSIENT SQLite copies texts and bytes; with SQLITE_STATIC it reads
// them from `value` and `scratch`, which must then stay unchanged until the
// statement has run and its bindings are cleared.
int Bind(sqlite3_stmt* stmt, int index, const TValue& value, char* scratch,
         sqlite3_destructor_type lifetime) {
    switch (value.GetKind()) {
    case TValue::Kind::Null:
        return sqlite3_bind_null(stmt, index);
    case TValue::Kind::Boolean:
        return sqlite3_bind_int(stmt, index, std::get<bool>(value.Raw()) ? 1 : 0);
    case TValue::Kind::Integer:
        return sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(value.Raw()));
    case TValue::Kind::Float:
        return sqlite3_bind_double(stmt, index, std::get<double>(value.Raw()));
    case TValue::Kind::Bytes: {
        const std::string& raw = std::get<TBytes>(value.Raw()).Data;
        return sqlite3_bind_blob64(stmt, index, raw.data(), raw.size(), lifetime);
    }
    case TValue::Kind::Text: {
        const std::string& text = std::get<std::string>(value.Raw());
        return sqlite3_bind_text64(stmt, index, text.data(), text.size(), lifetime, SQLITE_UTF8);
    }
    case TValue::Kind::Decimal: {
        const std::string& text = std::get<TDecimal>(value.Raw()).Text;
        return sqlite3_bind_text64(stmt, index, text.data(), text.size(), lifetime, SQLITE_UTF8);
    }
    default: {
        if (const char* end = PutTemporal(scratch, value))
            return sqlite3_bind_text64(stmt, index, scratch, static_cast<sqlite3_uint64>(end - scratch),
                                       lifetime, SQLITE_UTF8);
        const std::string text = value.ToText();
        return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

QMetaType::Type MetaTypeOfStorage(int storage) {
    switch (storage) {
    case SQLITE_INTEGER:
        return QMetaType::LongLong;
    case SQLITE_FLOAT:
        return QMetaType::Double;
    case SQLITE_BLOB:
        return QMetaType::QByteArray;
    case SQLITE_TEXT:
        return QMetaType::QString;
    default:
        return QMetaType::UnknownType;
    }
}

// SQLite's message for its last error on `handle`, by the rule every driver
// error follows ("not an error" is no message).
std::string SqliteError(const std::string& message, const std::string& statement) {
    return DriverErrorText(TDriverKind::SQLite, TDriverErrorParts{message, {}, {}}, statement);
}

// How a column's stored values are read (TSqliteCursor::ReadColumn), by the
// field type's family in the order ValueFromStored tries them.
TSqliteCursor::TReading ReadingOf(TFieldType type) {
    using R = TSqliteCursor::TReading;
    if (IsStringType(type) || IsTextBlobType(type))
        return R::Text;
    if (IsBinaryType(type))
        return R::Binary;
    if (IsDecimalType(type))
        return R::General;
    if (IsIntegerType(type))
        return R::Integer;
    if (IsFloatType(type))
        return R::Float;
    switch (type) {
    case TFieldType::ftBoolean:
        return R::Boolean;
    case TFieldType::ftDate:
        return R::Date;
    case TFieldType::ftTime:
        return R::Time;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        return R::DateTime;
    default:
        return R::General;
    }
}

// Whether `text` is a date (yyyy-mm-dd), time (hh:mm:ss) or date-time
// (both, a blank between) written exactly as its text form is written, so
// that the value read from it writes as `text` itself: digits and separators
// in their places give the same digits back when they make a valid value,
// and stay the text they are when they do not.
bool InOwnTextForm(std::string_view text, TSqliteCursor::TReading reading) {
    auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
        return true;
    };
    auto date = [&](std::size_t at) {
        return text[at + 4] == '-' && text[at + 7] == '-' && digits(at, 4) && digits(at + 5, 2) &&
               digits(at + 8, 2);
    };
    auto time = [&](std::size_t at) {
        return text[at + 2] == ':' && text[at + 5] == ':' && digits(at, 2) && digits(at + 3, 2) &&
               digits(at + 6, 2);
    };
    switch (reading) {
    case TSqliteCursor::TReading::Date:
        return text.size() == 10 && date(0);
    case TSqliteCursor::TReading::Time:
        return text.size() == 8 && time(0);
    case TSqliteCursor::TReading::DateTime:
        return text.size() == 19 && text[10] == ' ' && date(0) && time(11);
    default:
        return false;
    }
}

} // namespace

TSqliteCursor::TSqliteCursor(sqlite3* handle, const std::string& text, const std::vector<TValue>& values)
    : m_handle(handle), m_text(text) {
    if (!m_handle)
        throw Exception("Not connected to a database");
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    const int prepared =
        sqlite3_prepare_v2(m_handle, text.c_str(), static_cast<int>(text.size()), &stmt, &tail);
    m_stmt.reset(stmt);
    if (prepared != SQLITE_OK)
        Fail();
    if (!m_stmt) {
        // Only blanks or comments: nothing runs.
        m_done = true;
        m_rowsAffected = 0;
        return;
    }
    if (tail && HoldsMoreStatements(tail))
        throw Exception("Unable to execute multiple statements at a time");
    const int parameters = sqlite3_bind_parameter_count(m_stmt.get());
    if (!values.empty() && static_cast<int>(values.size()) != parameters)
        throw Exception("Parameter count mismatch: the statement has " + std::to_string(parameters) + ", " +
                        std::to_string(values.size()) + " given");
    char scratch[ScratchSize];
    for (std::size_t i = 0; i < values.size(); ++i)
        if (Bind(m_stmt.get(), static_cast<int>(i) + 1, values[i], scratch, SQLITE_TRANSIENT) != SQLITE_OK)
            Fail();

    Step();
    const int count = sqlite3_column_count(m_stmt.get());
    if (count == 0) {
        m_rowsAffected = sqlite3_changes(m_handle);
        while (!m_done)
            Step();
        return;
    }
    m_columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TColumnInfo column;
        const char* name = sqlite3_column_name(m_stmt.get(), i);
        column.Name = name ? name : "";
        if (const char* decl = sqlite3_column_decltype(m_stmt.get(), i))
            column.DeclType = decl;
        // A column without a declared type goes by the first row's value.
        column.MetaType =
            m_hasRow ? MetaTypeOfStorage(sqlite3_column_type(m_stmt.get(), i)) : QMetaType::UnknownType;
        m_columns.push_back(std::move(column));
    }
}

TSqliteCursor::~TSqliteCursor() = default;

void TSqliteCursor::TFinalize::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

void TSqliteCursor::Fail() {
    throw Exception(SqliteError(sqlite3_errmsg(m_handle), m_text));
}

void TSqliteCursor::Step() {
    const int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW) {
        m_hasRow = true;
        ++m_stepped;
        return;
    }
    m_hasRow = false;
    m_done = true;
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(m_handle);
        sqlite3_reset(m_stmt.get());
        throw Exception(SqliteError(message, m_text));
    }
    // Read to its end: the statement lets go of the database.
    sqlite3_reset(m_stmt.get());
}

void TSqliteCursor::Park() {
    // Only what reads alone runs again: an INSERT ... RETURNING run twice
    // would insert twice.
    if (m_done || m_parked || !m_stmt || !sqlite3_stmt_readonly(m_stmt.get()))
        return;
    sqlite3_reset(m_stmt.get());
    m_parked = true;
}

bool TSqliteCursor::StepToRow() {
    if (m_parked) {
        // Runs again (the bound values stay) and steps to where it was; a
        // row stepped to and not read yet is the current one again.
        m_parked = false;
        const bool hadRow = m_hasRow;
        const long long target = m_stepped;
        m_stepped = 0;
        m_hasRow = false;
        while (m_stepped < target && !m_done)
            Step();
        if (!hadRow)
            m_hasRow = false;
    }
    if (!m_hasRow && !m_done)
        Step();
    return m_hasRow;
}

void TSqliteCursor::PlanFor(const TFieldDefs& defs) {
    const int count = defs.Count();
    if (m_plan.size() == static_cast<std::size_t>(count) && m_planDefs == &defs)
        return;
    m_plan.clear();
    for (int i = 0; i < count; ++i)
        m_plan.push_back(ReadingOf(defs[i].DataType));
    m_planDefs = &defs;
}

bool TSqliteCursor::Next(const TFieldDefs& defs, std::vector<TValue>& row) {
    if (!StepToRow())
        return false;
    PlanFor(defs);
    const int count = defs.Count();
    // The values the row held are overwritten in place: a text keeps the room
    // it has, so a reader that hands the same rows back (an export's batches)
    // allocates nothing per value.
    row.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ReadColumn(i, defs[i], row[static_cast<std::size_t>(i)]);
    m_hasRow = false;
    return true;
}

bool TSqliteCursor::NextInto(const TFieldDefs& defs, TRowSink& sink) {
    if (!StepToRow())
        return false;
    PlanFor(defs);
    const int count = defs.Count();
    for (int i = 0; i < count; ++i)
        PutColumn(i, defs[i], sink);
    sink.EndRow();
    m_hasRow = false;
    return true;
}

void TSqliteCursor::ReadColumn(int i, const TFieldDef& def, TValue& value) {
    // One call into the statement, as in PutColumn.
    sqlite3_value* column = sqlite3_column_value(m_stmt.get(), i);
    const int storage = sqlite3_value_type(column);
    if (storage == SQLITE_NULL) {
        value.SetNull();
        return;
    }
    // The usual pairs of column type and stored class are set directly, with
    // the value ValueFromStored gives them; every other pair goes through it.
    const TReading reading = m_plan[static_cast<std::size_t>(i)];
    if (storage == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_value_int64(column);
        switch (reading) {
        case TReading::Integer:
            value.SetInt(v);
            return;
        case TReading::Float:
            value.SetFloat(static_cast<double>(v));
            return;
        case TReading::Boolean:
            value.SetBool(v != 0);
            return;
        default:
            break;
        }
        TStoredValue stored;
        stored.Kind = TStoredValue::Class::Integer;
        stored.Integer = v;
        value = ValueFromStored(stored, def);
        return;
    }
    if (storage == SQLITE_FLOAT) {
        const double v = sqlite3_value_double(column);
        if (reading == TReading::Float) {
            value.SetFloat(v);
            return;
        }
        if (reading == TReading::Boolean) {
            value.SetBool(v != 0);
            return;
        }
        TStoredValue stored;
        stored.Kind = TStoredValue::Class::Float;
        stored.Float = v;
        value = ValueFromStored(stored, def);
        return;
    }
    if (storage == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(column));
        const std::string_view t(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(column)));
        switch (reading) {
        case TReading::Text:
            value.SetText(t);
            return;
        case TReading::Date:
            if (const std::optional<TDate> d = ParseDate(t)) {
                value.SetDate(*d);
                return;
            }
            break;
        case TReading::Time:
            if (const std::optional<TTime> tm = ParseTime(t)) {
                value.SetTime(*tm);
                return;
            }
            break;
        case TReading::DateTime:
            if (const std::optional<TDateTime> dt = ParseDateTime(t)) {
                value.SetDateTime(*dt);
                return;
            }
            break;
        default:
            break;
        }
        TStoredValue stored;
        stored.Kind = TStoredValue::Class::Text;
        stored.Text = t;
        value = ValueFromStored(stored, def);
        return;
    }
    TStoredValue stored;
    if (storage == SQLITE_BLOB) {
        const auto* blob = static_cast<const char*>(sqlite3_value_blob(column));
        stored.Kind = TStoredValue::Class::Blob;
        stored.Text =
            std::string_view(blob ? blob : "", static_cast<std::size_t>(sqlite3_value_bytes(column)));
    }
    value = ValueFromStored(stored, def);
}

void TSqliteCursor::PutColumn(int i, const TFieldDef& def, TRowSink& sink) {
    // The column's value read through one call into the statement (the
    // connection's thread alone uses it, so the value needs no protection).
    sqlite3_value* column = sqlite3_column_value(m_stmt.get(), i);
    const int storage = sqlite3_value_type(column);
    const TReading reading = m_plan[static_cast<std::size_t>(i)];
    // The pairs of column type and stored class whose value ReadColumn sets
    // directly go to the sink as they are stored; the rest are made by
    // ValueFromStored.
    TStoredValue stored;
    switch (storage) {
    case SQLITE_NULL:
        sink.Null();
        return;
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_value_int64(column);
        if (reading == TReading::Integer)
            return sink.Integer(v);
        if (reading == TReading::Float)
            return sink.Float(static_cast<double>(v));
        if (reading == TReading::Boolean)
            return sink.Boolean(v != 0);
        stored.Kind = TStoredValue::Class::Integer;
        stored.Integer = v;
        break;
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(column);
        if (reading == TReading::Float)
            return sink.Float(v);
        if (reading == TReading::Boolean)
            return sink.Boolean(v != 0);
        stored.Kind = TStoredValue::Class::Float;
        stored.Float = v;
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const bool isText = storage == SQLITE_TEXT;
        const char* data = isText ? reinterpret_cast<const char*>(sqlite3_value_text(column))
                                  : static_cast<const char*>(sqlite3_value_blob(column));
        const std::string_view t(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(column)));
        if (reading == TReading::Text)
            return sink.Text(t);
        if (reading == TReading::Binary)
            return sink.Bytes(t);
        if (isText && InOwnTextForm(t, reading))
            return sink.Text(t);
        stored.Kind = isText ? TStoredValue::Class::Text : TStoredValue::Class::Blob;
        stored.Text = t;
        break;
    }
    default:
        break;
    }
    sink.Value(ValueFromStored(stored, def));
}

TSqliteStatement::TSqliteStatement(sqlite3* handle, const std::string& text)
    : m_handle(handle), m_text(text) {
    if (!m_handle)
        throw Exception("Not connected to a database");
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(m_handle, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &m_stmt, &tail) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(m_handle);
        sqlite3_finalize(m_stmt);
        throw Exception(SqliteError(message, text));
    }
    if (!m_stmt)
        throw Exception("The statement is empty");
    if (tail && HoldsMoreStatements(tail)) {
        sqlite3_finalize(m_stmt);
        throw Exception("Unable to execute multiple statements at a time");
    }
    m_parameters = sqlite3_bind_parameter_count(m_stmt);
    m_scratch.resize(static_cast<std::size_t>(m_parameters) * ScratchSize);
}

TSqliteStatement::~TSqliteStatement() {
    sqlite3_finalize(m_stmt);
}

int TSqliteStatement::Execute(const std::vector<TValue>& values) {
    if (static_cast<int>(values.size()) != m_parameters)
        throw Exception("Parameter count mismatch: the statement has " + std::to_string(m_parameters) + ", " +
                        std::to_string(values.size()) + " given");
    // The values are read where they stand (no copies): they and the scratch
    // texts outlive the step, and the bindings are cleared before returning.
    int rc = SQLITE_OK;
    for (std::size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i)
        rc = Bind(m_stmt, static_cast<int>(i) + 1, values[i], m_scratch.data() + i * ScratchSize,
                  SQLITE_STATIC);
    if (rc == SQLITE_OK) {
        do
            rc = sqlite3_step(m_stmt);
        while (rc == SQLITE_ROW);
    }
    // The message before the reset, which may replace it.
    const std::string message = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(m_handle);
    const int changed = rc == SQLITE_DONE ? sqlite3_changes(m_handle) : 0;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (rc != SQLITE_DONE)
        throw Exception(SqliteError(message, m_text));
    return changed;
}
