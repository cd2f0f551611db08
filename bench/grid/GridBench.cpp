// Opening a table on a grid must cost the same whatever the table's size: the
// cached dataset reads one packet of 30 rows and the model asks for more only
// as the view scrolls. This program makes two SQLite tables, of 10,000 and of
// 1,000,000 rows, in a temporary folder, then for each one starts itself again
// (so every run has its own peak memory) to time `select * from t` from the
// connection's open to the first rows painted in an off-screen TDBGrid (the
// QTableView of the Data page, 1280x800, which fetches as many packets as its
// viewport needs), and prints the figures side by side.
//
//   querbit_grid_bench [runs]           generate, measure `runs` times (default 3)
//   querbit_grid_bench --measure FILE   one measurement, one line of figures
#include "BenchSupport.h"
#include "data/access/ClientDataSet.h"
#include "data/access/Connection.h"
#include "data/access/Query.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/dataset/DataSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

double Generate(const QString& path, int rows) {
    return GenerateSqliteTables(
        path, "id integer primary key, name varchar(40), amount double, created date",
        "select n, 'customer ' || n, n * 1.25, date(julianday('2020-01-01') + n % 3650) from c",
        {{"t", rows}});
}

// Child mode: one measurement; prints "ms peakKb baseKb rowsShown rowsRead".
int Measure(const QString& path) {
    const long baseKb = CurrentRssKb();
    QElapsedTimer timer;
    timer.start();
    TConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=" + path.toStdString());
    connection.Open("", "");
    TQuery query(&connection);
    query.SQL().SetText("select * from t");
    TClientDataSet data(&query);
    TDataSource source(&data);
    TDBGrid view; // the QTableView of the Data page, over its own TDataSetModel
    view.resize(1280, 800);
    view.SetDataSource(&source);
    data.Open();
    view.show();
    // The view asks for more rows from a zero timer until its viewport is full:
    // let it, then paint the visible cells (which reads them).
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    view.grab();
    const qint64 ms = timer.elapsed();
    std::printf("%lld %ld %ld %d %d\n", static_cast<long long>(ms), PeakRssKb(), baseKb,
                view.DataModel()->rowCount(), query.DriverRowCount());
    return 0;
}

struct TFigures {
    std::vector<double> Ms;
    long PeakKb = 0;
    long BaseKb = 0;
    int RowsShown = 0;
    int RowsRead = 0;
};

bool RunChild(const QString& path, TFigures& figures) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--measure", path});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "measurement failed: %s\n", child.readAllStandardError().constData());
        return false;
    }
    long long ms = 0;
    long peak = 0;
    long base = 0;
    int shown = 0;
    int read = 0;
    if (std::sscanf(child.readAllStandardOutput().constData(), "%lld %ld %ld %d %d", &ms, &peak, &base,
                    &shown, &read) != 5)
        return false;
    figures.Ms.push_back(static_cast<double>(ms));
    figures.PeakKb = std::max(figures.PeakKb, peak);
    figures.BaseKb = base;
    figures.RowsShown = shown;
    figures.RowsRead = read;
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        if (argc == 3 && std::string(argv[1]) == "--measure")
            return Measure(QString::fromLocal8Bit(argv[2]));
        const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 3;

        QTemporaryDir dir;
        if (!dir.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        const int sizes[] = {10000, 1000000};
        TFigures figures[2];
        for (int i = 0; i < 2; ++i) {
            const QString path = dir.filePath(QStringLiteral("t%1.db").arg(sizes[i]));
            std::printf("generating %d rows ... ", sizes[i]);
            std::fflush(stdout);
            const double seconds = Generate(path, sizes[i]);
            std::printf("%.1f s, file %.1f MB\n", seconds, QFileInfo(path).size() / (1024.0 * 1024.0));
            for (int r = 0; r < runs; ++r)
                if (!RunChild(path, figures[i]))
                    return 1;
        }
        std::printf(
            "\nopen `select * from t` to first rows shown (median of %d runs, each in its own process)\n",
            runs);
        std::printf("%-28s %14s %14s\n", "", "10,000 rows", "1,000,000 rows");
        std::printf("%-28s %14.0f %14.0f\n", "time to first rows, ms", Median(figures[0].Ms),
                    Median(figures[1].Ms));
        std::printf("%-28s %14ld %14ld\n", "peak RSS, KB", figures[0].PeakKb, figures[1].PeakKb);
        std::printf("%-28s %14ld %14ld\n", "  of it before opening, KB", figures[0].BaseKb,
                    figures[1].BaseKb);
        std::printf("%-28s %14d %14d\n", "rows in the model", figures[0].RowsShown, figures[1].RowsShown);
        std::printf("%-28s %14d %14d\n", "rows read from the driver", figures[0].RowsRead,
                    figures[1].RowsRead);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
