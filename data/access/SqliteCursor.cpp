#include "data/access/SqliteCursor.h"

#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <QMetaType>
#include <cstring>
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

int Bind(sqlite3_stmt* stmt, int index, const TValue& value) {
    switch (value.GetKind()) {
    case TValue::Kind::Null:
        return sqlite3_bind_null(stmt, index);
    case TValue::Kind::Boolean:
        return sqlite3_bind_int(stmt, index, value.AsBool() ? 1 : 0);
    case TValue::Kind::Integer:
        return sqlite3_bind_int64(stmt, index, value.AsInt());
    case TValue::Kind::Float:
        return sqlite3_bind_double(stmt, index, value.AsFloat());
    case TValue::Kind::Bytes: {
        const std::string& raw = std::get<TBytes>(value.Raw()).Data;
        return sqlite3_bind_blob64(stmt, index, raw.data(), raw.size(), SQLITE_TRANSIENT);
    }
    default: {
        // Decimals, texts, dates and times as their text forms.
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

} // namespace

TSqliteCursor::TSqliteCursor(sqlite3* handle, const std::string& text, const std::vector<TValue>& values)
    : m_handle(handle) {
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
    for (std::size_t i = 0; i < values.size(); ++i)
        if (Bind(m_stmt.get(), static_cast<int>(i) + 1, values[i]) != SQLITE_OK)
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
    const std::string message = sqlite3_errmsg(m_handle);
    throw Exception(message.empty() ? std::string("Unknown database error") : message);
}

void TSqliteCursor::Step() {
    const int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW) {
        m_hasRow = true;
        return;
    }
    m_hasRow = false;
    m_done = true;
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(m_handle);
        sqlite3_reset(m_stmt.get());
        throw Exception(message.empty() ? std::string("Unknown database error") : message);
    }
    // Read to its end: the statement lets go of the database.
    sqlite3_reset(m_stmt.get());
}

bool TSqliteCursor::Next(const TFieldDefs& defs, std::vector<TValue>& row) {
    if (!m_hasRow && !m_done)
        Step();
    if (!m_hasRow)
        return false;
    const int count = defs.Count();
    row.clear();
    row.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TStoredValue stored;
        switch (sqlite3_column_type(m_stmt.get(), i)) {
        case SQLITE_INTEGER:
            stored.Kind = TStoredValue::Class::Integer;
            stored.Integer = sqlite3_column_int64(m_stmt.get(), i);
            break;
        case SQLITE_FLOAT:
            stored.Kind = TStoredValue::Class::Float;
            stored.Float = sqlite3_column_double(m_stmt.get(), i);
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), i));
            stored.Kind = TStoredValue::Class::Text;
            stored.Text = std::string_view(text ? text : "",
                                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt.get(), i)));
            break;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(m_stmt.get(), i));
            stored.Kind = TStoredValue::Class::Blob;
            stored.Text = std::string_view(blob ? blob : "",
                                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt.get(), i)));
            break;
        }
        default:
            break;
        }
        row.push_back(ValueFromStored(stored, defs[i]));
    }
    m_hasRow = false;
    return true;
}
