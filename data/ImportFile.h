#pragma once
// "Import file as new table": a file becomes a new table of the current
// database, its columns typed from their values.
//
// The file's name says its kind, as for the loads: ".csv" in any letter case
// is CSV with a header record of column names; ".dbf" in any letter case a
// dBase table (opened read-only, its memo file needed), whose own field types
// give the columns' types; anything else a fixed-width text in the text
// export's layout (TextColumns.h: a header of "<NAME   >" cells, then one
// line per record, values trimmed, an empty one NULL; a line shorter than its
// last columns leaves them NULL).
//
// ReadImportPlan reads the whole file once: the column names, every value
// fed to its column's type guess (ImportTypes.h; a dBase field's type is taken
// as it is), the first PreviewRows records kept for the dialog, the records
// counted. Text is read as the loads read it: with the DOS flag in the OEM
// code page; otherwise as UTF-8, or, when the file is not valid UTF-8, again
// in the ANSI code page (the plan says which); a dBase table in its own code
// page. An empty unquoted CSV field is NULL. Errors raise Exception naming
// the file and the line or record ("cust.csv, line 7: the record has 5
// fields, the header 4"); a blank or repeated column name is refused. The
// table name proposed is the file's base name.
//
// ImportIntoNewTable creates the table (CreateTableSql) and adds every record
// in one transaction, in batches of prepared INSERTs. Values go as text for
// the database to convert by the column's type (booleans as 1/0 where the
// database has no boolean of its own, binary values as bytes), NULL for a
// NULL or for an empty text in a column that is neither text nor binary. Any
// failure rolls it all back (on MySQL, where CREATE TABLE commits by itself,
// the new table is dropped again) and raises naming the file and the line or
// record the database refused, with its message. `stop` ends it the same way,
// with "Import stopped: nothing was added".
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
