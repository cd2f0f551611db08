#pragma once
// The text a query frame shows in the main window's third status panel once a
// statement has run: how long it took and what it gave, e.g.
// "0.12 s · 30 rows, more" (rows fetched so far, more to come as the grid
// scrolls), "0.40 s · 1200 rows" (every row fetched) or
// "0.01 s · 3 rows affected" (a statement that changes rows; for other
// statements without rows, and without a count, only the time is shown). A stopped
// statement reads "Statement cancelled.". While it runs, and for an open
// transaction, the running time in whole seconds.
//
// Pure functions; any thread.

#include <QString>
#include <cstdint>

inline constexpr char StatementCancelledText[] = "Statement cancelled.";
// A stopped statement whose server did not answer the cancel request: the
// connection was closed, and the next run opens it again.
inline constexpr char StatementAbandonedText[] =
    "Statement stopped: the server did not answer; the next run connects anew.";

// What a finished run gave.
struct TRunOutcome {
    bool HasRows = false;  // the statement returned a result set
    int RowsFetched = 0;   // rows of the result held so far
    bool MoreRows = false; // the result has rows not fetched yet
    int RowsAffected = -1; // without a result set: rows changed, -1 when unknown
};

// Whether the driver's count of changed rows means something for `statement`
// (its comments stripped): INSERT, UPDATE, DELETE, MERGE, REPLACE and a WITH
// in front of one. Drivers report a count for others too (SQLite the count of
// the last change before a CREATE TABLE, PostgreSQL 0), which would read as
// rows the statement changed.
bool StatementChangesRows(const QString& statement);

// "0.12 s" under a minute, "2 min 05 s" from there on.
QString ElapsedText(std::int64_t milliseconds);
QString RunStatusText(std::int64_t milliseconds, const TRunOutcome& outcome);

// While a statement runs: "Opening query..." in its first second, then with
// its whole seconds so far, "Opening query... 12 s", "Opening query... 2 min 05 s".
inline constexpr char RunningTextStart[] = "Opening query...";
QString RunningText(std::int64_t milliseconds);

// What the tool bar tells of an open transaction: "Transaction open ·
// 3 statements · 42 s" (its age in whole seconds, as RunningText counts).
QString TransactionStatusText(int statements, std::int64_t ageMilliseconds);
