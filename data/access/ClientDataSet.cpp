#include "data/access/ClientDataSet.h"

#include "data/access/Catalog.h"
#include "data/access/Connection.h"
#include "data/access/DriverError.h"
#include "data/access/Identifier.h"
#include "data/access/SqliteColumns.h"
#include "data/access/SqliteCursor.h"
#include "data/access/TypeMap.h"
#include "data/access/UpdateSql.h"
#include "platform/core/Exception.h"
#include "platform/dataset/Like.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <unordered_map>

namespace {

const char* const RecordChanged = "Record not found or changed by another user";

std::string Unquoted(const std::string& name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string inner = name.substr(1, name.size() - 2);
        for (std::size_t pos = inner.find("\"\""); pos != std::string::npos;
             pos = inner.find("\"\"", pos + 1))
            inner.erase(pos, 1);
        return inner;
    }
    return name;
}

// The names in an index's field list ("a;b"), split at each ';' outside
// double quotes: PostgreSQL writes a name that needs quoting in quotes, a ';'
// inside it included.
std::vector<std::string> IndexFieldNames(const std::string& fields) {
    std::vector<std::string> names(1);
    bool quoted = false;
    for (char c : fields) {
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted)
            names.emplace_back();
        else
            names.back() += c;
    }
    return names;
}

// The error of an UPDATE or DELETE that changed `affected` rows, empty when
// it changed exactly one.
std::string OneRowError(int affected) {
    if (affected == 0)
        return RecordChanged;
    if (affected > 1)
        return "More than one record matches the changed record (" + std::to_string(affected) +
               " rows); nothing was applied";
    return {};
}

// Each distinct statement text is prepared once and run for every row it
// serves (loading a file gives thousands of alike INSERTs). `next` hands out
// the statements one after the other into the statement it is given (false
// after the last). The result is the message of the first statement that
// changed no row or more than one, or that Qt's driver refused; empty when
// every statement ran. SQLite's own errors raise.
// SQLite: the key columns by the table's own column list, whose names come
// exactly as declared; an index's field list joins its names with ';', which
// a name may hold itself. Empty when the table has no primary key (rows are
// then found by their values) or a key column is not among the fields.
std::vector<int> SqliteKeyColumns(TConnection& connection, const std::string& table, const TFieldDefs& defs) {
    const std::vector<TSqliteColumn> columns =
        connection.Run([&] { return ReadSqliteColumns(connection.SqliteHandle(), table); });
    std::vector<std::pair<int, int>> keyed; // place in the key, field
    for (const TSqliteColumn& column : columns) {
        if (column.KeyPosition <= 0)
            continue;
        const int field = defs.IndexOf(column.Name);
        if (field < 0)
            return {};
        keyed.emplace_back(column.KeyPosition, field);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> fields;
    for (const auto& [place, field] : keyed)
        fields.push_back(field);
    return fields;
}

template <typename Next>
std::string RunOnSqlite(sqlite3* handle, Next&& next,
                        std::unordered_map<std::string, std::unique_ptr<TSqliteStatement>>& prepared) {
    TUpdateStatement st;
    const std::string* lastSql = nullptr;
    TSqliteStatement* last = nullptr;
    while (next(st)) {
        // Alike rows follow each other: the text just run is the likely one.
        if (!last || st.Sql != *lastSql) {
            auto [it, added] = prepared.try_emplace(st.Sql);
            if (added)
                it->second = std::make_unique<TSqliteStatement>(handle, st.Sql);
            lastSql = &it->first;
            last = it->second.get();
        }
        const int affected = last->Execute(st.Values);
        if (st.ExpectOneRow)
            if (std::string error = OneRowError(affected); !error.empty())
                return error;
    }
    return {};
}

template <typename Next>
std::string RunThroughQt(QSqlDatabase& db, TDriverKind driver, Next&& next,
                         std::unordered_map<std::string, std::unique_ptr<QSqlQuery>>& prepared) {
    TUpdateStatement st;
    while (next(st)) {
        std::unique_ptr<QSqlQuery>& slot = prepared[st.Sql];
        bool ok = true;
        if (!slot) {
            slot = std::make_unique<QSqlQuery>(db);
            ok = slot->prepare(QString::fromStdString(st.Sql));
        }
        QSqlQuery& q = *slot;
        if (ok) {
            for (std::size_t i = 0; i < st.Values.size(); ++i)
                q.bindValue(static_cast<int>(i), VariantForBinding(st.Values[i], driver));
            ok = q.exec();
        }
        if (!ok)
            std::rethrow_exception(DriverFailure(driver, q.lastError(), st.Sql));
        if (st.ExpectOneRow)
            if (std::string error = OneRowError(q.numRowsAffected()); !error.empty())
                return error;
    }
    return {};
}

} // namespace

TClientDataSet::~TClientDataSet() {
    try {
        Close();
    } catch (...) {
        // Nothing to report from a destructor; the rows are dropped.
    }
}

void TClientDataSet::SetQuery(TQuery* query) {
    if (Active())
        throw Exception("Cannot change the query of an open dataset");
    m_query = query;
}

void TClientDataSet::SetPacketRecords(int count) {
    m_packetRecords = count > 0 ? count : 30;
}

void TClientDataSet::SetReadOnly(bool readOnly) {
    if (readOnly && Active())
        CheckBrowseMode();
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    // Attached controls (the navigator's buttons, the grid's editing) depend on it.
    if (Active())
        NotifyStateChanged();
}

void TClientDataSet::InternalOpen() {
    if (!m_query)
        throw Exception("The dataset has no query to read from");
    if (m_query->Active() && !m_query->AtStart())
        m_query->Close();
    if (!m_query->Active())
        m_query->Open();
    TFieldDefs& defs = MutableFieldDefs();
    defs = m_query->FieldDefs();
    m_all.clear();
    m_visible.clear();
    m_log.clear();
    m_current = -1;
    m_fetchedCount = 0;
    m_allFetched = false;
    FetchPacket();
}

void TClientDataSet::InternalClose() {
    m_all.clear();
    m_visible.clear();
    m_log.clear();
    m_current = -1;
    m_fetchedCount = 0;
    m_allFetched = true;
}

bool TClientDataSet::FetchPacket() {
    if (m_allFetched)
        return false;
    if (!m_query || !m_query->Active()) {
        m_allFetched = true;
        return false;
    }
    std::vector<TRowValues> rows = m_query->ReadRows(m_packetRecords);
    if (static_cast<int>(rows.size()) < m_packetRecords || m_query->Eof())
        m_allFetched = true;
    if (rows.empty())
        return false;
    const int first = static_cast<int>(m_visible.size());
    for (TRowValues& values : rows) {
        auto row = std::make_unique<TCachedRow>();
        row->Current = std::move(values);
        m_visible.push_back(row.get());
        m_all.push_back(std::move(row));
    }
    m_fetchedCount += static_cast<int>(rows.size());
    if (OnRowsFetched)
        OnRowsFetched(first, static_cast<int>(rows.size()));
    return true;
}

void TClientDataSet::RebuildVisible() {
    m_visible.clear();
    for (const auto& row : m_all)
        if (!row->Deleted)
            m_visible.push_back(row.get());
}

bool TClientDataSet::EnsureFetched(int row) {
    if (row < 0)
        return false;
    while (row >= static_cast<int>(m_visible.size()) && FetchPacket()) {
    }
    return row < static_cast<int>(m_visible.size());
}

void TClientDataSet::FetchAll() {
    while (FetchPacket()) {
    }
}

void TClientDataSet::GoTo(int row) {
    CheckBrowseMode();
    if (!EnsureFetched(row))
        throw Exception("Record " + std::to_string(row) + " does not exist");
    m_current = row;
    SetCursor(row, false, false);
    NotifyScrolled();
}

TValue TClientDataSet::ValueAt(int row, int column) {
    CheckActive();
    if (!EnsureFetched(row))
        throw Exception("Record " + std::to_string(row) + " does not exist");
    if (row == RecNo() && State() == TDataSetState::dsEdit)
        return GetFieldValue(column);
    const TRowValues& values = m_visible[static_cast<std::size_t>(row)]->Current;
    if (column < 0 || static_cast<std::size_t>(column) >= values.size())
        throw Exception("Field index " + std::to_string(column) + " out of range");
    return values[static_cast<std::size_t>(column)];
}

TClientDataSet::TRowStatus TClientDataSet::RowStatus(int row) const {
    if (row < 0 || row >= static_cast<int>(m_visible.size()))
        return TRowStatus::Unmodified;
    return m_visible[static_cast<std::size_t>(row)]->Status;
}

bool TClientDataSet::InternalFirst() {
    if (m_visible.empty())
        FetchPacket();
    m_current = m_visible.empty() ? -1 : 0;
    return m_current == 0;
}

bool TClientDataSet::InternalNext() {
    if (m_current + 1 >= static_cast<int>(m_visible.size()) && !EnsureFetched(m_current + 1))
        return false;
    ++m_current;
    return true;
}

bool TClientDataSet::InternalPrior() {
    if (m_current <= 0)
        return false;
    --m_current;
    return true;
}

int TClientDataSet::InternalLast() {
    FetchAll();
    m_current = static_cast<int>(m_visible.size()) - 1;
    return m_current;
}

TValue TClientDataSet::InternalGetValue(int index) {
    if (m_current < 0 || m_current >= static_cast<int>(m_visible.size()))
        return TValue::Null();
    const TRowValues& values = m_visible[static_cast<std::size_t>(m_current)]->Current;
    if (index < 0 || static_cast<std::size_t>(index) >= values.size())
        return TValue::Null();
    return values[static_cast<std::size_t>(index)];
}

void TClientDataSet::Log(TCachedRow* row) {
    if (row->Logged)
        return;
    row->Logged = true;
    m_log.push_back(row);
}

void TClientDataSet::Unlog(TCachedRow* row) {
    row->Logged = false;
    m_log.erase(std::remove(m_log.begin(), m_log.end(), row), m_log.end());
}

void TClientDataSet::InternalPost(bool inserting, const std::vector<TValue>& buffer) {
    if (m_readOnly)
        throw Exception("Cannot modify a read-only dataset");
    if (inserting) {
        auto row = std::make_unique<TCachedRow>();
        row->Current = buffer;
        row->Status = TRowStatus::Inserted;
        TCachedRow* raw = row.get();
        m_all.push_back(std::move(row));
        m_visible.push_back(raw);
        Log(raw);
        m_current = static_cast<int>(m_visible.size()) - 1;
        SetCursor(m_current, false, false);
        return;
    }
    if (m_current < 0 || m_current >= static_cast<int>(m_visible.size()))
        throw Exception("No current record");
    TCachedRow* row = m_visible[static_cast<std::size_t>(m_current)];
    if (row->Status == TRowStatus::Unmodified) {
        row->Original = row->Current;
        row->Status = TRowStatus::Modified;
    }
    row->Current = buffer;
    Log(row);
    SetCursor(m_current, false, false);
}

void TClientDataSet::InternalDelete() {
    if (m_readOnly)
        throw Exception("Cannot modify a read-only dataset");
    if (m_current < 0 || m_current >= static_cast<int>(m_visible.size()))
        throw Exception("No current record");
    TCachedRow* row = m_visible[static_cast<std::size_t>(m_current)];
    if (row->Status == TRowStatus::Inserted) {
        Unlog(row);
        m_all.erase(
            std::find_if(m_all.begin(), m_all.end(), [row](const auto& r) { return r.get() == row; }));
    } else {
        if (row->Status == TRowStatus::Unmodified)
            row->Original = row->Current;
        row->Deleted = true;
        Log(row);
    }
    m_visible.erase(m_visible.begin() + m_current);
    if (m_current >= static_cast<int>(m_visible.size()))
        EnsureFetched(m_current);
    if (m_visible.empty()) {
        m_current = -1;
        SetCursor(-1, true, true);
    } else {
        m_current = std::min(m_current, static_cast<int>(m_visible.size()) - 1);
        SetCursor(m_current, false, false);
    }
}

void TClientDataSet::CancelUpdates() {
    CheckActive();
    Cancel();
    for (TCachedRow* row : m_log) {
        row->Logged = false;
        if (row->Status == TRowStatus::Modified || row->Deleted) {
            if (row->Status == TRowStatus::Modified || !row->Original.empty())
                row->Current = row->Original;
            row->Original.clear();
            row->Status = TRowStatus::Unmodified;
            row->Deleted = false;
        }
    }
    m_log.clear();
    m_all.erase(std::remove_if(m_all.begin(), m_all.end(),
                               [](const auto& r) { return r->Status == TRowStatus::Inserted; }),
                m_all.end());
    RebuildVisible();
    if (m_visible.empty()) {
        m_current = -1;
        SetCursor(-1, true, true);
    } else {
        m_current = std::clamp(m_current, 0, static_cast<int>(m_visible.size()) - 1);
        SetCursor(m_current, false, false);
    }
    NotifyDataSetChanged();
}

std::vector<int> TClientDataSet::KeyColumns(TConnection& connection, const std::string& rawTable) {
    if (connection.OpenDriver() == TDriverKind::SQLite)
        return SqliteKeyColumns(connection, rawTable, FieldDefs());
    std::vector<TIndexDef> indexes;
    try {
        indexes = ReadTableIndexDefs(connection, rawTable);
    } catch (const EConnectionLost&) {
        throw; // nothing can be applied on this connection now
    } catch (const Exception&) {
        return {}; // no catalog entry (a view, say): rows are found by their values
    }
    const TFieldDefs& defs = FieldDefs();
    for (const TIndexDef& index : indexes) {
        if (!index.Has(ixPrimary) || index.Has(ixExpression))
            continue;
        std::vector<int> columns;
        for (const std::string& name : IndexFieldNames(index.Fields)) {
            const int column = defs.IndexOf(Unquoted(name));
            if (column < 0)
                return {}; // the key is not among the result's fields
            columns.push_back(column);
        }
        return columns;
    }
    return {};
}

bool TClientDataSet::StatementFor(const TCachedRow& row, const TUpdateSqlBuilder& builder,
                                  TUpdateStatement& st) const {
    if (row.Deleted) {
        if (row.Status == TRowStatus::Inserted)
            return false; // never reached the database
        st = builder.Delete(row.Original);
        return true;
    }
    if (row.Status == TRowStatus::Inserted) {
        builder.Insert(row.Current, st);
        return true;
    }
    std::optional<TUpdateStatement> update = builder.Update(row.Original, row.Current);
    if (!update)
        return false;
    st = std::move(*update);
    return true;
}

void TClientDataSet::ApplyUpdates() {
    CheckActive();
    CheckBrowseMode();
    if (m_log.empty())
        return;
    if (!m_query || !m_query->Connection())
        throw Exception("Not connected to a database");
    TConnection& connection = *m_query->Connection();
    // A connection lost since the rows were read is opened again here; the
    // changes stay pending whatever happens.
    connection.EnsureConnected();
    const TDriverKind driver = connection.OpenDriver();

    std::string tableSql;
    std::string rawTable;
    if (!m_updateTableName.empty()) {
        tableSql = QuoteTableName(driver, m_updateTableName);
        rawTable = m_updateTableName;
    } else {
        tableSql = TableFromSelect(m_query->CommandText());
        if (tableSql.empty())
            throw Exception("Unable to find the table to update in the statement");
        rawTable = RawTableName(driver, tableSql);
    }
    const TUpdateSqlBuilder builder(driver, tableSql, FieldDefs(), KeyColumns(connection, rawTable));

    // The statements are made as they run, each into the buffers of the one
    // before, rather than all beforehand: 100,000 loaded rows would otherwise
    // be held twice.
    std::size_t logged = 0;
    auto next = [&](TUpdateStatement& st) {
        while (logged < m_log.size())
            if (StatementFor(*m_log[logged++], builder, st))
                return true;
        return false;
    };

    connection.Run([&] {
        QSqlDatabase& db = connection.SideDatabase();
        // On SQLite the changes go straight through SQLite's own interface, on
        // the handle of the session the transaction runs on (for SQLite the
        // side session is the main one): Qt's binding costs several times
        // what SQLite itself spends on a row.
        sqlite3* handle = driver == TDriverKind::SQLite && &db == &connection.Database()
                              ? connection.SqliteHandle()
                              : nullptr;
        if (!db.transaction())
            ThrowDriverError(driver, db.lastError());
        // The prepared statements live until the transaction has ended:
        // releasing one inside a failed PostgreSQL transaction fails.
        std::unordered_map<std::string, std::unique_ptr<TSqliteStatement>> sqlitePrepared;
        std::unordered_map<std::string, std::unique_ptr<QSqlQuery>> qtPrepared;
        std::string error;
        try {
            error = handle ? RunOnSqlite(handle, next, sqlitePrepared)
                           : RunThroughQt(db, driver, next, qtPrepared);
            if (error.empty() && !db.commit())
                std::rethrow_exception(DriverFailure(driver, db.lastError()));
        } catch (...) {
            db.rollback();
            throw;
        }
        if (!error.empty()) {
            db.rollback();
            throw Exception(error);
        }
    });

    // Every change reached the database: the log empties and the rows stay as shown.
    for (TCachedRow* row : m_log) {
        row->Logged = false;
        row->Status = TRowStatus::Unmodified;
        row->Original.clear();
    }
    m_log.clear();
    m_all.erase(std::remove_if(m_all.begin(), m_all.end(), [](const auto& r) { return r->Deleted; }),
                m_all.end());
    RebuildVisible();
    NotifyDataSetChanged();
}
