#pragma once
// TQuery: one SQL statement on a TConnection, read through a forward-only cursor.
//
// The statement text is a list of lines (SQL()); lines are joined with "\n" when
// sent. With ParamCheck on (the default), every change of the text parses the
// parameters anew (Params.h gives the marker rules); the statement is then sent
// with each marker replaced by '?' and the parameters bound by position, in their
// order of occurrence, each converted to its DataType first. A text without
// parameters is sent as it stands, so nothing in it (a "::" cast, a ':' inside a
// literal) is touched by any placeholder handling.
//
// Open runs the statement and stands on the first row. A statement that returns
// no rows runs and then raises exactly "CommandText does not return a result
// set". ExecSQL runs a statement without rows. Values come converted to the
// TValue kinds of the field types (TypeMap.h).
//
// Rows come through the Qt driver, except on SQLite (its own handle,
// SqliteCursor.h) and on MySQL or MariaDB (read as they arrive on the
// driver's handle, MysqlCursor.h; bound parameters are sent there as
// literals of their types, MysqlLiterals.h).
//
// Threads: the query belongs to its connection's thread for every driver call;
// the methods may be called from another thread and then hop there through
// TConnection::Run (one hop per call; ReadRows reads a whole packet per hop). The
// dataset itself is used by one thread at a time. The query must not outlive its
// connection.

#include "data/access/Params.h"
#include "data/access/StringList.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/RowSink.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

class TConnection;
class TRowCursor;

using TRowValues = std::vector<TValue>;

class TQuery : public TDataSet, public TDirectRowSource {
public:
    explicit TQuery(TConnection* connection = nullptr);
    ~TQuery() override;

    // Only while closed.
    void SetConnection(TConnection* connection);
    TConnection* Connection() const { return m_connection; }

    TStringList& SQL() { return m_sql; }
    const TStringList& SQL() const { return m_sql; }
    std::string CommandText() const { return m_sql.Text(); }

    bool ParamCheck() const { return m_paramCheck; }
    void SetParamCheck(bool on) { m_paramCheck = on; }
    TParams& Parameters() { return m_params; }
    const TParams& Parameters() const { return m_params; }
    // The text as sent when there are parameters: markers replaced by '?'.
    const std::string& PositionalText() const { return m_positionalText; }

    // Runs a statement that returns no rows (closing the query first); returns
    // the number of rows it changed, -1 when the driver does not tell.
    int ExecSQL();
    // Rows changed by the last ExecSQL, or by the last Open that found no result set.
    int RowsAffected() const { return m_rowsAffected; }

    // For a provider: the current row and the rows after it, up to `maxCount`
    // rows in all, in one call to the connection's thread. Afterwards the cursor
    // stands on the first row not returned, or at the end (Eof).
    std::vector<TRowValues> ReadRows(int maxCount);
    // TDirectRowSource: the current row and the rows after it to `sink`, in
    // one call to the connection's thread; an SQLite result hands its rows
    // as they are stored (TSqliteCursor::NextInto), the others as values.
    std::size_t TakeRowsInto(TRowSink& sink, std::size_t count, const std::atomic<bool>* stop) override;
    // True while no row has been moved past or handed out since Open.
    bool AtStart() const { return !m_handedOut && m_position <= 0; }
    // Rows of the open result are still unread on the driver's side, and the
    // session carries them (a result the driver holds whole does not count).
    bool Streaming() const;
    // Rows read from the driver since Open (the current one included).
    int DriverRowCount() const { return m_driverRows; }

    // Used by TConnection (connection's thread): keeps the rest of a streaming
    // result in memory so another statement can run on the connection.
    void BufferRemainingRows();
    // Used by TConnection (connection's thread) before it opens a lost
    // connection again: lets go of the driver's result; rows kept in memory
    // stay readable, and a result that was still streaming ends with `reason`
    // raised at the next read.
    void DropCursorOnThread(const std::string& reason);
    // Used by TConnection (connection's thread) when the connection has been
    // idle a while: an SQLite result read part way lets go of the
    // database's read lock (TSqliteCursor::Park) and goes on where it was
    // at the next read.
    void ParkOnThread();

    bool CanModify() const override { return false; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    int InternalLast() override;
    TValue InternalGetValue(int index) override;
    const std::vector<TValue>* InternalCurrentValues() override { return &m_current; }
    bool InternalSwapCurrentValues(std::vector<TValue>& row) override {
        m_current.swap(row);
        return true;
    }
    std::size_t InternalTakeRows(std::vector<TRowValues>& rows, std::size_t from, std::size_t count,
                                 const std::atomic<bool>* stop, bool& atEnd) override;

private:
    struct TCursor;
    void TextChanged();
    // Connection's thread: runs the statement; returns whether it gave rows.
    bool ExecuteOnThread(TFieldDefs& defs);
    // The statement run through the database's own client library, where
    // the query reads it that way (SQLite, PostgreSQL, MySQL); null for the rest.
    std::unique_ptr<TRowCursor> NativeCursorOnThread(bool bind);
    bool TakeNativeCursor(TFieldDefs& defs, std::unique_ptr<TRowCursor> native);
    static void AddFieldDef(TFieldDefs& defs, const TFieldDef& def);
    bool FetchOnThread();
    void ReleaseCursorOnThread();
    void RequireConnection() const;

    TConnection* m_connection = nullptr;
    TStringList m_sql;
    bool m_paramCheck = true;
    TParams m_params;
    std::string m_positionalText;
    std::vector<std::size_t> m_markerOffsets; // the '?' of each parameter in m_positionalText
    int m_rowsAffected = -1;

    // Cursor state. m_cursor is touched on the connection's thread only.
    std::unique_ptr<TCursor> m_cursor;
    TFieldDefs m_defs;
    TRowValues m_current;
    int m_position = -1; // 0-based row of m_current, -1 before the first
    bool m_handedOut = false;
    int m_driverRows = 0;
    // A read that failed after rows were taken: those rows go to the reader,
    // and the error is raised at its next take.
    std::exception_ptr m_takeError;
};
