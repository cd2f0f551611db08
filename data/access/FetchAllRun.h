#pragma once
// TFetchAllRun: reads every remaining row of a TClientDataSet in batches while
// the window keeps answering (Last, Ctrl+End, a chart's "Fetch all").
//
// Each batch is one hop onto the connection's thread (TClientDataSet::
// FetchRows, the same one-hop read as a packet) and is appended on the
// dataset's thread, which must be the thread the run lives on (the
// user-interface thread). Between batches the run returns to the event loop
// (a zero timer), so painting, scrolling and the other tabs go on. The batch
// size follows the time a batch takes, aiming at about 20 ms (from 500 up to
// 50,000 rows), so the window never waits long for one.
//
// Progress(rowsHeld) follows the first batch, then at most every
// ProgressMilliseconds and the last batch, so that the receivers (the grid
// taking in the new rows, which measures some of them for its column widths,
// a status text, a chart) cost little beside the reading itself.
// Finished(stopped) is sent once when the run ends: stopped is false when
// every row is held or a batch failed (Error() then holds the failure; the
// rows held before it stay), true when Stop() ended it or the dataset was
// closed, reopened or destroyed meanwhile.
// Stop() ends the run at once: no batch is in flight between two batches, so
// nothing is appended after it returns, and Finished(true) has been sent by
// then. The rows fetched so far stay held.
//
// The starter keeps the run (a Qt child, or owned) and decides what may happen
// to the dataset meanwhile; moving the cursor among the held rows is harmless,
// closing or reopening the dataset ends the run.
//
// User-interface thread (the dataset's thread) only.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <exception>
#include <memory>

class TClientDataSet;

class TFetchAllRun : public QObject {
    Q_OBJECT
public:
    static constexpr int TargetBatchMilliseconds = 20;
    static constexpr int MinBatchRows = 500;
    static constexpr int MaxBatchRows = 50000;
    static constexpr int ProgressMilliseconds = 200;

    explicit TFetchAllRun(TClientDataSet& dataSet, QObject* parent = nullptr);
    ~TFetchAllRun() override;

    // Starts reading from the event loop; nothing when running or when the
    // dataset is closed. A dataset that already holds every row finishes at
    // the first turn of the event loop with Finished(false).
    void Start();
    // Ends the run now (see above); nothing when it is not running.
    void Stop();
    bool Running() const { return m_running; }
    // The failure of the batch that ended the run, null otherwise.
    std::exception_ptr Error() const { return m_error; }
    // Rows the dataset held when the last batch was appended.
    int RowsHeld() const { return m_rowsHeld; }

signals:
    void Progress(int rowsHeld);
    void Finished(bool stopped);

private:
    class TWatch;
    void Batch();
    void End(bool stopped);

    TClientDataSet& m_dataSet;
    std::unique_ptr<TWatch> m_watch; // hears the dataset close or go
    QTimer m_timer;
    QElapsedTimer m_sinceProgress; // invalid until the first Progress of a run
    bool m_running = false;
    int m_batchRows = 2000;
    int m_rowsHeld = 0;
    std::exception_ptr m_error;
};
