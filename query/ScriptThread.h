#pragma once
// TScriptThread: the job that runs a script, statement after statement, on the
// thread the query frame's connection lives on, as one job (the window stays
// responsive). Each statement is opened on the frame's query with the
// parameters the frame gave it; one that returns no rows has simply run. A
// statement without parameter markers is sent exactly as it stands (no
// marker handling touches its text). The query is left open on the last
// statement, so the grid shows its rows when it returned any. A failing
// statement ends the script: it is shown in the "Execute error:" box as
// "line N: " + the driver's text, N being the statement's first line in the
// editor, and no further statement runs.
//
// A PostgreSQL COPY ... FROM stdin goes with its inline data through libpq's
// COPY interface (TPgCursor) on the connection's own handle.
//
// Stopping works as for one statement (TSqlThread): between statements the
// next one does not start, inside one the database is asked to cancel it,
// and a COPY stops sending its data.
//
// The script's totals: rows affected, summed over the statements that change
// rows (StatementChangesRows, and COPY), and the time its statements took,
// without the time an error box stood open.
//
// The query is not owned and must outlive the job. Ran(), RowsAffected() and
// StatementMilliseconds() may be read from any thread; they are final once
// the job has ended.

#include "data/access/Params.h"
#include "query/SqlThread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TQuery;

// One statement of a script as the job runs it: its lines (comments stripped),
// its parameters with the types and values applied, and its first line in the
// editor (from 1).
struct TScriptJobStatement {
    std::vector<std::string> Lines;
    TParams Parameters;
    int Line = 1;
    bool HasMarkers = true;  // the text names parameters; false: sent as it stands
    bool CountsRows = false; // its count of changed rows goes into the total
    bool CopyIn = false;     // COPY ... FROM stdin with CopyData (UTF-8)
    std::string CopyData;
};

class TScriptThread : public TSqlThread {
public:
    TScriptThread(TQuery& query, std::vector<TScriptJobStatement> statements, TConnection& connection,
                  QObject* threadContext, QObject* uiReceiver, QWidget* boxParent);

    // Statements that ran to their end.
    int Ran() const { return m_ran.load(); }
    int StatementCount() const { return static_cast<int>(m_statements.size()); }
    // Rows the statements that ran changed, -1 when none of them counts rows.
    std::int64_t RowsAffected() const { return m_rowsAffected.load(); }
    std::int64_t StatementMilliseconds() const { return m_nanoseconds.load() / 1000000; }

protected:
    void Run() override;

private:
    // Runs one statement; returns the rows it changed (-1: not told).
    int RunStatement(TScriptJobStatement& statement);
    int RunCopyIn(const TScriptJobStatement& statement);

    TQuery& m_query;
    std::vector<TScriptJobStatement> m_statements;
    std::atomic<int> m_ran{0};
    std::atomic<std::int64_t> m_rowsAffected{-1};
    std::atomic<std::int64_t> m_nanoseconds{0};
};
