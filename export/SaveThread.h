#pragma once
// TSaveThread: the job that writes one export file on the thread the source's
// connection lives on (a query frame's connection, or the Data page's export
// connection), while the user goes on working. TConnectionJob says how it
// starts, reports its errors and ends; its end handler (ExportFinished,
// DataExportFinished) runs on the user-interface thread after any box has
// been closed.
//
// Run: the source is opened when it is not open yet (a failure shows the
// "Execute error:" box and ends the run: no file is created or replaced);
// Options/ResDir becomes the output file's folder; then ExportDataSet writes
// the rows (ExportRows.h); any failure there shows "Exporting error:" with
// its message, and the file is as it was before the export (ExportFile.h). A
// stop leaves the file with the rows written so far and reports nothing.
// A dBase export whose text does not all fit the chosen code page shows no box:
// the file stays as it was and TakeMisfit() hands over what was found and the
// table written in UTF-8, for the end handling to ask about (TExportRun does).
//
// StopRequested is set by the user-interface thread (the stop commands) and
// read by the worker before each row. RowsWritten() may be read from any
// thread, for the progress shown in the status text.
//
// The source, the connection and the settings are not owned and must outlive
// the job; the starter waits for it (WaitFor) before releasing them.

#include "data/access/ConnectionJob.h"
#include "data/access/ConnectionString.h"
#include "export/ExportRows.h"

#include <atomic>
#include <cstdint>
#include <memory>

class EDbfMisfit;
class TDataSet;
class TSettings;

class TSaveThread : public TConnectionJob {
public:
    TSaveThread(TDataSet& source, TConnection& connection, TExportTarget target, TSettings* settings,
                QObject* threadContext, QObject* uiReceiver, QWidget* boxParent);

    const TExportTarget& Target() const { return m_target; }
    std::int64_t RowsWritten() const { return m_rowsWritten.load(std::memory_order_relaxed); }
    // After the end, on the user-interface thread: the values that did not fit
    // the dBase table's code page, with the table written in UTF-8 (dropped,
    // with its files, when the pointer goes); none when all fitted.
    std::shared_ptr<EDbfMisfit> TakeMisfit() { return std::move(m_misfit); }

    std::atomic<bool> StopRequested{false};

protected:
    void Run() override;
    void Stopping() override { StopRequested = true; }

private:
    TDataSet& m_source;
    TExportTarget m_target;
    TSettings* m_settings;
    std::atomic<std::int64_t> m_rowsWritten{0};
    std::shared_ptr<EDbfMisfit> m_misfit; // set on the worker, read after its end
};

// The target of an export to `fileName` from a connection of `driver`: the
// driver's literal for bytes, its quoting of column names (only where a
// name needs it) and the CSV form its own loader reads. `tableName` goes after "INSERT INTO" as it stands.
TExportTarget ExportTargetFor(TDriverKind driver, const std::string& fileName, const std::string& tableName,
                              bool dos, const std::string& oemCodePage);

// The status text of a running export: "Exporting to file..." and, once rows
// are written, their count ("Exporting to file... 120,000 rows").
QString ExportStatusText(std::int64_t rowsWritten);
// The status text once the export has ended: "1,200 rows written to
// /tmp/a.csv", "Export stopped: 30 rows written to /tmp/a.csv", or, after a
// failure (its box has told why), "Export failed: /tmp/a.csv was not changed".
QString ExportEndText(const TSaveThread& worker);
