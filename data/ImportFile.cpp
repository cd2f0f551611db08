/*
 * Turns a CSV, dBase or column-aligned text file into a new database table in two passes over the
 * file. ReadImportPlan makes the first: it settles the decoding, guesses column types and collects
 * preview rows into a plan that can be edited. ImportIntoNewTable makes the second on the
 * connection's thread: TRecordSource opens the file again with the decoding recorded in the plan,
 * and ImportSqlite or ImportQt creates the table and inserts the records. Both passes read through
 * TImportSource, report progress in an atomic counter and give up when the stop flag is set.
 */
#include "data/ImportFile.h"

#include "data/CsvReader.h"
#include "data/TextColumns.h"
#include "data/access/Connection.h"
#include "data/access/Identifier.h"
#include "dbf_units/Dbf.h"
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

// unique_ptr calls its deleter only for a non-null pointer, so fclose never gets a null file even
// when fopen failed.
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

// How the file's bytes become UTF-8: Utf8 only checks them, Oem and Ansi convert from the code
// page named for each in the options.
enum class TDecoding { Utf8, Oem, Ansi };

// Thrown by Decode as a signal, not as an error for the user: ReadImportPlan catches it and reads
// the file again as Ansi.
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
    // The record a,,"" gives the text a, then NULL, then an empty text: the quotes are what tells
    // an empty text from a missing value.
    if (field.Null || (field.Text.empty() && !field.Quoted))
        return std::nullopt;
    return Decode(field.Text, decoding, options);
}

// Changes only the bytes A to Z, so the bytes of a multi-byte UTF-8 character pass through
// untouched, whatever the locale.
std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// The file's extension in lower case (".csv", ".dbf").
std::string Extension(const std::string& fileName) {
    return LowerAscii(std::filesystem::path(fileName).extension().string());
}

// The records of a file, each as its values in UTF-8 (nullopt: NULL).
class TImportSource {
public:
    virtual ~TImportSource() = default;
    // The column names (read at construction).
    const std::vector<std::string>& Names() const { return m_names; }
    // The field types a table already has (dBase); empty: guessed.
    const std::vector<TImportColumnType>& Types() const { return m_types; }
    // Returns false at the end of the file; otherwise values holds one entry per name, in the
    // order of Names(). Callers pass the same vector again and again, so an implementation must
    // set each entry, NULLs too.
    virtual bool Next(std::vector<std::optional<std::string>>& values) = 0;
    // "cust.csv, line 7" / "cust.dbf, record 3" for the record read last.
    virtual std::string Where() const = 0;

protected:
    std::vector<std::string> m_names;
    // Either empty or as long as m_names: ReadPlan takes the type of column i from index i without
    // a further check.
    std::vector<TImportColumnType> m_types;
};

// The constructor reads the first record as the header, so Next starts with the data. m_file
// stands before m_reader because the reader is built on its raw handle and must be destroyed
// before the file closes. The options are held by reference and have to outlive the source.
class TCsvSource : public TImportSource {
public:
    TCsvSource(const std::string& fileName, TDriverKind driver, TDecoding decoding,
               const TImportOptions& options)
        : m_file(OpenFile(fileName)), m_reader(m_file.get(), fileName, EscapeFor(driver)),
          m_decoding(decoding), m_options(options) {
        if (!m_reader.ReadRecord())
            throw Exception(BaseName(fileName) + ", line 1: the file is empty");
        for (std::size_t i = 0; i < m_reader.FieldCount(); ++i)
            m_names.push_back(Decode(m_reader.Fields()[i].Text, decoding, options));
    }
    bool Next(std::vector<std::optional<std::string>>& values) override {
        if (!m_reader.ReadRecord())
            return false;
        // A record of another length is refused, not padded or cut: with three headings, a record
        // of two fields stops the reading with its line number, since its values could belong to
        // the wrong columns.
        if (m_reader.FieldCount() != m_names.size())
            throw Exception(Where() + ": the record has " + std::to_string(m_reader.FieldCount()) +
                            " fields, the header " + std::to_string(m_names.size()));
        values.resize(m_names.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = FieldValue(m_reader.Fields()[i], m_decoding, m_options);
        return true;
    }
    std::string Where() const override {
        return BaseName(m_reader.FileName()) + ", line " + std::to_string(m_reader.RecordLine());
    }

private:
    TFile m_file;
    TCsvReader m_reader;
    TDecoding m_decoding;
    const TImportOptions& m_options;
};

// A file in the text export's layout: a header of bracketed column cells,
// then one line per record, each value in its column's characters; values
// are trimmed, and an empty one is NULL.
class TTextSource : public TImportSource {
public:
    TTextSource(const std::string& fileName, TDecoding decoding, const TImportOptions& options)
        : m_fileName(fileName), m_file(OpenFile(fileName)), m_decoding(decoding), m_options(options) {
        if (!ReadLine())
            throw Exception(BaseName(fileName) + ", line 1: the file is empty");
        const std::vector<std::string> tokens = ParseHeaderColumns(m_line);
        if (tokens.empty())
            throw Exception(
                BaseName(fileName) +
                ", line 1: no column headings such as <NAME>: not a CSV file or a file in the text "
                "export's layout");
        // Each token's place: the columns stand side by side from the line's start.
        std::size_t start = 0;
        // Widths count the brackets too: the cells "<ID  >" and "<NAME    >" are 6 and 10
        // characters wide, so the columns start at 0 and 6. The name is what stands between the
        // brackets, trimmed.
        for (const std::string& token : tokens) {
            const std::size_t width = CharCount(token);
            m_columns.push_back({start, width});
            std::string_view heading(token);
            heading = TrimControls(heading.substr(1, heading.size() - 2));
            m_names.emplace_back(heading);
            start += width;
        }
    }
    bool Next(std::vector<std::optional<std::string>>& values) override {
        if (!ReadLine())
            return false;
        m_cutter.Reset(m_line);
        values.resize(m_names.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::string_view text;
            if (!m_cutter.Cut(m_columns[i], text)) {
                // The line ends inside or before the column (its trailing
                // blanks cut off by an editor): the rest of the line is the value.
                const std::size_t length = CharCount(m_line);
                text = {};
                // With a column starting at 10 and 8 wide, a line of 14 characters yields its last
                // 4. A line of 10 characters or fewer has nothing there, text stays empty and the
                // value becomes NULL.
                if (m_columns[i].Start < length)
                    m_cutter.Cut({m_columns[i].Start, length - m_columns[i].Start}, text);
            }
            text = TrimControls(text);
            values[i] = text.empty() ? std::nullopt : std::optional<std::string>(std::string(text));
        }
        return true;
    }
    std::string Where() const override { return BaseName(m_fileName) + ", line " + std::to_string(m_lineNo); }

private:
    // Reads one line without its line end, LF or CR LF, and decodes it into m_line. An empty line
    // still counts as a line and becomes a record of NULLs; only when not even a line end is left
    // does it return false, so a final line end adds no record.
    bool ReadLine() {
        m_raw.clear();
        int c = 0;
        bool any = false;
        while ((c = std::fgetc(m_file.get())) != EOF) {
            any = true;
            if (c == '\n')
                break;
            m_raw += static_cast<char>(c);
        }
        if (!any)
            return false;
        if (!m_raw.empty() && m_raw.back() == '\r')
            m_raw.pop_back();
        ++m_lineNo;
        m_line = Decode(m_raw, m_decoding, m_options);
        return true;
    }

    std::string m_fileName;
    TFile m_file;
    TDecoding m_decoding;
    const TImportOptions& m_options;
    std::vector<TTextColumn> m_columns;
    TLineColumns m_cutter;
    std::string m_raw;
    std::string m_line;
    int m_lineNo = 0;
};

// A dBase table, opened read-only; its own field types give the columns'.
class TDbfSource : public TImportSource {
public:
    // Names and types are both taken from the table's fields here, which makes Types() non-empty
    // and spares ReadPlan the guessing. The path is made absolute so that it always splits into a
    // folder and a file name.
    explicit TDbfSource(const std::string& fileName) : m_fileName(fileName) {
        const std::filesystem::path path = std::filesystem::absolute(fileName);
        m_table.ReadOnly = true;
        m_table.OpenMode = TDbfOpenMode::omNormal;
        m_table.SetTableName(path.filename().string());
        m_table.SetFilePath(path.parent_path().string());
        m_table.Open();
        // Memo values would be NULL without their file: refused, so no text is lost.
        if (!m_table.MemoProblem().empty())
            throw Exception(m_table.MemoProblem());
        for (int i = 0; i < m_table.FieldCount(); ++i) {
            const TField& field = m_table.Fields(i);
            m_names.push_back(field.FieldName());
            m_types.push_back(TypeOf(field));
        }
    }
    bool Next(std::vector<std::optional<std::string>>& values) override {
        // The opened table already stands on its first record, so the first call must not move on,
        // or that record would be lost.
        if (m_started)
            m_table.Next();
        m_started = true;
        if (m_table.Eof())
            return false;
        ++m_record;
        values.resize(m_names.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TField& field = m_table.Fields(static_cast<int>(i));
            if (field.IsNull()) {
                values[i] = std::nullopt;
                continue;
            }
            // Bytes stay as stored; every other value in its text form.
            const TValue value = field.Value();
            values[i] = value.GetKind() == TValue::Kind::Bytes ? value.ToText() : field.AsString();
        }
        return true;
    }
    std::string Where() const override {
        return BaseName(m_fileName) + ", record " + std::to_string(m_record);
    }

private:
    // Maps the dBase field's type to an import type. A negative scale is raised to 0, and types
    // without a case of their own, memos among them, become text.
    static TImportColumnType TypeOf(const TField& field) {
        using enum TFieldType;
        TImportColumnType type;
        switch (field.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
        case ftWord:
        case ftAutoInc:
            type.Type = TImportType::Integer;
            break;
        case ftFloat:
        case ftCurrency:
            type.Type = TImportType::Float;
            break;
        case ftBCD:
        case ftFMTBcd:
            type.Type = TImportType::Decimal;
            type.Precision = field.Def().Precision;
            type.Scale = std::max(field.Def().Scale, 0);
            break;
        case ftDate:
            type.Type = TImportType::Date;
            break;
        case ftDateTime:
        case ftTimeStamp:
            type.Type = TImportType::DateTime;
            break;
        case ftBoolean:
            type.Type = TImportType::Boolean;
            break;
        case ftBlob:
        case ftGraphic:
        case ftBytes:
        case ftVarBytes:
        case ftTypedBinary:
            type.Type = TImportType::Binary;
            break;
        default:
            type.Type = TImportType::Text;
            // A memo has no length of its own.
            type.Length = field.DataType() == ftString ? field.Size() : 0;
        }
        return type;
    }

    std::string m_fileName;
    TDbf m_table;
    bool m_started = false;
    int m_record = 0;
};

// The extension alone decides, in any letter case: "CUST.DBF" is read as dBase, and whatever is
// neither .dbf nor .csv is taken for the text layout. The decoding is not used for dBase files.
std::unique_ptr<TImportSource> OpenSource(const std::string& fileName, TDriverKind driver, TDecoding decoding,
                                          const TImportOptions& options) {
    if (Extension(fileName) == ".dbf")
        return std::make_unique<TDbfSource>(fileName);
    if (Extension(fileName) == ".csv")
        return std::make_unique<TCsvSource>(fileName, driver, decoding, options);
    return std::make_unique<TTextSource>(fileName, decoding, options);
}

// Reads the whole file once, not just the preview rows, because a later value can still change a
// guess and the row count is shown to the user. Nothing is written to the database here, so an
// exception or a stop leaves nothing to undo.
TImportPlan ReadPlan(const std::string& fileName, const TImportOptions& options, TDriverKind driver,
                     TDecoding decoding, const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsRead) {
    std::unique_ptr<TImportSource> source = OpenSource(fileName, driver, decoding, options);
    TImportPlan plan;
    plan.FileName = fileName;
    plan.Options = options;
    plan.TableName = std::filesystem::path(fileName).stem().string();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < source->Names().size(); ++i) {
        TImportColumn column;
        column.Name = source->Names()[i];
        const std::string lower = LowerAscii(column.Name);
        if (column.Name.find_first_not_of(' ') == std::string::npos)
            throw Exception(BaseName(fileName) + ", line 1: column " + std::to_string(i + 1) +
                            " has no name");
        // "Name" and "NAME" count as the same column. Only ASCII letters are folded.
        if (!seen.insert(lower).second)
            throw Exception(BaseName(fileName) + ", line 1: the column " + column.Name + " is named twice");
        plan.Columns.push_back(std::move(column));
    }
    const bool typed = !source->Types().empty();
    std::vector<TColumnGuess> guesses(plan.Columns.size());
    std::vector<std::optional<std::string>> row;
    while (source->Next(row)) {
        if (stop.load(std::memory_order_relaxed))
            throw Exception("Import stopped: nothing was added");
        // NULLs are left out of the guess, so a column with some missing numbers can still be seen
        // as numeric.
        if (!typed)
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i])
                    guesses[i].Add(*row[i]);
        if (plan.Preview.size() < static_cast<std::size_t>(TImportPlan::PreviewRows))
            plan.Preview.push_back(row);
        ++plan.Rows;
        rowsRead.store(plan.Rows, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < plan.Columns.size(); ++i) {
        plan.Columns[i].Guess = typed ? source->Types()[i] : guesses[i].Result();
        // The type name is chosen for this driver, so the plan fits only a connection to the same
        // kind of database.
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
    // An empty quoted field in, say, an integer column is no valid number and goes as NULL; in a
    // text or binary column it stays an empty value.
    if (column.Guess.Type != TImportType::Text && column.Guess.Type != TImportType::Binary && value->empty())
        return std::nullopt;
    if (column.Guess.Type == TImportType::Boolean && driver != TDriverKind::PostgreSQL) {
        // Not empty here, as the check above has already turned an empty boolean into NULL. A
        // value starting with t or T gives 1, any other gives 0.
        const char c = (*value)[0];
        return std::string(c == 't' || c == 'T' ? "1" : "0");
    }
    return value;
}

[[noreturn]] void FailAt(const std::string& where, const std::string& what) {
    throw Exception(where + ": " + what);
}

// Reads the file's records again for the import, each as values to send.
class TRecordSource {
public:
    // Picks the decoding ReadImportPlan settled on: DOS option means Oem, a code page other than 0
    // means Ansi, otherwise Utf8. The plan is held by reference and must outlive this object.
    TRecordSource(const TImportPlan& plan, TDriverKind driver)
        : m_plan(plan), m_driver(driver), m_source(OpenSource(plan.FileName, driver,
                                                              plan.Options.Dos     ? TDecoding::Oem
                                                              : plan.CodePage != 0 ? TDecoding::Ansi
                                                                                   : TDecoding::Utf8,
                                                              plan.Options)) {
        // The names may have been edited in the plan, so only the number of columns is compared.
        // Next relies on it when it pairs value i with plan.Columns[i].
        if (m_source->Names().size() != plan.Columns.size())
            throw Exception("The file " + BaseName(plan.FileName) + " changed since it was read");
    }
    bool Next(std::vector<std::optional<std::string>>& values) {
        if (!m_source->Next(values))
            return false;
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = ValueToSend(std::move(values[i]), m_plan.Columns[i], m_driver);
        return true;
    }
    std::string Where() const { return m_source->Where(); }

private:
    const TImportPlan& m_plan;
    TDriverKind m_driver;
    std::unique_ptr<TImportSource> m_source;
};

// Ends right after VALUES, so that Placeholders can be appended for one row or for many. The
// column order is the plan's, which is also the order in which values are bound.
std::string InsertHead(TDriverKind driver, const TImportPlan& plan) {
    std::string sql = "INSERT INTO " + QuoteTableName(driver, plan.TableName) + " (";
    for (std::size_t i = 0; i < plan.Columns.size(); ++i)
        sql += (i ? ", " : "") + QuoteIdentifier(driver, plan.Columns[i].Name);
    return sql + ") VALUES ";
}

// Two columns and two rows give "(?, ?), (?, ?)".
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
    // The message is put together at once, while the handle still holds this error; the ROLLBACK
    // that follows would replace it.
    const auto fail = [&](const std::string& what) { throw Exception(what + ": " + sqlite3_errmsg(db)); };
    const auto exec = [&](const std::string& sql) {
        // The message names the statement by its first words: the search from position 7 finds the
        // blank after "CREATE TABLE", while "BEGIN IMMEDIATE" and "COMMIT" have none there and are
        // shown whole.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql.substr(0, sql.find(' ', 7)));
    };
    // IMMEDIATE takes the write lock now, so a database locked by another writer is noticed before
    // the file is read. It stands outside the try because there is no transaction to roll back if
    // it fails.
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
                // SQLite counts parameters from 1, Qt's bindValue in ImportQt from 0.
                const int at = static_cast<int>(i) + 1;
                if (!values[i])
                    sqlite3_bind_null(insert, at);
                else if (plan.Columns[i].Guess.Type == TImportType::Binary)
                    sqlite3_bind_blob(insert, at, values[i]->data(), static_cast<int>(values[i]->size()),
                                      SQLITE_TRANSIENT);
                else
                    sqlite3_bind_text(insert, at, values[i]->data(), static_cast<int>(values[i]->size()),
                                      SQLITE_TRANSIENT);
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                FailAt(source.Where(), sqlite3_errmsg(db));
            // A statement that has been stepped must be reset before new values can be bound. The
            // old bindings survive the reset, which is why NULLs are bound explicitly for each
            // row.
            sqlite3_reset(insert);
            ++rows;
            // True at each 1024th row, so the progress and the stop flag cost little. A file of
            // 1500 rows reports 1024 here and 1500 after the COMMIT.
            if ((rows & 1023) == 0) {
                rowsWritten.store(rows, std::memory_order_relaxed);
                if (stop.load(std::memory_order_relaxed))
                    throw Exception("Import stopped: nothing was added");
            }
        }
        sqlite3_finalize(insert);
        // Cleared so that a failure in the COMMIT does not finalize the statement a second time in
        // the handler; finalizing a null pointer does nothing.
        insert = nullptr;
        if (stop.load())
            throw Exception("Import stopped: nothing was added");
        exec("COMMIT");
        rowsWritten.store(rows);
        return rows;
    } catch (...) {
        sqlite3_finalize(insert);
        // The CREATE TABLE is part of the transaction in SQLite, so this removes the new table
        // together with its rows.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Other databases: multi-row INSERTs of prepared values through Qt's driver.
std::int64_t ImportQt(QSqlDatabase& db, TDriverKind driver, const TImportPlan& plan,
                      const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsWritten) {
    const auto error = [](const QSqlError& e) { return e.text().toStdString(); };
    // MySQL commits implicitly on CREATE TABLE, so a rollback cannot take the table back. There it
    // is created before the transaction starts, and undo drops it.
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
        // Set only once the CREATE has succeeded: if it fails because a table of that name exists,
        // undo must not drop that older table.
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
        // Keeps a statement to about 20000 parameters and 500 rows: 10 columns give 500 rows, 100
        // columns give 200, and more than 20000 columns still give 1.
        const std::size_t batch = std::clamp<std::size_t>(20000 / columns, 1, 500);
        const std::string head = InsertHead(driver, plan);
        QSqlQuery insert(db);
        std::size_t prepared = 0;
        TRecordSource source(plan, driver);
        std::vector<std::vector<std::optional<std::string>>> rows;
        std::vector<std::string> lines;
        std::int64_t written = 0;
        const auto flush = [&] {
            if (rows.empty())
                return;
            // The statement is prepared again only when the number of rows changes. With a batch
            // of 500, 1200 rows use one statement twice and then a second one for the last 200.
            if (prepared != rows.size()) {
                if (!insert.prepare(
                        QString::fromStdString(head + Placeholders(plan.Columns.size(), rows.size()))))
                    throw Exception(error(insert.lastError()));
                prepared = rows.size();
            }
            // The position is passed by reference and runs on from row to row: with three columns,
            // the second row starts at 3. NULLs carry the type the column's values would have, a
            // byte array or a string.
            const auto bind = [&plan](QSqlQuery& q, const std::vector<std::optional<std::string>>& row,
                                      int& at) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const std::optional<std::string>& value = row[i];
                    if (plan.Columns[i].Guess.Type == TImportType::Binary)
                        q.bindValue(at++, value ? QVariant(QByteArray(value->data(),
                                                                      static_cast<qsizetype>(value->size())))
                                                : QVariant(QMetaType::fromType<QByteArray>()));
                    else
                        q.bindValue(at++, value ? QVariant(QString::fromStdString(*value))
                                                : QVariant(QMetaType::fromType<QString>()));
                }
            };
            int at = 0;
            for (const auto& row : rows)
                bind(insert, row, at);
            QSqlQuery savepoint(db);
            // PostgreSQL refuses further statements in a transaction after an error until it goes
            // back to a savepoint, so one is set before the batch is sent. A single row needs
            // none, as its line is already known.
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
                                FailAt(lines[r], error(single.lastError()));
                        }
                }
                // Reached when the rows could not be tried singly or each passed on its own. The
                // import still fails, now naming the first and last record of the batch.
                FailAt(lines.front(), "in the records up to " + lines.back() + ": " + batchError);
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
            lines.push_back(source.Where());
            if (rows.size() == batch)
                flush();
        }
        // Sends the last, partly filled batch; with no rows left it does nothing.
        flush();
        insert.finish();
        // The last moment a stop can take effect. After the commit the rows stay.
        if (stop.load())
            throw Exception("Import stopped: nothing was added");
        if (!db.commit())
            throw Exception(error(db.lastError()));
        return written;
    } catch (...) {
        // Whatever failed, the caller finds no half-filled table: the rows are rolled back and on
        // MySQL the created table is dropped as well.
        undo();
        throw;
    }
}

} // namespace

TImportPlan ReadImportPlan(const std::string& fileName, const TImportOptions& options, TDriverKind driver,
                           const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsRead) {
    // With the DOS option the bytes are not tested for UTF-8, and CodePage keeps its initial
    // value; the import looks at the option first.
    if (options.Dos)
        return ReadPlan(fileName, options, driver, TDecoding::Oem, stop, rowsRead);
    try {
        // The first byte sequence that is not UTF-8 may come late in the file. The whole file is
        // then read anew, so rowsRead starts over and earlier fields are decoded the same way as
        // later ones.
        return ReadPlan(fileName, options, driver, TDecoding::Utf8, stop, rowsRead);
    } catch (const TNotUtf8&) {
        // Not UTF-8: written in a Windows code page.
        TImportPlan plan = ReadPlan(fileName, options, driver, TDecoding::Ansi, stop, rowsRead);
        // This is what makes the import decode as Ansi too; without it TRecordSource would take
        // the file for UTF-8.
        plan.CodePage = options.AnsiCodePage;
        return plan;
    }
}

// Names are quoted for the driver, but the type goes in as written, because a type such as
// numeric(10, 2) is SQL syntax. A type the database does not know makes the CREATE fail.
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
    // The lambda runs on the connection's thread, where the driver may be used; the file is read
    // there as well. The plan, the flag and the counter are captured by reference, so they must
    // last until Run returns.
    return connection.Run([&]() -> std::int64_t {
        connection.EnsureConnected();
        const TDriverKind driver = connection.OpenDriver();
        // With a native handle the rows skip Qt's driver. A null handle means another kind of
        // database, which is served through Qt.
        if (sqlite3* handle = connection.SqliteHandle())
            return ImportSqlite(handle, plan, stop, rowsWritten);
        return ImportQt(connection.SideDatabase(), driver, plan, stop, rowsWritten);
    });
}
