/*
 * Measures one big load in two processes. The parent creates an empty table and a generated CSV,
 * starts this program again to load the file, then parses the single line the child prints and
 * shows it as a table. Generating in the parent keeps that work out of the child's peak memory.
 * The child reads the peak once after the load and once after the apply. The exit code depends on
 * the row counts agreeing, not on the memory goal.
 */
#include "LoadBench.h"

#include "BenchSupport.h"
#include "data/DataModule.h"
#include "data/LoadRun.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "data/access/Query.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedUi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The order is shared with the header line and the row format in WriteCsv and with the nine
// constants of the select in Parent, so a changed column has to be changed in all of them.
const char* const Columns =
    "id INTEGER PRIMARY KEY, sensor_id SMALLINT NOT NULL, taken_at DATETIME NOT NULL, taken_on DATE NOT "
    "NULL, "
    "value DOUBLE, quality CHAR(1), counter BIGINT NOT NULL, label VARCHAR(10), ok BOOLEAN NOT NULL";

// VmHWM of /proc/self/status in kilobytes: the peak resident set.
long VmHwmKb() {
    // Stays 0 when the file cannot be opened or has no such line. The mark does not fall when
    // memory is released, so a reading after the apply also includes the load's peak.
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb;
}

// Writes rows like demo.sql's measurements until the file holds `bytes`;
// returns the number of rows.
long long WriteCsv(const std::string& path, long long bytes) {
    // Binary mode keeps the written \r\n as it is on any platform.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return -1;
    std::fputs("id,sensor_id,taken_at,taken_on,value,quality,counter,label,ok\r\n", out);
    // Counts the rows without the header line, and the loop stops after the row that reaches the
    // limit, so the file ends slightly larger than `bytes`.
    long long written = 0;
    long long n = 0;
    char row[256];
    while (written < bytes) {
        ++n;
        // Rows are 30 seconds apart. For n = 1 this is 1672531230, which splits into day 19358 and
        // 30 seconds of that day.
        const long long seconds = 1672531200 + n * 30;
        const long long day = seconds / 86400;
        // Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
        const long long z = day + 719468;
        const long long era = z / 146097;
        const long long doe = z - era * 146097;
        // Years are counted here from 1 March, which puts the leap day last; hence January and
        // February get one year more below. Day 19358 gives z 738826, era 5, doe 8341, yoe 22, doy
        // 306 and mp 10, thus 2023-01-01. The plain divisions suffice because z is positive for
        // these dates.
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long d = doy - (153 * mp + 2) / 5 + 1;
        const long long m = mp < 10 ? mp + 3 : mp - 9;
        const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        const long long sod = seconds % 86400;
        // Stays empty for every 97th row, which leaves an empty field between two commas. For n =
        // 1 the formula gives 39.19 - 10 + 0.1, written as 29.290.
        char value[32] = "";
        if (n % 97 != 0)
            std::snprintf(value, sizeof value, "%.3f", ((n * 7919) % 4000) / 100.0 - 10.0 + (n % 50) * 0.1);
        // The array starts zeroed, so setting its first character still leaves a terminated
        // string.
        char quality[4] = "";
        if (n % 101 != 0)
            quality[0] = "ABCD"[(n * 31) % 4];
        // The longest label has the form S50-999, seven characters, within the column's
        // VARCHAR(10).
        char label[32] = "";
        if (n % 13 != 0)
            std::snprintf(label, sizeof label, "S%lld-%lld", 1 + n % 50, n % 1000);
        // The first row reads 1,2,2023-01-01 00:00:30,2023-01-01,29.290,D,4294984,S2-1,1. The
        // counter passes the signed 32-bit range from n = 501, so it needs the BIGINT column.
        // snprintf returns the full length even if it had to cut, so `row` must stay larger than
        // the longest line, as fwrite relies on that length.
        const int length = std::snprintf(
            row, sizeof row,
            "%lld,%lld,%04lld-%02lld-%02lld %02lld:%02lld:%02lld,%04lld-%02lld-%02lld,%s,%s,%lld,%s,%d\r\n",
            n, 1 + n % 50, y, m, d, sod / 3600, sod / 60 % 60, sod % 60, y, m, d, value, quality,
            n * 4294967 + 17, label, n % 7 == 0 ? 0 : 1);
        std::fwrite(row, 1, static_cast<std::size_t>(length), out);
        written += length;
    }
    std::fclose(out);
    return n;
}

// The child: one load and its apply; prints
// "loadMs applyMs rows stored baseKb loadPeakKb applyPeakKb progressCalls longestGapMs".
int Child(const QString& database, const QString& csv) {
    TScriptedUiScope ui; // a box would be an error: nothing is answered
    QTemporaryDir dir;
    TSettings settings((dir.path() + "/querbit.ini").toStdString());
    TDM dm(settings);
    if (!dm.ConnectMainSession("Bench", "", "", "Provider=SQLite;Data Source=" + database))
        return 1;
    try {
        QTreeWidget tree;
        OpenTableData(dm, AddTableNode(&tree, "measurements"), "");
        if (!dm.clData.Active())
            return 1;
        // Taken with the table already open, so the connection and the grid-less dataset count as
        // base and not as part of the load.
        const long baseKb = CurrentRssKb();
        TLoadOptions options;
        int progressCalls = 0;
        // The longest the event loop went without a turn: the worker reads
        // while it turns; adding the rows at the end holds it.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setInterval(5);
        // Each turn compares the time since the previous one and starts anew; elapsed() gives
        // whole milliseconds, so shorter differences are lost.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        tick.start();
        const TLoadResult result =
            LoadFileAnswering(dm.clData, csv.toStdString(), options, [&](std::size_t) { ++progressCalls; });
        const double loadMs = timer.nsecsElapsed() / 1e6;
        // No tick fires while the rows are being added at the end, so that last wait has to be
        // measured by hand before the timer stops.
        longestGap = std::max(longestGap, sinceTick.elapsed());
        tick.stop();
        // Must be read before ApplyUpdates, which can raise the mark; afterwards the two phases
        // could no longer be told apart.
        const long loadPeakKb = VmHwmKb();
        timer.restart();
        dm.clData.ApplyUpdates();
        const double applyMs = timer.nsecsElapsed() / 1e6;
        const long applyPeakKb = VmHwmKb();
        TQuery count(&dm.MainSession);
        count.SQL().SetText("select count(*) from measurements");
        count.Open();
        const long long stored = std::stoll(count.Fields(0).AsString());
        count.Close();
        // Parent reads these nine values back in the same order, so both formats change together.
        std::printf("%.3f %.3f %d %lld %ld %ld %ld %d %lld\n", loadMs, applyMs, result.Rows, stored, baseKb,
                    loadPeakKb, applyPeakKb, progressCalls, static_cast<long long>(longestGap));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

int Parent(long long megabytes) {
    QTemporaryDir work;
    const QString database = work.filePath("target.db");
    const QString csv = work.filePath("measurements.csv");
    // The condition `where 0` selects nothing, so the table is created with its columns but stays
    // empty although one row is asked for.
    GenerateSqliteTables(database, Columns, "select n, 1, '', '', 0, '', 0, '', 0 from c where 0",
                         {{"measurements", 1}});
    std::printf(
        "Load of a generated CSV of %lld MB (the demo's measurements) into an empty table, then Apply\n",
        megabytes);
    QElapsedTimer timer;
    timer.start();
    // The shift turns megabytes into bytes: 200 becomes 209715200.
    const long long rows = WriteCsv(csv.toStdString(), megabytes << 20);
    if (rows < 0)
        return 1;
    const double fileMb = QFileInfo(csv).size() / (1024.0 * 1024.0);
    std::printf("generated %lld rows, %.1f MB, in %.1f s\n", rows, fileMb, timer.elapsed() / 1000.0);

    QProcess child;
    // The child's error text goes straight to the console, while its standard output stays in the
    // pipe for the figures.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--big-load-child", database, csv});
    // -1 means no time limit. A child that could not be started also ends up here, since
    // waitForFinished then returns false.
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::printf("the load failed\n");
        return 1;
    }
    double loadMs = 0, applyMs = 0;
    long long added = 0, stored = 0;
    long baseKb = 0, loadPeakKb = 0, applyPeakKb = 0;
    int progressCalls = 0;
    long long longestGap = 0;
    const QByteArray line = child.readAllStandardOutput();
    if (std::sscanf(line.constData(), "%lf %lf %lld %lld %ld %ld %ld %d %lld", &loadMs, &applyMs, &added,
                    &stored, &baseKb, &loadPeakKb, &applyPeakKb, &progressCalls, &longestGap) != 9) {
        std::printf("no figures from the load: %s\n", line.constData());
        return 1;
    }
    // Kilobytes become megabytes, to be set against the file's size: a peak of 409600 KB is 400
    // MB, or 2.00x for a file of 200 MB.
    const double loadPeakMb = loadPeakKb / 1024.0;
    const double applyPeakMb = applyPeakKb / 1024.0;
    std::printf("%-34s %9s %11s %10s %12s\n", "", "seconds", "rows/s", "peak MB", "peak / file");
    std::printf("%-34s %9.2f %11.0f %10.1f %11.2fx\n", "load (read on the worker, added)", loadMs / 1000.0,
                added / (loadMs / 1000.0), loadPeakMb, loadPeakMb / fileMb);
    std::printf("%-34s %9.2f %11.0f %10.1f %11.2fx\n", "ApplyUpdates", applyMs / 1000.0,
                stored / (applyMs / 1000.0), applyPeakMb, applyPeakMb / fileMb);
    std::printf("resident before the load: %.1f MB; the load added %.1f MB (%.2fx the file's size)\n",
                baseKb / 1024.0, loadPeakMb - baseKb / 1024.0, (loadPeakMb - baseKb / 1024.0) / fileMb);
    std::printf(
        "progress reports while reading: %d; longest the event loop waited: %lld ms (adding the rows at "
        "the end)\n",
        progressCalls, longestGap);
    // The goal is held against the whole resident memory, including what the process used before
    // the load, not against the added part printed above.
    std::printf("goal: peak memory within about 2x the file's size (%.1f MB): load %s, apply %s\n",
                2 * fileMb, loadPeakMb <= 2 * fileMb ? "met" : "not met",
                applyPeakMb <= 2 * fileMb ? "met" : "not met");
    if (added != rows || stored != rows)
        std::printf("rows differ: %lld generated, %lld added, %lld stored\n", rows, added, stored);
    // A missed memory goal is only printed; a difference in the rows generated, added or stored
    // makes the run fail.
    return added == rows && stored == rows ? 0 : 1;
}

} // namespace

int RunBigLoadBench(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--big-load-child" && argc == 4)
        return Child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    // atoll gives 0 for text that is no number, and the lower bound makes that 1 MB, so the file
    // is not empty and the ratios have a divisor.
    return Parent(argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 200);
}
