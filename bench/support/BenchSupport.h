#pragma once
// Helpers shared by the benchmarks: memory figures of this process, and SQLite
// files with generated tables to measure on.

#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TConnection;

// Peak and current resident memory of this process, in kilobytes.
long PeakRssKb();
long CurrentRssKb();

// Runs one statement without result on the connection.
void ExecStatement(TConnection& connection, const std::string& sql);

// Creates the SQLite file `path` (replacing it) with one table per entry,
// name and row count, each filled in one transaction by `rowsSelect`, a
// select over the recursive counter c(n) that gives the table's rows.
// Returns the seconds it took.
double GenerateSqliteTables(const QString& path, const std::string& columns, const std::string& rowsSelect,
                            const std::vector<std::pair<std::string, int>>& tables);

// The figures one measurement prints as one line: milliseconds to the first
// rows shown, memory added and peak memory in kilobytes, rows read, rows shown.
struct TTableFigures {
    double Ms = 0;
    long AddedKb = 0;
    long PeakKb = 0;
    int RowsRead = 0;
    int RowsShown = 0;
};
// Prints the figures as the line a child measurement writes.
void PrintTableFigures(const TTableFigures& figures);

// Measures every table `runs` times, each in a fresh process of this program
// started as `program --measure FILE TABLE` (so each run has its own peak
// memory), and prints one line per run under a header whose first figure is
// called `timeTitle`. Returns the exit code for main().
int MeasureTablesInChildren(const QString& file, const std::vector<std::string>& tables, int runs,
                            const char* timeTitle);

// The whole main() of a benchmark that measures tables one child process at a
// time: `program [runs]` makes the SQLite file with `generate` (telling the
// user what it makes) and measures each table `runs` times (default 3);
// `program --measure FILE TABLE` is one child run of `measure`, which prints
// its figures with PrintTableFigures.
struct TTableBench {
    const char* Making; // "100 and 1,000,000 rows"
    std::vector<std::string> Tables;
    const char* TimeTitle;
    std::function<void(const QString& file)> Generate;
    std::function<int(const QString& file, const QString& table)> Measure;
};
int RunTableBench(int argc, char** argv, const TTableBench& bench);
