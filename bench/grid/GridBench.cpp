// Opening a table on a grid must cost the same whatever the table's size: the
// cached dataset reads one packet of 30 rows and the model asks for more only
// as the view scrolls. This program makes two SQLite tables, of 10,000 and of
// 1,000,000 rows, in a temporary folder, then for each one starts itself again
// (so every run has its own peak memory) to time `select * from t` from the
// connection's open to the first rows painted in an off-screen TDBGrid (the
// QTableView of the Data page, 1280x800, which fetches as many packets as its
// viewport needs), and prints the figures side by side.
//
// Then the other end: Last on 1,000,000 rows of a table shaped as the demo's
// `measurements` (integers, a date and a datetime, a double with NULLs, short
// texts, a boolean). A child process opens it on a grid, reads every row with
// the fetch-all job (batches between turns of the event loop) and prints the
// time that took and the memory the cached rows hold afterwards, beside the
// time the `sqlite3` command-line program takes to read the same rows.
//
//   querbit_grid_bench [runs]              generate, measure `runs` times (default 3)
//   querbit_grid_bench --measure FILE      one measurement, one line of figures
//   querbit_grid_bench --fetch-all FILE    one fetch-all measurement, one line
#include "BenchSupport.h"
#include "data/access/ClientDataSet.h"
#include "data/access/Connection.h"
#include "data/access/FetchAllRun.h"
#include "data/access/Query.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/dataset/DataSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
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

// The demo's measurements, 1,000,000 rows.
double GenerateMeasurements(const QString& path) {
    return GenerateSqliteTables(
        path,
        "id INTEGER PRIMARY KEY, sensor_id SMALLINT NOT NULL, taken_at DATETIME NOT NULL, taken_on DATE NOT "
        "NULL, value DOUBLE, quality CHAR(1), counter BIGINT NOT NULL, label VARCHAR(10), ok BOOLEAN NOT "
        "NULL",
        "select n, 1 + n % 50, datetime(1672531200 + n * 30, 'unixepoch'), date(1672531200 + n * 30, "
        "'unixepoch'), CASE WHEN n % 97 = 0 THEN NULL ELSE round(((n * 7919) % 4000) / 100.0 - 10.0 + (n % "
        "50) "
        "* 0.1, 3) END, CASE WHEN n % 101 = 0 THEN NULL ELSE substr('ABCD', 1 + (n * 31) % 4, 1) END, "
        "n * 4294967 + 17, CASE WHEN n % 13 = 0 THEN NULL ELSE 'S' || (1 + n % 50) || '-' || (n % 1000) END, "
        "CASE WHEN n % 7 = 0 THEN 0 ELSE 1 END from c",
        {{"measurements", 1000000}});
}

// Child mode: Last on every row; prints "ms addedKb rowBytes rows timerTicks".
int MeasureFetchAll(const QString& path) {
    TConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=" + path.toStdString());
    connection.Open("", "");
    TQuery query(&connection);
    query.SQL().SetText("select * from measurements");
    TClientDataSet data(&query);
    TDataSource source(&data);
    TDBGrid view;
    view.resize(1280, 800);
    view.SetDataSource(&source);
    data.Open();
    view.show();
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    const long baseKb = CurrentRssKb();
    // A zero timer stands for the window's own work: it must keep firing.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    QElapsedTimer timer;
    timer.start();
    TFetchAllRun run(data);
    QObject::connect(&run, &TFetchAllRun::Progress, [&] { view.DataModel()->ShowHeldRows(); });
    bool done = false;
    QObject::connect(&run, &TFetchAllRun::Finished, [&] {
        done = true;
        data.Last();
    });
    run.Start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    view.grab();
    const qint64 ms = timer.elapsed();
    tick.stop();
    if (run.Error())
        std::rethrow_exception(run.Error());
    std::printf("%lld %ld %zu %d %d\n", static_cast<long long>(ms), CurrentRssKb() - baseKb, data.RowBytes(),
                data.RecordCount(), ticks);
    return 0;
}

// The sqlite3 program reading the same rows into nothing; -1 when it is absent.
double SqliteShellMs(const QString& path) {
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    shell.start("sqlite3", {path, "select * from measurements"});
    if (!shell.waitForStarted() || !shell.waitForFinished(600000) || shell.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.elapsed());
}

// Starts this program again in a child mode (its own peak memory) and gives
// its standard output; false, with its error output shown, when it failed.
bool RunSelf(const QStringList& arguments, QByteArray& out) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "measurement failed: %s\n", child.readAllStandardError().constData());
        return false;
    }
    out = child.readAllStandardOutput();
    return true;
}

struct TFetchFigures {
    std::vector<double> Ms;
    std::vector<double> ShellMs;
    long AddedKb = 0;
    std::size_t RowBytes = 0;
    int Rows = 0;
    int Ticks = 0;
};

bool RunFetchChild(const QString& path, TFetchFigures& figures) {
    QByteArray out;
    if (!RunSelf({"--fetch-all", path}, out))
        return false;
    long long ms = 0;
    long added = 0;
    std::size_t bytes = 0;
    int rows = 0;
    int ticks = 0;
    if (std::sscanf(out.constData(), "%lld %ld %zu %d %d", &ms, &added, &bytes, &rows, &ticks) != 5)
        return false;
    figures.Ms.push_back(static_cast<double>(ms));
    figures.AddedKb = std::max(figures.AddedKb, added);
    figures.RowBytes = bytes;
    figures.Rows = rows;
    figures.Ticks = ticks;
    figures.ShellMs.push_back(SqliteShellMs(path));
    return true;
}

struct TFigures {
    std::vector<double> Ms;
    long PeakKb = 0;
    long BaseKb = 0;
    int RowsShown = 0;
    int RowsRead = 0;
};

bool RunChild(const QString& path, TFigures& figures) {
    QByteArray out;
    if (!RunSelf({"--measure", path}, out))
        return false;
    long long ms = 0;
    long peak = 0;
    long base = 0;
    int shown = 0;
    int read = 0;
    if (std::sscanf(out.constData(), "%lld %ld %ld %d %d", &ms, &peak, &base, &shown, &read) != 5)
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
        if (argc == 3 && std::string(argv[1]) == "--fetch-all")
            return MeasureFetchAll(QString::fromLocal8Bit(argv[2]));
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

        const QString measurements = dir.filePath(QStringLiteral("measurements.db"));
        std::printf("\ngenerating measurements, 1,000,000 rows ... ");
        std::fflush(stdout);
        const double seconds = GenerateMeasurements(measurements);
        std::printf("%.1f s, file %.1f MB\n", seconds, QFileInfo(measurements).size() / (1024.0 * 1024.0));
        TFetchFigures fetch;
        for (int r = 0; r < runs; ++r)
            if (!RunFetchChild(measurements, fetch))
                return 1;
        std::printf("\nLast on `select * from measurements` (median of %d runs, each in its own process)\n",
                    runs);
        std::printf("%-44s %12.0f\n", "fetch-all to the last row shown, ms", Median(fetch.Ms));
        std::printf("%-44s %12.0f\n", "sqlite3 reading the same rows, ms", Median(fetch.ShellMs));
        std::printf("%-44s %12d\n", "rows held", fetch.Rows);
        std::printf("%-44s %12.1f\n", "memory added by the rows (RSS), MB", fetch.AddedKb / 1024.0);
        std::printf("%-44s %12.1f\n", "cached rows as the dataset counts them, MB",
                    static_cast<double>(fetch.RowBytes) / (1024.0 * 1024.0));
        std::printf("%-44s %12d\n", "zero-timer turns of the event loop meanwhile", fetch.Ticks);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
