// The time from a result's rows having arrived to its chart drawn: a line
// chart of 1,000,000 points of `measurements` (the demo's formula: a value per
// 30 seconds with a NULL every 97th row), X the date-time, at 1280x800 and
// 1920x1080. The rows are read first (timed apart, as "fetch"); then, with
// every row held, the chart reads them into its series ("series"), thins them
// to the plot's pixels and paints ("draw"). A benchmark, not a test: nothing
// here asserts a time.
//
//   querbit_chart_bench [runs]   default 3 runs per size
#include "BenchSupport.h"
#include "chart/ChartPlot.h"
#include "chart/DataSetRows.h"
#include "chart/ResultChart.h"
#include "data/access/ClientDataSet.h"
#include "data/access/Connection.h"
#include "data/access/Query.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

namespace {

constexpr int Rows = 1000000;

int Run(int runs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("measurements.db");
    const double made = GenerateSqliteTables(
        path, "id integer primary key, sensor_id smallint, taken_at datetime, value double",
        "select n, 1 + n % 50, datetime(1672531200 + n * 30, 'unixepoch'), case when n % 97 = 0 then null "
        "else "
        "round(((n * 7919) % 4000) / 100.0 - 10.0 + (n % 50) * 0.1, 3) end from c",
        {{"measurements", Rows}});
    std::printf("made %d rows in %.1f s\n", Rows, made);
    std::printf("%-10s %4s %10s %10s %10s %12s %8s\n", "size", "run", "fetch ms", "series ms", "draw ms",
                "arrived->ms", "points");

    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        for (int run = 1; run <= runs; ++run) {
            TConnection connection;
            connection.SetConnectionString("Provider=SQLite;Data Source=" + path.toStdString());
            connection.Open("", "");
            TQuery query(&connection);
            query.SQL().SetText("select taken_at, value from measurements");
            TClientDataSet data(&query);
            QElapsedTimer timer;
            timer.start();
            data.Open();
            while (data.FetchRows(50000) > 0) {
            }
            const double fetchMs = timer.nsecsElapsed() / 1e6;

            TDataSetChartRows rows(data);
            TResultChart chart;
            chart.resize(size);
            chart.show();
            QCoreApplication::processEvents();

            timer.restart();
            chart.SetResult(&rows);
            const double seriesMs = timer.nsecsElapsed() / 1e6; // read + thin + series (SetResult draws)
            timer.restart();
            chart.Plot()->viewport()->repaint();
            QCoreApplication::processEvents();
            const double drawMs = timer.nsecsElapsed() / 1e6;
            std::printf("%4dx%-5d %4d %10.0f %10.0f %10.0f %12.0f %8d\n", size.width(), size.height(), run,
                        fetchMs, seriesMs, drawMs, seriesMs + drawMs, chart.DrawnPoints(0));
            connection.Close();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    try {
        return Run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
