// Opening a table on the main window's Data page must not read the table
// whole: the time and the memory to the first rows shown should be about the
// same for 10,000 and for 1,000,000 rows. This program makes an SQLite file
// with two such tables in a temporary folder, then for each table starts
// itself again (each run has its own peak memory), logs in a main window on
// that file, selects the table in the tree and brings the Data page to the
// front, and prints the time from the page change to the first rows painted,
// the memory it took and the rows read from the database.
//
//   querbit_data_page_bench [runs]              generate, measure `runs` times (default 3)
//   querbit_data_page_bench --measure FILE TABLE  one measurement, one line of figures
#include "BenchSupport.h"
#include "app/DataPage.h"
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/access/Query.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Generate(const QString& path) {
    GenerateSqliteTables(path, "id integer primary key, name varchar(40), amount double, note text",
                         "select n, 'customer ' || n, n * 1.25, 'a longer note for row ' || n from c",
                         {{"rows_10k", 10000}, {"rows_1m", 1000000}});
}

// Child: prints "ms kb peakKb rowsRead".
int Measure(const QString& path, const QString& table) {
    QTemporaryDir dir;
    TSettings settings((dir.path() + "/querbit.ini").toStdString());
    TDM dm(settings);
    if (!dm.ConnectMainSession("Bench", "", "", "Provider=SQLite;Data Source=" + path))
        return 1;
    TfMain window(dm, settings);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    window.LoadTableTreeIfWanted();
    for (int i = 0; i < window.TreeView()->topLevelItemCount(); ++i)
        if (window.TreeView()->topLevelItem(i)->text(0) == table)
            window.TreeView()->setCurrentItem(window.TreeView()->topLevelItem(i));
    QApplication::processEvents();
    const long baseKb = CurrentRssKb();
    QElapsedTimer timer;
    timer.start();
    window.PageControl()->setCurrentIndex(TfMain::DataPageIndex);
    TDBGrid* grid = window.PageData()->GridData();
    grid->viewport()->repaint();
    QApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    const int shown = grid->DataModel()->rowCount();
    PrintTableFigures({ms, CurrentRssKb() - baseKb, PeakRssKb(), dm.clData.FetchedCount(), shown});
    return shown > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return RunTableBench(
        argc, argv, {"10,000 and 1,000,000 rows", {"rows_10k", "rows_1m"}, "first rows", Generate, Measure});
}
