/*
 * Each measurement builds a real data module on a SQLite file, with settings in a temporary folder
 * and a scripted Ui in place of the user, times the work and prints one line of figures. The
 * export drives a query frame through its own button and an event loop, where a timer and the
 * status signal together find the end; the load calls the data functions directly. Figures go to
 * standard output and complaints to standard error, so a failed run gives an exit code of 1 and no
 * line to parse.
 */
#include "ExportBenchRuns.h"

#include "BenchSupport.h"
#include "data/DataModule.h"
#include "data/LoadFile.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "data/access/Query.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedUi.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int TickMs = 5;
constexpr int GapGoalMs = 50;
// The limit is applied twice, to the statement and then to the export, because the timer is
// restarted between them.
constexpr int ExportTimeoutMs = 600000;

// Prints what the scripted Ui refused (an unexpected box: an error of the
// export) and tells whether there was anything.
bool ReportUiFailures(TScriptedUi& ui) {
    // Both lists are gone through to the end before the answer is given, so one run prints all
    // there is to report.
    bool any = false;
    for (const TUiCall& call : ui.Calls())
        if (call.kind == TUiCallKind::MessageBox) {
            std::fprintf(stderr, "box: %s\n", call.Describe().toLocal8Bit().constData());
            any = true;
        }
    for (const QString& failure : ui.TakeFailures()) {
        std::fprintf(stderr, "ui: %s\n", failure.toLocal8Bit().constData());
        any = true;
    }
    return any;
}

// The rows of an export file: a dBase table's record count from its header,
// else the line ends, less the header line of text and CSV (the demo table's
// values hold no line breaks).
long long CountRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    if (path.endsWith(".dbf")) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return -1;
        // The count is stored low byte first: bytes 10 27 00 00 (hex) give 0x2710, 10000 rows. The
        // top byte is widened before its shift, so a count of 2^31 or more stays positive.
        return static_cast<unsigned char>(head[4]) | static_cast<unsigned char>(head[5]) << 8 |
               static_cast<unsigned char>(head[6]) << 16 |
               static_cast<long long>(static_cast<unsigned char>(head[7])) << 24;
    }
    long long lines = 0;
    // Reading in blocks of 1 MB keeps a large export file from being held in memory whole.
    while (!file.atEnd()) {
        const QByteArray block = file.read(1 << 20);
        lines += block.count('\n');
    }
    // An .sql file has no header line to take off. For the others, 1001 line ends mean 1000 rows,
    // and an empty file gives -1, the same value as a file that could not be opened.
    return path.endsWith(".sql") ? lines : lines - 1;
}

} // namespace

int MeasureExport(const QString& database, const QString& sql, const QString& outFile) {
    TScriptedUiScope ui; // outlives the frame: it answers the export's questions
    QTemporaryDir dir;
    // Stays 1 until the figures are printed. The inner block destroys the frame, the data module
    // and the settings while the scripted Ui and the temporary folder still exist.
    int result = 1;
    {
        TSettings settings((dir.path() + "/querbit.ini").toStdString());
        TDM dm(settings);
        if (!dm.ConnectMainSession("Bench", "", "", "Provider=SQLite;Data Source=" + database))
            return 1;
        TfQuery frame(dm);
        frame.InitQueryFrame();
        frame.SetTabCaption([] { return QStringLiteral("Query1"); });
        frame.SetExportStartDir([outFile] { return QFileInfo(outFile).path(); });
        frame.resize(1280, 800);
        frame.show();
        frame.Editor()->Lines().SetText(sql);
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        frame.ExecuteQuery();
        while (frame.Executing() && timer.elapsed() < ExportTimeoutMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, TickMs);
        // One more round of events after the statement ends, so that work it left queued, such as
        // painting, counts in StatementMs.
        QApplication::processEvents();
        TExportFigures f;
        f.StatementMs = timer.nsecsElapsed() / 1e6;
        if (frame.Executing() || !frame.btnSaveRes()->isEnabled()) {
            std::fprintf(stderr, "the statement did not give a result to export\n");
            ReportUiFailures(ui.Get());
            return 1;
        }

        // The questions: the file, then the format dialog's default (WIN, or
        // a dBase table's OEM code page).
        ui->PushFileName(outFile);
        if (QFileInfo::exists(outFile))
            ui->PushButton(TMsgButton::Yes); // "File ... already exists! Replace?"
        ui->PushDialogAccept();

        // The event loop runs as in the program while the export goes on; a
        // precise timer notes how long it went without a turn.
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(TickMs);
        QElapsedTimer sinceTick;
        bool started = false; // the status text changes in the start too, before ExportWorker is set
        bool ended = false;
        // Closes the current interval and begins the next. Intervals of 5.1, 72.4 and 5.0 ms leave
        // MaxGapMs at 72.4 and GapsOver50 at 1; exactly 50 ms is not counted.
        auto noteGap = [&] {
            const double gap = sinceTick.nsecsElapsed() / 1e6;
            sinceTick.restart();
            f.MaxGapMs = std::max(f.MaxGapMs, gap);
            if (gap > GapGoalMs)
                ++f.GapsOver50;
        };
        // Called from the tick and from the status signal, whichever sees first that the worker is
        // gone; `ended` keeps the later call from overwriting ExportMs. The last interval is
        // closed here too, so a block just before the end is not lost.
        auto endIfDone = [&] {
            if (started && !ended && !frame.ExportWorker()) {
                ended = true;
                f.ExportMs = timer.nsecsElapsed() / 1e6;
                noteGap();
                loop.quit();
            }
        };
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            noteGap();
            endIfDone();
            // Leaves the loop with `ended` still false, which is how the code after it tells a
            // timeout from a finished export.
            if (timer.elapsed() > ExportTimeoutMs)
                loop.quit();
        });
        // The end handler empties the status text: the export's end, to the
        // moment, rather than at the next tick.
        QObject::connect(&frame, &TfQuery::StatusTextChanged, &loop, [&](const QString&) { endIfDone(); });

        // Memory is read before the clocks start. The clocks and the tick start before the click,
        // so time the click itself holds the thread counts both in ExportMs and as a gap.
        f.BaseKb = CurrentRssKb();
        timer.restart();
        sinceTick.start();
        tick.start();
        frame.btnSaveResClick();
        started = true;
        // Without this check the first tick would find no worker and take a refused export for a
        // finished one.
        if (!frame.ExportWorker()) {
            std::fprintf(stderr, "the export did not start\n");
            ReportUiFailures(ui.Get());
            return 1;
        }
        loop.exec();
        tick.stop();
        f.PeakKb = PeakRssKb();
        frame.CloseQueryFrame();
        if (!ended) {
            std::fprintf(stderr, "the export did not end within %d s\n", ExportTimeoutMs / 1000);
            return 1;
        }
        if (ReportUiFailures(ui.Get()))
            return 1;
        // The file is read back after the clock and the peak memory were taken, so counting adds
        // to neither.
        f.Rows = CountRows(outFile);
        f.Bytes = QFileInfo(outFile).size();
        // The order must match the sscanf in ParseExportFigures; note that the peak comes before
        // the base.
        std::printf("%.3f %.3f %lld %lld %ld %ld %.3f %d\n", f.StatementMs, f.ExportMs, f.Rows, f.Bytes,
                    f.PeakKb, f.BaseKb, f.MaxGapMs, f.GapsOver50);
        result = 0;
    }
    return result;
}

std::optional<TExportFigures> ParseExportFigures(const QByteArray& line) {
    TExportFigures f;
    // sscanf returns how many values it converted, so a short, empty or foreign line gives
    // something other than 8 and no figures.
    if (std::sscanf(line.constData(), "%lf %lf %lld %lld %ld %ld %lf %d", &f.StatementMs, &f.ExportMs,
                    &f.Rows, &f.Bytes, &f.PeakKb, &f.BaseKb, &f.MaxGapMs, &f.GapsOver50) != 8)
        return std::nullopt;
    return f;
}

int MeasureLoad(const QString& database, const QString& table, const QString& file) {
    TScriptedUiScope ui; // a box would be an error: nothing is answered
    QTemporaryDir dir;
    TSettings settings((dir.path() + "/querbit.ini").toStdString());
    TDM dm(settings);
    if (!dm.ConnectMainSession("Bench", "", "", "Provider=SQLite;Data Source=" + database))
        return 1;
    TLoadFigures f;
    try {
        QTreeWidget tree;
        OpenTableData(dm, AddTableNode(&tree, table), "");
        if (!dm.clData.Active()) {
            std::fprintf(stderr, "the table %s did not open\n", table.toLocal8Bit().constData());
            return 1;
        }
        f.BaseKb = CurrentRssKb();
        QElapsedTimer timer;
        timer.start();
        LoadFileIntoTable(dm.clData, file.toStdString(), false, "CP866");
        f.LoadMs = timer.nsecsElapsed() / 1e6;
        // Read between the load and the apply, while the loaded rows are still pending changes;
        // Stored is counted afterwards with a query of its own, so the two can be compared.
        f.Pending = dm.clData.ChangeCount();
        timer.restart();
        dm.clData.ApplyUpdates();
        f.ApplyMs = timer.nsecsElapsed() / 1e6;
        // One peak covers both the load and the apply, since it is read after both.
        f.PeakKb = PeakRssKb();

        TQuery count(&dm.MainSession);
        count.SQL().SetText("select count(*) from " + table.toStdString());
        count.Open();
        f.Stored = std::stoll(count.Fields(0).AsString());
        count.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        return 1;
    }
    // A box makes the run fail even when the rows were stored, and no figures are printed.
    if (ReportUiFailures(ui.Get()))
        return 1;
    std::printf("%.3f %.3f %lld %lld %ld %ld\n", f.LoadMs, f.ApplyMs, f.Pending, f.Stored, f.PeakKb,
                f.BaseKb);
    return 0;
}

std::optional<TLoadFigures> ParseLoadFigures(const QByteArray& line) {
    TLoadFigures f;
    if (std::sscanf(line.constData(), "%lf %lf %lld %lld %ld %ld", &f.LoadMs, &f.ApplyMs, &f.Pending,
                    &f.Stored, &f.PeakKb, &f.BaseKb) != 6)
        return std::nullopt;
    return f;
}
