#pragma once
// TSqlThread: the job that opens one query frame's statement on the thread the
// frame's connection lives on, so the window stays responsive while the
// database works.
//
// Start() queues Execute onto the thread of `threadContext` (a QObject living on
// the connection's thread, whose event loop runs the job). Execute closes the
// dataset when it is open and opens it; a failure other than "CommandText does
// not return a result set" (a statement that returns no rows has simply run) is
// shown in the "Execute error:" box on the user-interface thread, and the job
// waits until the box is closed. Only then is OnTerminate queued to the
// user-interface thread, on `uiReceiver`: when that object is gone by then, the
// call is dropped.
//
// Stopping (a frame that closes while its statement runs): Stop() makes the
// job quiet (no box any more) and skips the open when it has not begun;
// WaitFor() cancels the statement on the connection (TConnection::Cancel,
// repeated until it lands) and returns once Execute has returned. It runs no
// events meanwhile, except when the job had already asked for its box before
// it was stopped: then the user-interface thread's non-input events are
// handled, so the box gets shown and answered instead of both threads waiting
// on each other.
//
// Ownership: shared. The frame keeps one reference while the statement runs,
// the queued job another; whichever lets go last frees the worker. The dataset,
// the connection and the context object are not owned and must outlive the
// job: the frame waits for it (WaitFor) before releasing them.
// Threads: Start, Stop, WaitFor and the constructor on the user-interface
// thread; Execute on the connection's thread; Finished from any thread.

#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QWidget;
class TConnection;
class TDataSet;

class TSqlThread : public std::enable_shared_from_this<TSqlThread> {
public:
    TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext, QObject* uiReceiver,
               QWidget* boxParent);
    TSqlThread(const TSqlThread&) = delete;
    TSqlThread& operator=(const TSqlThread&) = delete;

    // The end handler; runs on the user-interface thread after Execute has
    // returned (its error box closed).
    std::function<void()> OnTerminate;

    void Start();
    // No error box from here on; a job that has not begun opens nothing.
    void Stop();
    // Cancels the running statement and waits for the job to end (see above).
    void WaitFor();
    // Execute has returned.
    bool Finished() const { return m_finished.load(); }
    // The message of the failure Execute met (empty when the open succeeded or
    // the statement returned no rows).
    QString ErrorMessage() const;

    // The access layer's report for a statement that returns no rows.
    static const QString NoResultSetMessage;

private:
    void Execute();
    void ReportError(const QString& message);

    TDataSet& m_dataSet;
    TConnection& m_connection;
    QPointer<QObject> m_threadContext;
    QPointer<QObject> m_uiReceiver;
    QPointer<QWidget> m_boxParent;

    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_askingUi{false}; // the job asks for (or shows) its error box
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedSignal;
    QString m_errorMessage;
};
