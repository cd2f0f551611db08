#pragma once
// Writing the rows of a dataset to an export file: fixed-width text with its
// bracketed header, a script of INSERT statements, RFC 4180 CSV, or a dBase
// table. The file's extension, in lower case, chooses the format
// (ExportFormat.h). Qt-free.
//
// ExportDataSet is the body of the export worker once its source is open: it
// creates the file (replacing one of that name), walks the source from its
// current first row to its end, one line or record per row, and closes the
// file. Before each row it reads `stopRequested`: a stop leaves a valid file of
// the rows written so far. `rowsWritten` counts the rows written, for a
// progress display on another thread.
//
// Errors raise Exception with a message complete on its own (the system's
// message for a failed write, "Field data too long :" for a dBase value that
// does not fit, the column and its type for a column that has no dBase
// counterpart). Rows written before an error stay in the file; a dBase table
// gets its header with the record count of what was posted. A dBase column
// check fails before any file is made.
//
// Threads: the caller's thread alone uses the source; stopRequested and
// rowsWritten may be touched by another thread.

#include "platform/dataset/DataSet.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// How an INSERT script writes a binary value, as the target database reads a
// literal of bytes.
enum class TBinaryLiteral {
    HexQuoted,   // X'0AFF' (SQLite, MySQL/MariaDB, ODBC)
    PostgresHex, // '\x0aff'
};

// How the CSV export writes the values whose text a database's own CSV
// reading takes differently (NULL, booleans, bytes, backslashes), so that the
// source database's tool loads the file back unchanged (CsvExport.h).
enum class TCsvDialect {
    Plain,    // NULL empty, True/False, bytes 0x0AFF (SQLite, ODBC)
    Postgres, // psql's \copy ... csv header: NULL empty, t/f, bytea \x0aff
    MySql,    // LOAD DATA ... FIELDS ESCAPED BY '\\': NULL \N, 1/0, bytes 0AFF, '\' doubled
};

struct TExportTarget {
    std::string FileName;              // full path of the output file
    std::string TableName;             // the name written after "INSERT INTO", as it stands
    bool Dos = false;                  // text, script and CSV lines in the OEM code page
    std::string OemCodePage = "CP866"; // iconv name of the OEM code page
    // iconv name of the code page a dBase table's text is written in ("CP437",
    // "CP1252", "UTF-8"); empty: the dBase engine's OEM code page (DbfExport.h).
    std::string DbfCodePage;
    TBinaryLiteral BinaryLiteral = TBinaryLiteral::HexQuoted;
    // The target database reads a backslash in a string literal as an escape
    // (MySQL/MariaDB by default): backslashes in values are doubled, so a value
    // ending in a backslash cannot run into the SQL after it.
    bool DoubleBackslashes = false;
    TCsvDialect Csv = TCsvDialect::Plain;
    // The database's quoting of a column name in the INSERT head (only where a
    // name needs it); empty: names as they stand.
    std::function<std::string(const std::string&)> QuoteColumn;
};

// Writes every row of `source` (open) from its first to its end, or until
// stopRequested; returns the number of rows written.
std::int64_t ExportDataSet(TDataSet& source, const TExportTarget& target,
                           const std::atomic<bool>& stopRequested, std::atomic<std::int64_t>& rowsWritten);
