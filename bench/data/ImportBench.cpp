// "Import file as new table" against the sqlite3 shell on the same file: the
// demo's 1,000,000-row measurements table written as CSV by sqlite3, then
// imported into a new table of a new SQLite database, by
//   sqlite3 new.db ".import --csv FILE measurements"   (every column stored as text)
//   Querbit's import                                   (the whole file read once to type the
//                                                       columns, then the typed table made and filled)
// Each is run several times and the fastest run counts. The goal: ours at
// most 1.5 times sqlite3's time.
//
//   querbit_import_bench [--runs N] [DATABASE]   (default: demo.db beside the executable)
#include "data/ImportFile.h"
#include "data/NewDatabase.h"
#include "data/access/Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

double RunSqlite3(const QStringList& args, const QString& output = QString()) {
    QProcess p;
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    p.start("sqlite3", args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    QString source = QDir(QCoreApplication::applicationDirPath()).filePath("demo.db");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else
            source = args[i];
    }
    QTemporaryDir work;
    if (!QFileInfo::exists(source) || !work.isValid()) {
        std::fprintf(stderr, "needs %s and a temporary folder\n", source.toLocal8Bit().constData());
        return 1;
    }
    const QString csv = work.filePath("measurements.csv");
    if (RunSqlite3({"-csv", "-header", source, "select * from measurements"}, csv) < 0)
        return 1;
    std::printf("source: %s, measurements as CSV: %.1f MB\n", source.toLocal8Bit().constData(),
                QFileInfo(csv).size() / (1024.0 * 1024.0));

    double theirs = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r) {
        const QString target = work.filePath("sqlite3.db");
        QFile::remove(target);
        const double seconds = RunSqlite3({target, ".import --csv " + csv + " measurements"});
        if (seconds < 0)
            return 1;
        theirs = std::min(theirs, seconds);
    }

    double ours = std::numeric_limits<double>::max();
    std::int64_t rows = 0;
    for (int r = 0; r < runs; ++r) {
        const std::string target = work.filePath("querbit.db").toStdString();
        QFile::remove(QString::fromStdString(target));
        CreateEmptySqliteDatabase(target);
        TConnection connection;
        connection.SetConnectionString(SqliteConnectionString(target));
        connection.Open("", "");
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> count{0};
        QElapsedTimer timer;
        timer.start();
        TImportPlan plan = ReadImportPlan(csv.toStdString(), {}, TDriverKind::SQLite, stop, count);
        plan.TableName = "measurements";
        rows = ImportIntoNewTable(connection, plan, stop, count);
        ours = std::min(ours, timer.elapsed() / 1000.0);
        if (r == 0) {
            std::printf("column types:");
            for (const TImportColumn& column : plan.Columns)
                std::printf(" %s %s;", column.Name.c_str(), column.TypeName.c_str());
            std::printf("\n");
        }
    }
    std::printf("%lld rows, fastest of %d runs\n", static_cast<long long>(rows), runs);
    std::printf("%-46s %8.3f s %12.0f rows/s\n", "sqlite3 .import --csv (text columns)", theirs,
                rows / theirs);
    std::printf("%-46s %8.3f s %12.0f rows/s\n", "Querbit import (typed columns)", ours, rows / ours);
    const double ratio = ours / theirs;
    std::printf("Querbit's time / sqlite3's: %.2fx (goal at most 1.5x: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "not met");
    return 0;
}
