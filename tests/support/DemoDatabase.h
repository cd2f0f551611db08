#pragma once
// The demo database for tests: the tables, views and rows of demo/demo.sql
// without its table of a million measurements, made into an SQLite file by
// the sqlite3 shell in well under a second.

#include <QString>
#include <string>
#include <vector>

// demo.sql's text without the measurements table and its index.
std::string DemoSqlWithoutMeasurements();

// Creates `path` (replacing it) from DemoSqlWithoutMeasurements(); raises
// std::runtime_error when the shell fails.
void CreateDemoDatabase(const QString& path);

// The demo's tables other than measurements, as the catalog names them.
extern const std::vector<std::string> DemoTables;
