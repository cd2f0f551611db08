#include "data/access/ClientDataSet.h"

#include "data/access/Catalog.h"
#include "data/access/Connection.h"
#include "data/access/DriverError.h"
#include "data/access/DriverTraits.h"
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
    InternalClose();
    m_allFetched = false;
    FetchPacket();
}

void TClientDataSet::InternalClose() {
    m_packed.Clear();
    std::vector<TSlot>().swap(m_all);
    std::vector<std::uint32_t>().swap(m_visible);
    m_log.clear();
    m_changes.clear();
    m_current = -1;
    m_fetchedCount = 0;
    m_allFetched = true;
}

TClientDataSet::TSlot& TClientDataSet::VisibleSlot(int row) {
    return m_all[m_visible[static_cast<std::size_t>(row)]];
}

const TClientDataSet::TSlot& TClientDataSet::VisibleSlot(int row) const {
    return m_all[m_visible[static_cast<std::size_t>(row)]];
}

TValue TClientDataSet::SlotValue(const TSlot& slot, int column) const {
    if (slot.Change >= 0) {
        const TRowValues& values = m_changes[static_cast<std::size_t>(slot.Change)];
        if (column < 0 || static_cast<std::size_t>(column) >= values.size())
            throw Exception("Field index " + std::to_string(column) + " out of range");
        return values[static_cast<std::size_t>(column)];
    }
    return m_packed.Value(slot.Packed, column);
}

void TClientDataSet::ReadSlot(const TSlot& slot, TRowValues& out) const {
    if (slot.Change >= 0)
        out = m_changes[static_cast<std::size_t>(slot.Change)];
    else
        m_packed.Read(slot.Packed, out);
}

int TClientDataSet::FetchRows(int count) {
    if (m_allFetched || count <= 0)
        return 0;
    if (!m_query || !m_query->Active()) {
        m_allFetched = true;
        return 0;
    }
    std::vector<TRowValues> rows = m_query->ReadRows(count);
    if (static_cast<int>(rows.size()) < count || m_query->Eof())
        m_allFetched = true;
    if (rows.empty())
        return 0;
    const int first = static_cast<int>(m_visible.size());
    for (const TRowValues& values : rows) {
        TSlot slot;
        slot.Packed = m_packed.Append(values);
        m_visible.push_back(static_cast<std::uint32_t>(m_all.size()));
        m_all.push_back(slot);
    }
    const int added = static_cast<int>(rows.size());
    m_fetchedCount += added;
    if (OnRowsFetched)
        OnRowsFetched(first, added);
    return added;
}

bool TClientDataSet::FetchPacket() {
    return FetchRows(m_packetRecords) > 0;
}

void TClientDataSet::RebuildVisible() {
    m_visible.clear();
    for (std::size_t i = 0; i < m_all.size(); ++i)
        if (!m_all[i].Deleted && !m_all[i].Removed)
            m_visible.push_back(static_cast<std::uint32_t>(i));
}

void TClientDataSet::Compact(bool dropDeleted) {
    m_all.erase(
        std::remove_if(m_all.begin(), m_all.end(),
                       [dropDeleted](const TSlot& s) { return s.Removed || (dropDeleted && s.Deleted); }),
        m_all.end());
    RebuildVisible();
}

bool TClientDataSet::EnsureFetched(int row) {
    if (row < 0)
        return false;
    while (row >= static_cast<int>(m_visible.size()) && FetchPacket()) {
    }
    return row < static_cast<int>(m_visible.size());
}

void TClientDataSet::FetchAll() {
    // Large batches: the packet size serves the grid's scrolling, not this.
    while (FetchRows(std::max(m_packetRecords, 5000)) > 0) {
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
    return SlotValue(VisibleSlot(row), column);
}

void TClientDataSet::ReadRow(int row, TRowValues& out) {
    CheckActive();
    if (!EnsureFetched(row))
        throw Exception("Record " + std::to_string(row) + " does not exist");
    if (row == RecNo() && State() == TDataSetState::dsEdit) {
        out.resize(static_cast<std::size_t>(FieldCount()));
        for (int i = 0; i < FieldCount(); ++i)
            out[static_cast<std::size_t>(i)] = GetFieldValue(i);
        return;
    }
    ReadSlot(VisibleSlot(row), out);
}

std::size_t TClientDataSet::RowBytes() const {
    std::size_t bytes = m_packed.BytesHeld() + m_all.capacity() * sizeof(TSlot) +
                        (m_visible.capacity() + m_log.capacity()) * sizeof(std::uint32_t);
    for (const TRowValues& values : m_changes)
        bytes += sizeof(TRowValues) + values.capacity() * sizeof(TValue);
    return bytes;
}

TClientDataSet::TRowStatus TClientDataSet::RowStatus(int row) const {
    if (row < 0 || row >= static_cast<int>(m_visible.size()))
        return TRowStatus::Unmodified;
    return VisibleSlot(row).Status;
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
    const TSlot& slot = VisibleSlot(m_current);
    if (index < 0 || index >= FieldCount())
        return TValue::Null();
    return SlotValue(slot, index);
}

void TClientDataSet::Log(std::uint32_t slot) {
    TSlot& s = m_all[slot];
    if (s.Logged)
        return;
    s.Logged = true;
    m_log.push_back(slot);
}

void TClientDataSet::Unlog(std::uint32_t slot) {
    m_all[slot].Logged = false;
    m_log.erase(std::remove(m_log.begin(), m_log.end(), slot), m_log.end());
}

void TClientDataSet::InternalPost(bool inserting, const std::vector<TValue>& buffer) {
    if (m_readOnly)
        throw Exception("Cannot modify a read-only dataset");
    if (inserting) {
        // Held packed like a fetched row; an edit of it later keeps its
        // values beside it as for any row.
        TSlot slot;
        slot.Status = TRowStatus::Inserted;
        slot.Packed = m_packed.Append(buffer);
        const auto place = static_cast<std::uint32_t>(m_all.size());
        m_all.push_back(slot);
        m_visible.push_back(place);
        Log(place);
        m_current = static_cast<int>(m_visible.size()) - 1;
        SetCursor(m_current, false, false);
        return;
    }
    if (m_current < 0 || m_current >= static_cast<int>(m_visible.size()))
        throw Exception("No current record");
    const std::uint32_t place = m_visible[static_cast<std::size_t>(m_current)];
    TSlot& slot = m_all[place];
    if (slot.Change >= 0) {
        m_changes[static_cast<std::size_t>(slot.Change)] = buffer;
    } else {
        // The packed row stays as the original values.
        slot.Change = static_cast<std::int32_t>(m_changes.size());
        m_changes.push_back(buffer);
    }
    if (slot.Status == TRowStatus::Unmodified)
        slot.Status = TRowStatus::Modified;
    Log(place);
    SetCursor(m_current, false, false);
}

void TClientDataSet::AppendPackedRows(TPackedRows& rows, const std::vector<TPackedRows::THandle>& handles) {
    CheckActive();
    if (m_readOnly)
        throw Exception("Cannot modify a read-only dataset");
    CheckBrowseMode();
    for (const TPackedRows::THandle handle : handles)
        if (rows.Count(handle) != FieldCount())
            throw Exception("A row of " + std::to_string(rows.Count(handle)) + " values for " +
                            std::to_string(FieldCount()) + " fields");
    if (handles.empty())
        return;
    if (m_all.size() + handles.size() > 0xFFFFFFFFu)
        throw Exception("Too many rows for one dataset");
    // Room first: once the rows are taken nothing can fail, so they are
    // added all or none.
    m_all.reserve(m_all.size() + handles.size());
    m_visible.reserve(m_visible.size() + handles.size());
    m_log.reserve(m_log.size() + handles.size());
    const TPackedRows::THandle base = m_packed.TakeRowsOf(rows);
    for (const TPackedRows::THandle handle : handles) {
        TSlot slot;
        slot.Status = TRowStatus::Inserted;
        slot.Packed = handle + base;
        slot.Logged = true;
        const auto place = static_cast<std::uint32_t>(m_all.size());
        m_all.push_back(slot);
        m_visible.push_back(place);
        m_log.push_back(place);
    }
    m_current = static_cast<int>(m_visible.size()) - 1;
    SetCursor(m_current, false, false);
    NotifyDataSetChanged();
}

void TClientDataSet::InternalDelete() {
    if (m_readOnly)
        throw Exception("Cannot modify a read-only dataset");
    if (m_current < 0 || m_current >= static_cast<int>(m_visible.size()))
        throw Exception("No current record");
    const std::uint32_t place = m_visible[static_cast<std::size_t>(m_current)];
    TSlot& slot = m_all[place];
    if (slot.Status == TRowStatus::Inserted) {
        Unlog(place);
        slot.Removed = true; // never reached the database: it goes
        if (slot.Change >= 0)
            m_changes[static_cast<std::size_t>(slot.Change)] = TRowValues();
    } else {
        slot.Deleted = true;
        Log(place);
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

void TClientDataSet::Repack() {
    // The new rows are made whole before any slot points at them: a failure
    // on the way leaves the rows as they were.
    TPackedRows packed;
    std::vector<TPackedRows::THandle> handles;
    handles.reserve(m_all.size());
    TRowValues values;
    for (const TSlot& slot : m_all) {
        if (slot.Packed == TPackedRows::NoRow) {
            handles.push_back(TPackedRows::NoRow);
            continue;
        }
        m_packed.Read(slot.Packed, values);
        handles.push_back(packed.Append(values));
    }
    for (std::size_t i = 0; i < m_all.size(); ++i)
        m_all[i].Packed = handles[i];
    m_packed.Swap(packed);
}

void TClientDataSet::CancelUpdates() {
    CheckActive();
    Cancel();
    for (std::uint32_t place : m_log) {
        TSlot& slot = m_all[place];
        slot.Logged = false;
        if (slot.Status == TRowStatus::Inserted) {
            slot.Removed = true;
        } else {
            // Back to the row as fetched, which the packed form still is.
            slot.Change = -1;
            slot.Status = TRowStatus::Unmodified;
            slot.Deleted = false;
        }
    }
    m_log.clear();
    m_changes.clear();
    const std::size_t held = m_all.size();
    Compact(false);
    // Many inserted rows dropped (a load taken back): their packed bytes go
    // too, rather than stay until the dataset closes.
    const std::size_t dropped = held - m_all.size();
    if (dropped >= 10000 && dropped >= m_all.size())
        Repack();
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
    if (Traits(connection.OpenDriver()).OwnHandleStatements)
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

bool TClientDataSet::StatementFor(const TSlot& slot, const TUpdateSqlBuilder& builder, TUpdateStatement& st,
                                  TRowValues& original) const {
    if (slot.Removed)
        return false; // inserted and deleted again: never reached the database
    if (slot.Deleted) {
        m_packed.Read(slot.Packed, original);
        st = builder.Delete(original);
        return true;
    }
    if (slot.Status == TRowStatus::Inserted) {
        if (slot.Change >= 0) {
            builder.Insert(m_changes[static_cast<std::size_t>(slot.Change)], st);
        } else {
            m_packed.Read(slot.Packed, original);
            builder.Insert(original, st);
        }
        return true;
    }
    const TRowValues& current = m_changes[static_cast<std::size_t>(slot.Change)];
    m_packed.Read(slot.Packed, original);
    std::optional<TUpdateStatement> update = builder.Update(original, current);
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
    TRowValues original;
    auto next = [&](TUpdateStatement& st) {
        while (logged < m_log.size())
            if (StatementFor(m_all[m_log[logged++]], builder, st, original))
                return true;
        return false;
    };

    connection.Run([&] {
        QSqlDatabase& db = connection.SideDatabase();
        // On SQLite the changes go straight through SQLite's own interface, on
        // the handle of the session the transaction runs on (for SQLite the
        // side session is the main one): Qt's binding costs several times
        // what SQLite itself spends on a row.
        sqlite3* handle = Traits(driver).OwnHandleStatements && &db == &connection.Database()
                              ? connection.SqliteHandle()
                              : nullptr;
        // A driver that ends the results it streams when a transaction
        // starts would cut short the rows not read yet: they are read first.
        if (&db == &connection.Database())
            connection.BeforeTransaction();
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

    // Every change reached the database: the log empties and the rows stay as
    // shown, the changed ones packed anew in their applied form.
    for (std::uint32_t place : m_log) {
        TSlot& slot = m_all[place];
        slot.Logged = false;
        if (!slot.Deleted && !slot.Removed && slot.Change >= 0)
            slot.Packed = m_packed.Append(m_changes[static_cast<std::size_t>(slot.Change)]);
        slot.Change = -1;
        slot.Status = TRowStatus::Unmodified;
    }
    m_log.clear();
    m_changes.clear();
    Compact(true);
    NotifyDataSetChanged();
}
