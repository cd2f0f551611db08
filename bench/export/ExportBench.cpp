// The export and load benchmark. A query tab must write a large result to a
// file faster than the usual command-line tools while its window stays
// answering, in memory that does not grow with the row count, and "Load from
// file" must take rows in at a useful fraction of sqlite3's own import. One
// run measures, on the 1,000,000-row table `measurements` of the demo
// database beside the executable (made from demo.sql by the build; when it
// is missing the same table is generated into a temporary file):
//
//   1. `select * from measurements` run in a query tab (F9) and exported by
//      "Export to file..." on the tab's worker to .sql, .txt, .csv and .dbf:
//      seconds, rows/s, file size, peak memory, and the longest time the
//      event loop went without a turn (a 5 ms timer; goal: no gap over 50 ms).
//   2. The peers on the same table: the sqlite3 shell's `.mode insert` and
//      `.mode csv` with `.headers on` to a file, and GDAL's
//      `ogr2ogr -f "ESRI Shapefile"` (which writes a dBase file). Ratios of
//      throughput: our .sql and .csv against sqlite3 (goal 1.5x), our .dbf
//      against ogr2ogr (goal 10x).
//   3. The same four exports of a 10,000-row copy of the table, beside the
//      1,000,000-row peak memory: it should be flat in the row count.
//   4. 100,000 rows written by our own text (and CSV) export loaded with
//      LoadFileIntoTable into an empty copy of the table opened as the Data
//      page opens it, then ApplyUpdates; beside `sqlite3 .import --csv` of
//      the same CSV rows into an empty copy (goal 0.5x its throughput).
//
// Every measurement of ours runs in a child process of its own (this program
// started again with --export or --load), so each peak memory is its own. A
// benchmark, not a test: it prints figures and "met"/"not met" and fails only
// when a measurement could not be made. It needs sqlite3 on the PATH (the
// build does too) and uses ogr2ogr when it is there (Debian's gdal-bin). One
// run takes about 40 s; --runs 3 about two minutes.
//
//   querbit_export_bench [--runs N] [DATABASE] the whole run (default: demo.db beside the executable);
//                                              --runs N keeps the fastest of N runs of each 1,000,000-row
//                                              export, peer and load (default 1)
//   querbit_export_bench --export DB SQL FILE  one export, one line of figures
//   querbit_export_bench --load DB TABLE FILE  one load, one line of figures
//
// The figures vary with what else the machine runs: compare runs made on the
// same quiet machine, and prefer --runs 3 for the ratios. Build it in Release, e.g.
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERBIT_BUILD_BENCH=ON
//   cmake --build build-rel --target querbit_export_bench && build-rel/bin/querbit_export_bench
#include "BenchSupport.h"
#include "ExportBenchRuns.h"
#include "LoadBench.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int MillionRows = 1000000;
constexpr int SmallRows = 10000;
constexpr int LoadRows = 100000;
const char* const Formats[] = {"sql", "txt", "csv", "dbf"};

// The demo table's columns and rows (as demo.sql makes them), for a machine
// without demo.db.
const char* const MeasurementColumns =
    "id INTEGER PRIMARY KEY, sensor_id SMALLINT NOT NULL, taken_at DATETIME NOT NULL, taken_on DATE NOT "
    "NULL, "
    "value DOUBLE, quality CHAR(1), counter BIGINT NOT NULL, label VARCHAR(10), ok BOOLEAN NOT NULL";
const char* const MeasurementRows =
    "select n, 1 + n % 50, datetime(1672531200 + n * 30, 'unixepoch'), date(1672531200 + n * 30, "
    "'unixepoch'), "
    "case when n % 97 = 0 then null else round(((n * 7919) % 4000) / 100.0 - 10.0 + (n % 50) * 0.1, 3) end, "
    "case when n % 101 = 0 then null else substr('ABCD', 1 + (n * 31) % 4, 1) end, n * 4294967 + 17, "
    "case when n % 13 = 0 then null else 'S' || (1 + n % 50) || '-' || (n % 1000) end, "
    "case when n % 7 = 0 then 0 else 1 end from c";

double Mb(long long bytes) {
    return bytes / (1024.0 * 1024.0);
}

// How a table says that it shows the best of several runs.
std::string RunsNote(int runs) {
    return runs > 1 ? ", fastest of " + std::to_string(runs) + " runs" : "";
}

const char* Verdict(double ratio, double goal) {
    return ratio >= goal ? "met" : "not met";
}

// Runs a program to its end with its output thrown away: wall seconds, and
// its own peak memory from wait4 (which QProcess does not give).
struct TProgramRun {
    bool Ok = false;
    double Seconds = 0;
    long PeakKb = 0;
};
TProgramRun RunProgramOnce(const QStringList& args) {
    std::vector<std::string> strings;
    for (const QString& arg : args)
        strings.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    TProgramRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.Seconds = timer.nsecsElapsed() / 1e9;
            run.PeakKb = usage.ru_maxrss;
            run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// `runs` runs, each after `before` (which clears what the last one left):
// the fastest time and the highest peak.
TProgramRun RunProgram(const QStringList& args, int runs, const std::function<void()>& before = {}) {
    TProgramRun best;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        const TProgramRun run = RunProgramOnce(args);
        if (!run.Ok)
            return run;
        best.Seconds = best.Ok ? std::min(best.Seconds, run.Seconds) : run.Seconds;
        best.PeakKb = std::max(best.PeakKb, run.PeakKb);
        best.Ok = true;
    }
    return best;
}

// sqlite3 on `database` with the statements as arguments; its output, or
// nothing when it failed.
std::optional<QByteArray> Sqlite3(const QString& database, const QStringList& commands) {
    QProcess p;
    p.start("sqlite3", QStringList{database} + commands);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 %s failed: %s\n", database.toLocal8Bit().constData(),
                     p.readAllStandardError().constData());
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

QString SqlText(const QString& text) {
    return "'" + QString(text).replace("'", "''") + "'";
}

// Starts this program again for one measurement; its line of figures.
std::optional<QByteArray> RunChild(const QStringList& args) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(-1);
    const QByteArray out = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || out.isEmpty()) {
        std::fprintf(stderr, "measurement %s failed: %s\n", args.join(' ').toLocal8Bit().constData(),
                     child.readAllStandardError().constData());
        return std::nullopt;
    }
    return out;
}

std::optional<TExportFigures> ExportInChild(const QString& database, const QString& sql,
                                            const QString& file) {
    const std::optional<QByteArray> out = RunChild({"--export", database, sql, file});
    return out ? ParseExportFigures(*out) : std::nullopt;
}

// `runs` exports to a new file each: the fastest time, the highest peak and
// the longest gap of them all.
std::optional<TExportFigures> ExportInChildren(const QString& database, const QString& sql,
                                               const QString& file, int runs) {
    std::optional<TExportFigures> best;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(file);
        const std::optional<TExportFigures> f = ExportInChild(database, sql, file);
        if (!f)
            return std::nullopt;
        if (!best) {
            best = f;
            continue;
        }
        if (f->StatementMs + f->ExportMs < best->StatementMs + best->ExportMs) {
            best->StatementMs = f->StatementMs;
            best->ExportMs = f->ExportMs;
        }
        best->PeakKb = std::max(best->PeakKb, f->PeakKb);
        best->BaseKb = std::max(best->BaseKb, f->BaseKb);
        best->MaxGapMs = std::max(best->MaxGapMs, f->MaxGapMs);
        best->GapsOver50 += f->GapsOver50;
    }
    return best;
}

// `runs` loads, each into a fresh copy of the empty table: the fastest load
// and apply, the highest peak.
std::optional<TLoadFigures> LoadInChildren(const QString& emptyDatabase, const QString& target,
                                           const QString& table, const QString& file, int runs) {
    std::optional<TLoadFigures> best;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(target);
        if (!QFile::copy(emptyDatabase, target))
            return std::nullopt;
        const std::optional<QByteArray> out = RunChild({"--load", target, table, file});
        const std::optional<TLoadFigures> f = out ? ParseLoadFigures(*out) : std::nullopt;
        if (!f)
            return std::nullopt;
        if (!best) {
            best = f;
            continue;
        }
        if (f->LoadMs + f->ApplyMs < best->LoadMs + best->ApplyMs) {
            best->LoadMs = f->LoadMs;
            best->ApplyMs = f->ApplyMs;
        }
        best->PeakKb = std::max(best->PeakKb, f->PeakKb);
        best->Pending = std::min(best->Pending, f->Pending);
        best->Stored = std::min(best->Stored, f->Stored);
    }
    return best;
}

class TExportBench {
public:
    TExportBench(const QString& source, int runs) : m_source(source), m_runs(runs) {}

    int Run() {
        if (!m_work.isValid() || QStandardPaths::findExecutable("sqlite3").isEmpty()) {
            std::fprintf(stderr, "needs a temporary folder and sqlite3 on the PATH\n");
            return 1;
        }
        if (!Prepare())
            return 1;
        const std::optional<std::vector<TExportFigures>> million =
            Exports(m_source, "1,000,000", MillionRows, m_runs);
        if (!million)
            return 1;
        if (!Peers(*million))
            return 1;
        const std::optional<std::vector<TExportFigures>> small = Exports(m_small, "10,000", SmallRows, 1);
        if (!small)
            return 1;
        MemoryFlat(*small, *million);
        if (!Load())
            return 1;
        return 0;
    }

private:
    QString WorkFile(const QString& name) const { return m_work.filePath(name); }

    // The source table (demo.db or a generated one), its 10,000-row copy and
    // an empty copy for the loads, all with the source's own CREATE statement.
    bool Prepare() {
        if (m_source.isEmpty() || !QFileInfo::exists(m_source)) {
            m_source = WorkFile("measurements.db");
            std::printf("demo.db not found: generating %d rows into %s ...\n", MillionRows,
                        m_source.toLocal8Bit().constData());
            GenerateSqliteTables(m_source, MeasurementColumns, MeasurementRows,
                                 {{"measurements", MillionRows}});
        }
        const std::optional<QByteArray> create = Sqlite3(
            m_source, {"select sql from sqlite_master where type = 'table' and name = 'measurements'"});
        const std::optional<QByteArray> count = Sqlite3(m_source, {"select count(*) from measurements"});
        if (!create || create->trimmed().isEmpty() || !count)
            return false;
        m_rows = count->trimmed().toLongLong();
        std::printf("source: %s, table measurements, %lld rows\n", m_source.toLocal8Bit().constData(),
                    m_rows);
        if (m_rows != MillionRows)
            std::printf("(the figures below are for %lld rows, not 1,000,000)\n", m_rows);
        m_create = QString::fromUtf8(create->trimmed());

        m_small = WorkFile("small.db");
        m_empty = WorkFile("empty.db");
        return Sqlite3(m_small,
                       {m_create + ";", "attach " + SqlText(m_source) + " as src;",
                        QString("insert into measurements select * from src.measurements order by id "
                                "limit %1;")
                            .arg(SmallRows)}) &&
               Sqlite3(m_empty, {m_create + ";"});
    }

    // The four exports of `select * from measurements` in `database`.
    std::optional<std::vector<TExportFigures>> Exports(const QString& database, const char* title,
                                                       long long rows, int runs) {
        std::printf("\nExport of select * from measurements (%s rows) from a query tab, one child process "
                    "each%s\n",
                    title, RunsNote(runs).c_str());
        std::printf("%-6s %8s %9s %9s %11s %9s %9s %10s %10s\n", "format", "F9 ms", "export s", "total s",
                    "rows/s", "file MB", "peak MB", "max gap ms", "gaps>50ms");
        std::vector<TExportFigures> all;
        for (const char* format : Formats) {
            const QString file = WorkFile(QString("measurements.") + format);
            const std::optional<TExportFigures> f =
                ExportInChildren(database, "select * from measurements", file, runs);
            QFile::remove(file);
            if (!f)
                return std::nullopt;
            const double seconds = (f->StatementMs + f->ExportMs) / 1000.0;
            std::printf(".%-5s %8.1f %9.3f %9.3f %11.0f %9.1f %9.1f %10.1f %10d%s\n", format, f->StatementMs,
                        f->ExportMs / 1000.0, seconds, f->Rows / seconds, Mb(f->Bytes), f->PeakKb / 1024.0,
                        f->MaxGapMs, f->GapsOver50, f->Rows == rows ? "" : "  (rows in file differ!)");
            all.push_back(*f);
        }
        int over = 0;
        for (const TExportFigures& f : all)
            over += f.GapsOver50;
        std::printf("event loop: longest gap per export above; goal no gap over 50 ms: %s\n",
                    over == 0 ? "met" : "not met");
        return all;
    }

    // The command-line peers on the same table, and the ratios.
    bool Peers(const std::vector<TExportFigures>& ours) {
        std::printf("\nPeers on the same table (wall time of the whole program)%s\n",
                    RunsNote(m_runs).c_str());
        std::printf("%-44s %9s %11s %9s %9s\n", "peer", "s", "rows/s", "file MB", "peak MB");
        auto print = [&](const char* name, const TProgramRun& run, const QString& file) {
            if (!run.Ok) {
                std::printf("%-44s failed\n", name);
                return;
            }
            std::printf("%-44s %9.3f %11.0f %9.1f %9.1f\n", name, run.Seconds, m_rows / run.Seconds,
                        Mb(QFileInfo(file).size()), run.PeakKb / 1024.0);
        };
        const QString insertFile = WorkFile("sqlite3_insert.sql");
        const TProgramRun insert = RunProgram({"sqlite3", m_source, ".mode insert measurements",
                                               ".output " + insertFile, "select * from measurements;"},
                                              m_runs);
        print("sqlite3 .mode insert", insert, insertFile);
        QFile::remove(insertFile);
        const QString csvFile = WorkFile("sqlite3.csv");
        const TProgramRun csv = RunProgram({"sqlite3", m_source, ".mode csv", ".headers on",
                                            ".output " + csvFile, "select * from measurements;"},
                                           m_runs);
        print("sqlite3 .mode csv, .headers on", csv, csvFile);
        QFile::remove(csvFile);
        TProgramRun ogr;
        const QString shapeDir = WorkFile("shape");
        if (QStandardPaths::findExecutable("ogr2ogr").isEmpty()) {
            std::printf("%-44s not installed (Debian package gdal-bin)\n", "ogr2ogr");
        } else {
            ogr = RunProgram({"ogr2ogr", "-f", "ESRI Shapefile", shapeDir, m_source, "measurements"}, m_runs,
                             [&] { QDir(shapeDir).removeRecursively(); });
            print("ogr2ogr -f \"ESRI Shapefile\" (measurements.dbf)", ogr, shapeDir + "/measurements.dbf");
            QDir(shapeDir).removeRecursively();
        }

        auto seconds = [](const TExportFigures& f) { return (f.StatementMs + f.ExportMs) / 1000.0; };
        std::printf("\nThroughput ratios (ours: F9 + export; peers: the whole program)\n");
        auto ratio = [&](const char* what, const TProgramRun& peer, const TExportFigures& mine, double goal) {
            if (!peer.Ok) {
                std::printf("%-40s no peer figure\n", what);
                return;
            }
            const double r = peer.Seconds / seconds(mine);
            std::printf("%-40s %6.2fx  (goal >= %.1fx: %s)\n", what, r, goal, Verdict(r, goal));
        };
        ratio(".sql vs sqlite3 .mode insert", insert, ours[0], 1.5);
        ratio(".csv vs sqlite3 .mode csv", csv, ours[2], 1.5);
        ratio(".dbf vs ogr2ogr", ogr, ours[3], 10.0);
        return true;
    }

    void MemoryFlat(const std::vector<TExportFigures>& small, const std::vector<TExportFigures>& million) {
        std::printf(
            "\nPeak memory of the export against the row count (peak of the child process; added: peak "
            "less the memory just before the export)\n");
        std::printf("%-6s %16s %18s %16s %18s %8s\n", "format", "peak MB 10,000", "peak MB 1,000,000",
                    "added MB 10,000", "added MB 1,000,000", "growth");
        for (std::size_t i = 0; i < small.size(); ++i) {
            const double addedSmall = (small[i].PeakKb - small[i].BaseKb) / 1024.0;
            const double addedMillion = (million[i].PeakKb - million[i].BaseKb) / 1024.0;
            std::printf(".%-5s %16.1f %18.1f %16.1f %18.1f %7.1f%%\n", Formats[i], small[i].PeakKb / 1024.0,
                        million[i].PeakKb / 1024.0, addedSmall, addedMillion,
                        100.0 * (million[i].PeakKb - small[i].PeakKb) / small[i].PeakKb);
        }
    }

    // The load of 100,000 rows, text and CSV, beside sqlite3 .import.
    bool Load() {
        const QString sql = QString("select * from measurements where id <= %1 order by id").arg(LoadRows);
        const QString text = WorkFile("load.txt");
        const QString csv = WorkFile("load.csv");
        if (!ExportInChild(m_source, sql, text) || !ExportInChild(m_source, sql, csv))
            return false;
        std::printf(
            "\nLoad of %d rows into an empty copy of measurements (files written by our own export)%s\n",
            LoadRows, RunsNote(m_runs).c_str());
        std::printf("%-40s %8s %8s %9s %11s %9s %9s\n", "", "load s", "apply s", "total s", "rows/s",
                    "peak MB", "rows");
        const QString target = WorkFile("target.db");
        std::vector<double> ours;
        for (const QString& file : {text, csv}) {
            const std::optional<TLoadFigures> f =
                LoadInChildren(m_empty, target, "measurements", file, m_runs);
            if (!f)
                return false;
            const double seconds = (f->LoadMs + f->ApplyMs) / 1000.0;
            const QString name = "LoadFileIntoTable + ApplyUpdates ." + QFileInfo(file).suffix();
            std::printf("%-40s %8.3f %8.3f %9.3f %11.0f %9.1f %9lld%s\n", name.toLocal8Bit().constData(),
                        f->LoadMs / 1000.0, f->ApplyMs / 1000.0, seconds, f->Stored / seconds,
                        f->PeakKb / 1024.0, f->Stored,
                        f->Stored == LoadRows && f->Pending == LoadRows ? "" : "  (rows differ!)");
            ours.push_back(seconds);
        }
        // The CSV has a header line: sqlite3 reads it as a row of an existing
        // table unless told to skip it.
        const TProgramRun import =
            RunProgram({"sqlite3", target, ".import --csv --skip 1 " + csv + " measurements"}, m_runs, [&] {
                QFile::remove(target);
                QFile::copy(m_empty, target);
            });
        const std::optional<QByteArray> stored = Sqlite3(target, {"select count(*) from measurements"});
        if (!import.Ok || !stored) {
            std::printf("sqlite3 .import failed\n");
            return true;
        }
        const long long storedRows = stored->trimmed().toLongLong();
        std::printf("%-40s %8s %8s %9.3f %11.0f %9.1f %9lld\n", "sqlite3 .import --csv (same CSV file)", "",
                    "", import.Seconds, storedRows / import.Seconds, import.PeakKb / 1024.0, storedRows);
        std::printf("\nLoad throughput ratios against sqlite3 .import\n");
        const double rText = import.Seconds / ours[0];
        const double rCsv = import.Seconds / ours[1];
        std::printf("%-40s %6.2fx  (goal >= 0.5x: %s)\n", ".txt load vs sqlite3 .import", rText,
                    Verdict(rText, 0.5));
        std::printf("%-40s %6.2fx  (goal >= 0.5x: %s)\n", ".csv load vs sqlite3 .import", rCsv,
                    Verdict(rCsv, 0.5));
        return true;
    }

    QTemporaryDir m_work;
    QString m_source;
    QString m_small;
    QString m_empty;
    QString m_create;
    int m_runs = 1;
    long long m_rows = 0;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--export" && argc == 5)
        return MeasureExport(argv[2], QString::fromLocal8Bit(argv[3]), argv[4]);
    if (mode == "--load" && argc == 5)
        return MeasureLoad(argv[2], argv[3], argv[4]);
    if (mode.starts_with("--big-load"))
        return RunBigLoadBench(argc, argv);
    int runs = 1;
    QString source = QCoreApplication::applicationDirPath() + "/demo.db";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            source = QString::fromLocal8Bit(argv[i]);
    }
    QElapsedTimer timer;
    timer.start();
    const int code = TExportBench(source, runs).Run();
    std::printf("\nwhole benchmark: %.1f s\n", timer.elapsed() / 1000.0);
    return code;
}
