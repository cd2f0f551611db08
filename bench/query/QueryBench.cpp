// Running `select * from` a big table in a query tab must show its first rows
// without reading the table whole: the time from F9 to the first 30 rows on
// screen, and the memory that takes, should be about the same for a table of
// 100 rows and one of 1,000,000. This program makes an SQLite file with both
// tables in a temporary folder, then for each table starts itself again (each
// run has its own peak memory), opens a query frame on that file, runs the
// statement as F9 does and prints the time until the grid shows rows, the
// memory added and the rows read from the database.
//
//   querbit_query_bench [runs]                  generate, measure `runs` times (default 3)
//   querbit_query_bench --measure FILE TABLE    one measurement, one line of figures
#include "BenchSupport.h"
#include "data/DataModule.h"
#include "data/access/Query.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/settings/Settings.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

namespace {

void Generate(const QString& path) {
    GenerateSqliteTables(
        path, "id integer primary key, name varchar(40), amount double, day date",
        "select n, 'customer ' || n, n * 1.25, date('2020-01-01', '+' || (n % 2000) || ' days') from c",
        {{"rows_100", 100}, {"rows_1m", 1000000}});
}

// Child: prints "ms kb peakKb rowsFetched rowsShown".
int Measure(const QString& path, const QString& table) {
    QTemporaryDir dir;
    TSettings settings((dir.path() + "/querbit.ini").toStdString());
    TDM dm(settings);
    if (!dm.ConnectMainSession("Bench", "", "", "Provider=SQLite;Data Source=" + path))
        return 1;
    TfQuery frame(dm);
    frame.InitQueryFrame();
    frame.resize(1280, 800);
    frame.show();
    frame.Editor()->Lines().SetText("select * from " + table);
    QApplication::processEvents();
    const long baseKb = CurrentRssKb();
    QElapsedTimer timer;
    timer.start();
    frame.ExecuteQuery();
    // The statement runs on the frame's own thread; the end handler fills the grid.
    while (frame.Executing() || frame.DBGrid()->DataModel()->rowCount() == 0) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (timer.elapsed() > 120000)
            return 1;
    }
    frame.DBGrid()->viewport()->repaint();
    QApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    PrintTableFigures({ms, CurrentRssKb() - baseKb, PeakRssKb(), frame.FrameResult().FetchedCount(),
                       frame.DBGrid()->DataModel()->rowCount()});
    frame.CloseQueryFrame();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return RunTableBench(
        argc, argv, {"100 and 1,000,000 rows", {"rows_100", "rows_1m"}, "F9 to rows", Generate, Measure});
}
