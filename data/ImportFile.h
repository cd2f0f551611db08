#pragma once
// "Import file as new table": a CSV file becomes a new table of the current
// database, its columns typed from their values.
//
// ReadImportPlan reads the whole file once: the header record names the
// columns, every value feeds its column's type guess (ImportTypes.h), the
// first PreviewRows records are kept for the dialog, and the records are
// counted. Text is read as the loads read it: with the DOS flag in the OEM
// code page; otherwise as UTF-8, or, when the file is not valid UTF-8, again
// in the ANSI code page (the plan says which). An empty unquoted field is
// NULL. Errors raise Exception naming the file and the line ("cust.csv, line
// 7: the record has 5 fields, the header 4"); a file without a header or with
// a blank or repeated column name is refused. The table name proposed is the
// file's base name.
//
// ImportIntoNewTable creates the table (CreateTableSql) and adds every record
// in one transaction, in batches of prepared INSERTs. Values go as text for
// the database to convert by the column's type (booleans as 1/0 where the
// database has no boolean of its own), NULL for a NULL or for an empty text in
// a column that is not text. Any failure rolls it all back (on MySQL, where
// CREATE TABLE commits by itself, the new table is dropped again) and raises
// naming the file, the line and the column where a value was refused, else
// the database's message. `stop` ends it the same way, with "Import stopped:
// nothing was added".
//
// Both run on any thread; the import on the connection's own thread (it runs
// statements on it directly), which the caller chooses.

#include "data/ImportTypes.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TConnection;

struct TImportOptions {
    bool Dos = false;
    std::string OemCodePage = "CP866";
    int AnsiCodePage = 1252;
};

struct TImportColumn {
    std::string Name;
    TImportColumnType Guess;
    std::string TypeName; // as the table is created with it (the user may change it)
};

struct TImportPlan {
    static constexpr int PreviewRows = 20;
    std::string FileName;
    TImportOptions Options;
    int CodePage = 0; // the ANSI code page a WIN file was read in; 0: UTF-8 (or DOS)
    std::string TableName;
    std::vector<TImportColumn> Columns;
    std::vector<std::vector<std::optional<std::string>>> Preview; // UTF-8; nullopt: NULL
    std::int64_t Rows = 0;
};

TImportPlan ReadImportPlan(const std::string& fileName, const TImportOptions& options, TDriverKind driver,
                           const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsRead);

// CREATE TABLE with the plan's names quoted where the database needs it.
std::string CreateTableSql(TDriverKind driver, const TImportPlan& plan);

// Returns the number of rows added.
std::int64_t ImportIntoNewTable(TConnection& connection, const TImportPlan& plan,
                                const std::atomic<bool>& stop, std::atomic<std::int64_t>& rowsWritten);
