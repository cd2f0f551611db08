#pragma once
// TSqlThread: the job that opens one query frame's statement on the thread the
// frame's connection lives on (TConnectionJob says how a job starts, reports,
// stops and ends). Run closes the dataset when it is open and opens it; a
// failure other than "CommandText does not return a result set" (a statement
// that returns no rows has simply run) is shown in the "Execute error:" box,
// and the end handler runs once the box is closed. SQLite's refusal of
// several statements in one text adds how to run them (MultipleStatementsHint).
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
// The cancel request is sent once (TConnection::Cancel, from a helper thread
// for a server); when it does not get through, the frame gives up on the
// server (GaveUp): the statement then fails with a lost connection, which
// also counts as the user's stop.
//
// Stopping a frame that closes while its statement runs: WaitFor() cancels
// the statement and waits.
//
// The dataset is not owned and must outlive the job.

#include "data/access/ConnectionJob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct TCancelRequest;

class TDataSet;

// The database's words for a statement interrupted on request: SQLite's
// "interrupted" (also through its ODBC driver), PostgreSQL's SQLSTATE 57014
// ("canceling statement due to user request"), ODBC's SQLSTATE HY008
// ("Operation canceled").
bool IsCancelMessage(const std::string& message);

// SQLite's refusal of a text of several statements, and what the error box
// adds to it.
inline constexpr char MultipleStatementsMessage[] = "Unable to execute multiple statements at a time";
inline constexpr char MultipleStatementsHint[] =
    "Use Ctrl+F9 to run them as a script, or Ctrl+Enter for the statement under the caret.";

class TSqlThread : public TConnectionJob {
public:
    TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext, QObject* uiReceiver,
               QWidget* boxParent);

    // The access layer's report for a statement that returns no rows.
    static const QString NoResultSetMessage;

    // The user asks to stop the statement (any thread); sends one cancel
    // request for it on the connection. Called again, it does nothing.
    void RequestCancel();
    bool CancelRequested() const { return m_cancelRequested.load(); }
    // Sends the request once more: one that reached the server before the
    // statement did was lost.
    void ResendCancel();
    // The request last sent (null when none was).
    std::shared_ptr<TCancelRequest> CancelSent() const;
    // The connection gave up on the server after the stop: the statement's
    // failure that follows is the stop's doing.
    void GaveUp() { m_gaveUp = true; }
    bool GaveUpOnServer() const { return m_gaveUp.load(); }
    // The run's failure `message` ended it because of the user's stop.
    bool EndedByStop(const QString& message) const;
    // The run ended because of the user's stop (read once the job has ended).
    bool Cancelled() const { return m_cancelled.load(); }
    // Called on the connection's thread just before the run's error box is
    // asked for; set before Start.
    std::function<void()> OnErrorBox;

protected:
    void Run() override;
    // ReportError, with OnErrorBox told first.
    void ReportRunError(const QString& literal, const QString& message);
    // For a job that runs statements of its own (TScriptThread).
    void SetCancelled() { m_cancelled = true; }
    // Set once the user asked to stop (RequestCancel), for code that looks
    // at it while it sends data.
    const std::atomic<bool>& CancelFlag() const { return m_cancelRequested; }

private:
    TDataSet& m_dataSet;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_gaveUp{false};
    mutable std::mutex m_cancelMutex;
    std::shared_ptr<TCancelRequest> m_cancelSent;
};
