#pragma once
// Helpers shared by the benchmarks: memory figures of this process, and SQLite
// files with generated tables to measure on.

#include <QString>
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
