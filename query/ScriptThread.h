#pragma once
// TScriptThread: the job that runs a script, statement after statement, on the
// thread the query frame's connection lives on, as one job (the window stays
// responsive). Each statement is opened on the frame's query with the
// parameters the frame gave it; one that returns no rows has simply run. The
// query is left open on the last statement, so the grid shows its rows when
// it returned any. A failing statement ends the script: it is shown in the
// "Execute error:" box as "line N: " + the driver's text, N being the
// statement's first line in the editor, and no further statement runs.
//
// Stopping works as for one statement (TSqlThread): between statements the
// next one does not start, inside one the database is asked to cancel it.
//
// The query is not owned and must outlive the job. Ran() may be read from
// any thread; it is final once the job has ended.

#include "data/access/Params.h"
#include "query/SqlThread.h"

#include <atomic>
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
};

class TScriptThread : public TSqlThread {
public:
    TScriptThread(TQuery& query, std::vector<TScriptJobStatement> statements, TConnection& connection,
                  QObject* threadContext, QObject* uiReceiver, QWidget* boxParent);

    // Statements that ran to their end.
    int Ran() const { return m_ran.load(); }
    int StatementCount() const { return static_cast<int>(m_statements.size()); }

protected:
    void Run() override;

private:
    TQuery& m_query;
    std::vector<TScriptJobStatement> m_statements;
    std::atomic<int> m_ran{0};
};
