#pragma once
// Which format an export file gets, from its file name's extension in lower
// case: ".dbf" a dBase table, ".sql" a script of INSERT statements, ".csv"
// RFC 4180 CSV, anything else fixed-width text. Pure functions; any thread.

#include <string>

enum class TExportFormat { Text, Script, Csv, Dbf };

TExportFormat ExportFormatOf(const std::string& fileName);
