#pragma once
// TClientDataSet: the cached, editable dataset over a query (the provider role
// is folded in: the client reads its rows from a TQuery).
//
// Fetching. Opening opens the query when it is closed (or reopens it when it has
// been read past its start) and takes the first PacketRecords (30) rows. Further
// packets are taken only when the cursor moves past the rows held (Next, Last,
// GoTo, EnsureFetched), so a large result is never read whole just to show its
// top. RecordCount() is the number of rows held now.
//
// Editing. Inserts, edits and deletes stay pending in a change log (ChangeCount).
// ApplyUpdates applies every pending change in one transaction with bound
// values: either all reach the database and the log empties, or none does, the
// transaction is rolled back, every change stays pending and the database's
// message is raised. UPDATE and DELETE must each change exactly one row
// ("Record not found or changed by another user" when none, "More than one
// record matches ..." when more); they find the row by the table's primary key
// when all its columns are among the fields (on SQLite as the table's own
// column list names them, SqliteColumns.h), otherwise by the original values
// (UpdateSql.h). Each distinct statement text is prepared
// once; on SQLite the statements run through SQLite's own interface on the
// connection the transaction was begun on, elsewhere through Qt's driver. The
// target table is UpdateTableName when set (a plain catalog name, quoted here
// as needed), otherwise the table after FROM in the query's text. CancelUpdates drops every
// pending change and shows the rows as fetched. ReadOnly refuses edits.
//
// Threads: used by one thread at a time, which may differ from the connection's
// thread; each packet and each apply is one hop onto the connection's thread.
// The query and its connection must outlive the dataset while it is open.

#include "data/access/Query.h"
#include "platform/dataset/DataSet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TUpdateSqlBuilder;
struct TUpdateStatement;

class TClientDataSet : public TDataSet {
public:
    enum class TRowStatus { Unmodified, Modified, Inserted };

    TClientDataSet() = default;
    explicit TClientDataSet(TQuery* query) : m_query(query) {}
    ~TClientDataSet() override;

    // The provider's query; only while closed.
    void SetQuery(TQuery* query);
    TQuery* Query() const { return m_query; }

    int PacketRecords() const { return m_packetRecords; }
    void SetPacketRecords(int count);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    // The table that applied changes go to, as the catalog names it ("orders",
    // "My Table", "sales.orders"); empty: taken from the query's FROM.
    void SetUpdateTableName(const std::string& name) { m_updateTableName = name; }
    const std::string& UpdateTableName() const { return m_updateTableName; }

    // Rows held and fetching.
    int RecordCount() const override { return static_cast<int>(m_visible.size()); }
    // Rows taken from the query so far.
    int FetchedCount() const { return m_fetchedCount; }
    bool AllFetched() const { return m_allFetched; }
    // Fetches packets until row `row` (0-based) is held or the rows run out;
    // true when it is held.
    bool EnsureFetched(int row);
    void FetchAll();
    // Takes no further rows from the query until the dataset is opened again:
    // the rows the query has not handed out yet go to someone else (an export
    // reads them on the query's thread). Afterwards AllFetched() is true.
    void StopFetching() { m_allFetched = true; }
    // Moves the cursor to a held row (fetching as needed); raises when there is
    // no such row.
    void GoTo(int row);
    // A held row's value (the edit buffer for the current row while editing).
    TValue ValueAt(int row, int column);
    TRowStatus RowStatus(int row) const;
    // Called after rows were added by fetching: first new row, number of rows.
    std::function<void(int, int)> OnRowsFetched;

    // Pending changes.
    int ChangeCount() const { return static_cast<int>(m_log.size()); }
    void ApplyUpdates();
    void CancelUpdates();

    bool CanModify() const override { return !m_readOnly; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    int InternalLast() override;
    TValue InternalGetValue(int index) override;
    void InternalPost(bool inserting, const std::vector<TValue>& buffer) override;
    void InternalDelete() override;

private:
    struct TCachedRow {
        TRowValues Current;
        TRowValues Original;
        TRowStatus Status = TRowStatus::Unmodified;
        bool Deleted = false;
        bool Logged = false;
    };

    bool FetchPacket();
    void RebuildVisible();
    void Log(TCachedRow* row);
    void Unlog(TCachedRow* row);
    std::vector<int> KeyColumns(class TConnection& connection, const std::string& rawTable);
    // The statement that applies a logged row's change into `st`; false when
    // the row needs none (an inserted row deleted again, an edit that changed
    // nothing).
    bool StatementFor(const TCachedRow& row, const TUpdateSqlBuilder& builder, TUpdateStatement& st) const;

    TQuery* m_query = nullptr;
    int m_packetRecords = 30;
    bool m_readOnly = false;
    std::string m_updateTableName;

    std::vector<std::unique_ptr<TCachedRow>> m_all; // fetched and inserted rows, in display order
    std::vector<TCachedRow*> m_visible;             // m_all without the deleted rows
    std::vector<TCachedRow*> m_log;                 // changed rows, in order of their first change
    int m_current = -1;
    int m_fetchedCount = 0;
    bool m_allFetched = true;
};
