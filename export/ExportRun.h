#pragma once
// TExportRun: the export a starter (a query tab, the Data page) has running:
// its job, a number that tells a late end handler from the current export's,
// and a timer that shows the rows written a few times a second.
//
// Start() hands the job its end handler and starts it. The starter's own end
// handling (`finished`) then runs once per export on the user-interface
// thread: when the job has ended (after any box it showed was closed), or at
// once when Finish() or StopAndWait() ends it first; a late end handler of an
// export already ended does nothing.
//
// A dBase export whose text did not all fit its code page (TSaveThread::
// TakeMisfit) is asked about before the starter's end handling runs: UTF-8
// puts the table written in UTF-8 in place, Cancel leaves the file as it was
// (AnswerDbfMisfit, DbfMisfitQuestion.h); the end text says which. An export
// ended by StopAndWait (a tab closing, a new login, shutdown) asks nothing and
// leaves the file as it was.
//
// Owned by its starter (a Qt child); user-interface thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
class TSaveThread;

class TExportRun : public QObject {
    Q_OBJECT
public:
    // `showStatus` shows the status text ("Exporting to file... 1,200 rows").
    TExportRun(QObject* parent, std::function<void(const QString&)> showStatus,
               std::function<void()> finished);

    void Start(std::shared_ptr<TSaveThread> worker);
    // The running export's job, or none.
    TSaveThread* Worker() const { return m_worker.get(); }
    // Asks the running export to stop after its current row.
    void RequestStop();
    // Stops the running export, waits for its job and ends it.
    void StopAndWait();
    // Ends the running export now (its end handling runs).
    void Finish();
    // What the last export that ended did, for the status text
    // (ExportEndText); empty before the first one ends.
    const QString& EndText() const { return m_endText; }

private:
    void FinishedFor(quint64 run);

    std::function<void(const QString&)> m_showStatus;
    std::function<void()> m_finished;
    std::shared_ptr<TSaveThread> m_worker;
    QTimer* m_progress = nullptr;
    quint64 m_number = 0;   // of the latest export started
    bool m_closing = false; // StopAndWait ends the export: no question
    QString m_endText;
};
