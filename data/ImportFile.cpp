#include "data/ImportFile.h"

#include "data/CsvReader.h"
#include "data/access/Connection.h"
#include "data/access/Identifier.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sqlite3.h>

namespace {

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

TFile OpenFile(const std::string& fileName) {
    TFile file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw Exception("Can`t open file " + fileName + ": " + std::strerror(errno));
    return file;
}

enum class TDecoding { Utf8, Oem, Ansi };

struct TNotUtf8 {};

// A field's text in UTF-8.
std::string Decode(const std::string& bytes, TDecoding decoding, const TImportOptions& options) {
    switch (decoding) {
    case TDecoding::Utf8:
        if (!IsStrictUtf8(bytes))
            throw TNotUtf8{};
        return bytes;
    case TDecoding::Oem:
        return CodePageToUtf8(bytes, options.OemCodePage);
    case TDecoding::Ansi:
        break;
    }
    return CodePageToUtf8(bytes, options.AnsiCodePage);
}

char EscapeFor(TDriverKind driver) {
    return driver == TDriverKind::MySQL ? '\\' : 0;
}

// One value of a record: NULL for an empty unquoted field (and \N).
std::optional<std::string> FieldValue(const TCsvField& field, TDecoding decoding,
                                      const TImportOptions& options) {
    if (field.Null || (field.Text.empty() && !field.Quoted))
        return std::nullopt;
    return Decode(field.Text, decoding, options);
}

void CheckFieldCount(const TCsvReader& reader, std::size_t expected) {
    if (reader.FieldCount() != expected)
        throw Exception(BaseName(reader.FileName()) + ", line " + std::to_string(reader.RecordLine()) +
                        ": the record has " + std::to_string(reader.FieldCount()) + " fields, the header " +
                        std::to_string(expected));
}

TImportPlan ReadPlan(const std::string& fileName, const TImportOptions& options, TDriverKind driver,
                     TDecoding decoding, const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsRead) {
    TFile file = OpenFile(fileName);
    TCsvReader reader(file.get(), fileName, EscapeFor(driver));
    TImportPlan plan;
    plan.FileName = fileName;
    plan.Options = options;
    plan.TableName = std::filesystem::path(fileName).stem().string();
    if (!reader.ReadRecord())
        throw Exception(BaseName(fileName) + ", line 1: the file is empty");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < reader.FieldCount(); ++i) {
        TImportColumn column;
        column.Name = Decode(reader.Fields()[i].Text, decoding, options);
        std::string lower = column.Name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (column.Name.find_first_not_of(' ') == std::string::npos)
            throw Exception(BaseName(fileName) + ", line 1: column " + std::to_string(i + 1) +
                            " has no name");
        if (!seen.insert(lower).second)
            throw Exception(BaseName(fileName) + ", line 1: the column " + column.Name + " is named twice");
        plan.Columns.push_back(std::move(column));
    }
    std::vector<TColumnGuess> guesses(plan.Columns.size());
    while (reader.ReadRecord()) {
        if (stop.load(std::memory_order_relaxed))
            throw Exception("Import stopped: nothing was added");
        CheckFieldCount(reader, plan.Columns.size());
        const bool keep = plan.Preview.size() < static_cast<std::size_t>(TImportPlan::PreviewRows);
        std::vector<std::optional<std::string>> row;
        for (std::size_t i = 0; i < plan.Columns.size(); ++i) {
            std::optional<std::string> value = FieldValue(reader.Fields()[i], decoding, options);
            if (value)
                guesses[i].Add(*value);
            if (keep)
                row.push_back(std::move(value));
        }
        if (keep)
            plan.Preview.push_back(std::move(row));
        ++plan.Rows;
        rowsRead.store(plan.Rows, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < plan.Columns.size(); ++i) {
        plan.Columns[i].Guess = guesses[i].Result();
        plan.Columns[i].TypeName = ImportTypeName(driver, plan.Columns[i].Guess);
    }
    return plan;
}

// The value as the INSERT sends it: booleans as 1/0 where the database
// has no boolean literal of its own; an empty text is NULL outside text.
std::optional<std::string> ValueToSend(std::optional<std::string> value, const TImportColumn& column,
                                       TDriverKind driver) {
    if (!value)
        return value;
    if (column.Guess.Type != TImportType::Text && value->empty())
        return std::nullopt;
    if (column.Guess.Type == TImportType::Boolean && driver != TDriverKind::PostgreSQL) {
        const char c = (*value)[0];
        return std::string(c == 't' || c == 'T' ? "1" : "0");
    }
    return value;
}

[[noreturn]] void FailAt(const TImportPlan& plan, int line, const std::string& column,
                         const std::string& what) {
    throw Exception(BaseName(plan.FileName) + ", line " + std::to_string(line) +
                    (column.empty() ? "" : ", ") + column + ": " + what);
}

// Reads the file's records again for the import, each as values to send.
class TRecordSource {
public:
    TRecordSource(const TImportPlan& plan, TDriverKind driver)
        : m_plan(plan), m_driver(driver), m_file(OpenFile(plan.FileName)),
          m_reader(m_file.get(), plan.FileName, EscapeFor(driver)),
          m_decoding(plan.Options.Dos     ? TDecoding::Oem
                     : plan.CodePage != 0 ? TDecoding::Ansi
                                          : TDecoding::Utf8) {
        m_reader.ReadRecord(); // the header
    }
    bool Next(std::vector<std::optional<std::string>>& values) {
        if (!m_reader.ReadRecord())
            return false;
        CheckFieldCount(m_reader, m_plan.Columns.size());
        values.resize(m_plan.Columns.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = ValueToSend(FieldValue(m_reader.Fields()[i], m_decoding, m_plan.Options),
                                    m_plan.Columns[i], m_driver);
        return true;
    }
    int Line() const { return m_reader.RecordLine(); }

private:
    const TImportPlan& m_plan;
    TDriverKind m_driver;
    TFile m_file;
    TCsvReader m_reader;
    TDecoding m_decoding;
};

std::string InsertHead(TDriverKind driver, const TImportPlan& plan) {
    std::string sql = "INSERT INTO " + QuoteTableName(driver, plan.TableName) + " (";
    for (std::size_t i = 0; i < plan.Columns.size(); ++i)
        sql += (i ? ", " : "") + QuoteIdentifier(driver, plan.Columns[i].Name);
    return sql + ") VALUES ";
}

std::string Placeholders(std::size_t columns, std::size_t rows) {
    std::string row = "(";
    for (std::size_t i = 0; i < columns; ++i)
        row += i ? ", ?" : "?";
    row += ")";
    std::string all;
    all.reserve(rows * (row.size() + 2));
    for (std::size_t r = 0; r < rows; ++r)
        all += (r ? ", " : "") + row;
    return all;
}

// SQLite: one prepared statement on the connection's own handle, one step per row.
std::int64_t ImportSqlite(sqlite3* db, const TImportPlan& plan, const std::atomic<bool>& stop,
                          std::atomic<std::int64_t>& rowsWritten) {
    const auto fail = [&](const std::string& what) { throw Exception(what + ": " + sqlite3_errmsg(db)); };
    const auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql.substr(0, sql.find(' ', 7)));
    };
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* insert = nullptr;
    try {
        exec(CreateTableSql(TDriverKind::SQLite, plan));
        const std::string sql = InsertHead(TDriverKind::SQLite, plan) + Placeholders(plan.Columns.size(), 1);
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK)
            fail("Cannot prepare the INSERT");
        TRecordSource source(plan, TDriverKind::SQLite);
        std::vector<std::optional<std::string>> values;
        std::int64_t rows = 0;
        while (source.Next(values)) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int at = static_cast<int>(i) + 1;
                if (!values[i])
                    sqlite3_bind_null(insert, at);
                else
                    sqlite3_bind_text(insert, at, values[i]->data(), static_cast<int>(values[i]->size()),
                                      SQLITE_TRANSIENT);
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                FailAt(plan, source.Line(), "", sqlite3_errmsg(db));
            sqlite3_reset(insert);
            ++rows;
            if ((rows & 1023) == 0) {
                rowsWritten.store(rows, std::memory_order_relaxed);
                if (stop.load(std::memory_order_relaxed))
                    throw Exception("Import stopped: nothing was added");
            }
        }
        sqlite3_finalize(insert);
        insert = nullptr;
        if (stop.load())
            throw Exception("Import stopped: nothing was added");
        exec("COMMIT");
        rowsWritten.store(rows);
        return rows;
    } catch (...) {
        sqlite3_finalize(insert);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Other databases: multi-row INSERTs of prepared values through Qt's driver.
std::int64_t ImportQt(QSqlDatabase& db, TDriverKind driver, const TImportPlan& plan,
                      const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsWritten) {
    const auto error = [](const QSqlError& e) { return e.text().toStdString(); };
    const bool ddlCommits = driver == TDriverKind::MySQL;
    bool created = false;
    const auto undo = [&] {
        db.rollback();
        if (created && ddlCommits)
            QSqlQuery(db).exec(
                QString::fromStdString("DROP TABLE " + QuoteTableName(driver, plan.TableName)));
    };
    QSqlQuery query(db);
    if (ddlCommits) {
        if (!query.exec(QString::fromStdString(CreateTableSql(driver, plan))))
            throw Exception(error(query.lastError()));
        created = true;
    }
    if (!db.transaction()) {
        const std::string message = error(db.lastError());
        undo();
        throw Exception(message);
    }
    try {
        if (!ddlCommits) {
            if (!query.exec(QString::fromStdString(CreateTableSql(driver, plan))))
                throw Exception(error(query.lastError()));
            created = true;
        }
        const std::size_t columns = std::max<std::size_t>(plan.Columns.size(), 1);
        const std::size_t batch = std::clamp<std::size_t>(20000 / columns, 1, 500);
        const std::string head = InsertHead(driver, plan);
        QSqlQuery insert(db);
        std::size_t prepared = 0;
        TRecordSource source(plan, driver);
        std::vector<std::vector<std::optional<std::string>>> rows;
        std::vector<int> lines;
        std::int64_t written = 0;
        const auto flush = [&] {
            if (rows.empty())
                return;
            if (prepared != rows.size()) {
                if (!insert.prepare(
                        QString::fromStdString(head + Placeholders(plan.Columns.size(), rows.size()))))
                    throw Exception(error(insert.lastError()));
                prepared = rows.size();
            }
            const auto bind = [](QSqlQuery& q, const std::vector<std::optional<std::string>>& row, int& at) {
                for (const auto& value : row)
                    q.bindValue(at++, value ? QVariant(QString::fromStdString(*value))
                                            : QVariant(QMetaType::fromType<QString>()));
            };
            int at = 0;
            for (const auto& row : rows)
                bind(insert, row, at);
            QSqlQuery savepoint(db);
            const bool marked = rows.size() > 1 && savepoint.exec(QStringLiteral("SAVEPOINT querbit_import"));
            if (!insert.exec()) {
                const std::string batchError = error(insert.lastError());
                // The batch is sent again row by row to find the line the
                // database refuses.
                if (marked && savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT querbit_import"))) {
                    QSqlQuery single(db);
                    if (single.prepare(QString::fromStdString(head + Placeholders(plan.Columns.size(), 1))))
                        for (std::size_t r = 0; r < rows.size(); ++r) {
                            int one = 0;
                            bind(single, rows[r], one);
                            if (!single.exec())
                                FailAt(plan, lines[r], "", error(single.lastError()));
                        }
                }
                FailAt(plan, lines.front(), "",
                       "in the lines up to " + std::to_string(lines.back()) + ": " + batchError);
            }
            written += static_cast<std::int64_t>(rows.size());
            rowsWritten.store(written, std::memory_order_relaxed);
            rows.clear();
            lines.clear();
            if (stop.load(std::memory_order_relaxed))
                throw Exception("Import stopped: nothing was added");
        };
        std::vector<std::optional<std::string>> values;
        while (source.Next(values)) {
            rows.push_back(values);
            lines.push_back(source.Line());
            if (rows.size() == batch)
                flush();
        }
        flush();
        insert.finish();
        if (stop.load())
            throw Exception("Import stopped: nothing was added");
        if (!db.commit())
            throw Exception(error(db.lastError()));
        return written;
    } catch (...) {
        undo();
        throw;
    }
}

} // namespace

TImportPlan ReadImportPlan(const std::string& fileName, const TImportOptions& options, TDriverKind driver,
                           const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsRead) {
    if (options.Dos)
        return ReadPlan(fileName, options, driver, TDecoding::Oem, stop, rowsRead);
    try {
        return ReadPlan(fileName, options, driver, TDecoding::Utf8, stop, rowsRead);
    } catch (const TNotUtf8&) {
        // Not UTF-8: written in a Windows code page.
        TImportPlan plan = ReadPlan(fileName, options, driver, TDecoding::Ansi, stop, rowsRead);
        plan.CodePage = options.AnsiCodePage;
        return plan;
    }
}

std::string CreateTableSql(TDriverKind driver, const TImportPlan& plan) {
    std::string sql = "CREATE TABLE " + QuoteTableName(driver, plan.TableName) + " (";
    for (std::size_t i = 0; i < plan.Columns.size(); ++i)
        sql +=
            (i ? ", " : "") + QuoteIdentifier(driver, plan.Columns[i].Name) + " " + plan.Columns[i].TypeName;
    return sql + ")";
}

std::int64_t ImportIntoNewTable(TConnection& connection, const TImportPlan& plan,
                                const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsWritten) {
    if (plan.Columns.empty())
        throw Exception("The file " + BaseName(plan.FileName) + " has no columns");
    return connection.Run([&]() -> std::int64_t {
        connection.EnsureConnected();
        const TDriverKind driver = connection.OpenDriver();
        if (sqlite3* handle = connection.SqliteHandle())
            return ImportSqlite(handle, plan, stop, rowsWritten);
        return ImportQt(connection.SideDatabase(), driver, plan, stop, rowsWritten);
    });
}
