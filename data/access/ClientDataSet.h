#pragma once
// TClientDataSet: the cached, editable dataset over a query (the provider role
// is folded in: the client reads its rows from a TQuery).
//
// Fetching. Opening opens the query when it is closed (or reopens it when it has
// been read past its start) and takes the first PacketRecords (30) rows. Further
// packets are taken only when the cursor moves past the rows held (Next, Last,
// GoTo, EnsureFetched), so a large result is never read whole just to show its
// top. RecordCount() is the number of rows held now. FetchRows takes a batch
// of any size in one hop (the fetch-all job, FetchAllRun.h, uses it).
//
// Rows held. A row as fetched or inserted is kept once, packed (PackedRows.h);
// a changed row keeps its current values beside it, and the packed form
// serves as its original values. A file's rows loaded as pending inserts
// (AppendPackedRows) take no more room than the packed rows they came as;
// taken back by CancelUpdates, their bytes go too. The held rows are read by
// number through the row access of the dataset base (RowAccess.h), which the
// grid uses.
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

#include "data/access/PackedRows.h"
#include "data/access/Query.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/RowAccess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TUpdateSqlBuilder;
struct TUpdateStatement;

class TClientDataSet : public TDataSet, public TRowAccess {
public:
    using TRowStatus = TRowState;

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
    // Takes up to `count` further rows from the query in one hop onto the
    // connection's thread; returns how many were added (0 when all are held).
    int FetchRows(int count);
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
    // Every value of a held row (as ValueAt gives them) into `out`.
    void ReadRow(int row, TRowValues& out);
    // Bytes the held rows take (packed rows and changed rows' values).
    std::size_t RowBytes() const;
    // Called after rows were added by fetching: first new row, number of rows.
    std::function<void(int, int)> OnRowsFetched;

    // Adds the rows of `rows` named by `handles`, in that order, as pending
    // inserts, the cursor on the last: as Append, the values set and Post for
    // each, but without a copy (the chunks of `rows` are taken over; `rows` is
    // left empty). Each row must hold one value per field, each of its
    // field's type as a field's SetValue stores it. An edit in progress is
    // posted first. All or nothing: a failure adds no row and leaves `rows`
    // as it was.
    void AppendPackedRows(TPackedRows& rows, const std::vector<TPackedRows::THandle>& handles);

    // Pending changes.
    int ChangeCount() const { return static_cast<int>(m_log.size()); }
    void ApplyUpdates();
    void CancelUpdates();

    bool CanModify() const override { return !m_readOnly; }

    // Row access.
    TRowAccess* RowAccess() override { return Active() ? this : nullptr; }
    int RowsHeld() const override { return RecordCount(); }
    bool AllRowsHeld() const override { return AllFetched(); }
    bool EnsureRowHeld(int row) override { return EnsureFetched(row); }
    TValue RowValue(int row, int column) override { return ValueAt(row, column); }
    TRowState RowState(int row) const override { return RowStatus(row); }
    void MoveToRow(int row) override { GoTo(row); }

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
    // One held row. Its current values are the packed row (Packed) unless it
    // has changed (Change >= 0: m_changes holds them); the packed row is then
    // its original values (for an inserted row, the values it was posted with).
    struct TSlot {
        TPackedRows::THandle Packed = TPackedRows::NoRow;
        std::int32_t Change = -1;
        TRowStatus Status = TRowStatus::Unmodified;
        bool Deleted = false; // deleted, the deletion pending
        bool Logged = false;  // in m_log
        bool Removed = false; // inserted and deleted again: gone at the next compaction
    };

    bool FetchPacket();
    void RebuildVisible();
    // Drops the slots of rows that are gone (`dropDeleted`: deleted rows too)
    // and rebuilds the visible list.
    void Compact(bool dropDeleted);
    // Packs the rows of the slots anew, leaving out the bytes of rows gone.
    void Repack();
    void Log(std::uint32_t slot);
    void Unlog(std::uint32_t slot);
    TSlot& VisibleSlot(int row);
    const TSlot& VisibleSlot(int row) const;
    TValue SlotValue(const TSlot& slot, int column) const;
    void ReadSlot(const TSlot& slot, TRowValues& out) const;
    std::vector<int> KeyColumns(class TConnection& connection, const std::string& rawTable);
    // The statement that applies a logged row's change into `st`; false when
    // the row needs none (an inserted row deleted again, an edit that changed
    // nothing). `original` is scratch space for the row's original values.
    bool StatementFor(const TSlot& slot, const TUpdateSqlBuilder& builder, TUpdateStatement& st,
                      TRowValues& original) const;

    TQuery* m_query = nullptr;
    int m_packetRecords = 30;
    bool m_readOnly = false;
    std::string m_updateTableName;

    TPackedRows m_packed;
    std::vector<TSlot> m_all;             // fetched and inserted rows, in display order
    std::vector<std::uint32_t> m_visible; // places in m_all of the rows not deleted
    std::vector<std::uint32_t> m_log;     // places in m_all of changed rows, in order of their first change
    std::vector<TRowValues> m_changes;    // current values of changed rows (TSlot::Change)
    int m_current = -1;
    int m_fetchedCount = 0;
    bool m_allFetched = true;
};
