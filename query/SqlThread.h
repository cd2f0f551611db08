#pragma once
// TSqlThread: the job that opens one query frame's statement on the thread the
// frame's connection lives on (TConnectionJob says how a job starts, reports,
// stops and ends). Run closes the dataset when it is open and opens it; a
// failure other than "CommandText does not return a result set" (a statement
// that returns no rows has simply run) is shown in the "Execute error:" box,
// and the end handler runs once the box is closed.
//
// The user's stop: RequestCancel() (user-interface thread) notes that the user
// asked to stop and interrupts the statement on the connection (PostgreSQL's
// cancel request, SQLite's interrupt). A run that then fails with the
// database's cancel error (SQLite's "interrupted", PostgreSQL's SQLSTATE
// 57014) ended because of the stop: Cancelled() is true and no box is shown.
// The same error without the user's request (another session cancelled the
// backend) is a failure like any other, and so is any other error after a
// stop; a statement that completes before the stop lands has simply run. A
// run that had not begun when the stop came does not run and is cancelled.
// A statement that was not interrupted yet because it had not reached the
// database is interrupted again by the frame until the job ends.
//
// Stopping a frame that closes while its statement runs: WaitFor() cancels
// the statement and waits.
//
// The dataset is not owned and must outlive the job.

#include "data/access/ConnectionJob.h"

#include <atomic>
#include <string>

class TDataSet;

// The database's words for a statement interrupted on request: SQLite's
// "interrupted" (also through its ODBC driver), PostgreSQL's SQLSTATE 57014
// ("canceling statement due to user request"), ODBC's SQLSTATE HY008
// ("Operation canceled").
bool IsCancelMessage(const std::string& message);

class TSqlThread : public TConnectionJob {
public:
    TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext, QObject* uiReceiver,
               QWidget* boxParent);

    // The access layer's report for a statement that returns no rows.
    static const QString NoResultSetMessage;

    // The user asks to stop the statement (any thread); interrupts it on the
    // connection. Called again, it interrupts again (a statement that had not
    // reached the database yet missed the first one).
    void RequestCancel();
    bool CancelRequested() const { return m_cancelRequested.load(); }
    // The run ended because of the user's stop (read once the job has ended).
    bool Cancelled() const { return m_cancelled.load(); }

protected:
    void Run() override;
    // For a job that runs statements of its own (TScriptThread).
    void SetCancelled() { m_cancelled = true; }

private:
    TDataSet& m_dataSet;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_cancelled{false};
};
