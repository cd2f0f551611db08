#pragma once
// "Load from file": the rows of a file become new rows of a dataset (the Data
// page's clData in the program), filled field by field by name. Each row is
// appended and posted, so the rows are pending changes that reach the database
// only when the user applies them.
//
// The file name's extension chooses the reader (LoadFormatOf):
//   ".dbf" exactly (lower case)   a dBase table, opened read-only: the load never
//                                 creates, changes or touches a file
//   ".csv" in any letter case     RFC 4180 CSV with a header record of column names
//   anything else (".DBF" too)    fixed-width text in the text export's layout
//                                 (TextColumns.h)
// With the DOS flag, text and CSV files are converted from the OEM code page
// `oemCodePage` (an iconv name); without it (WIN) they are read as UTF-8, or
// in the ANSI code page when they are not UTF-8 (below).
// A dBase table converts its text columns itself.
//
// Values: a field's text converts by the field's type (TField::SetAsString;
// the empty text is NULL). Text lines and dBase values are trimmed of
// characters of code 0 to 32 at both ends; CSV values are not. A Boolean
// field also takes t and f (PostgreSQL's forms). A binary field whose text is
// "0x" or "\x" and hex digits (the forms the export writes, the second
// PostgreSQL's bytea) gets the decoded bytes; any other text is taken as the
// bytes it is.
//
// CSV for a database that reads a backslash as an escape (MySQL/MariaDB,
// `driver`) is read as its LOAD DATA reads it with ESCAPED BY '\\'
// (CsvReader.h): \\ is one backslash, \N is NULL, \0, \n, \r, \t the
// characters; and a binary field takes bare hex digits (the export's form of
// bytes for MySQL) as the bytes they give. An empty unquoted field is NULL
// here too, as files of earlier versions wrote NULL.
//
// All or nothing: the whole file is read and every value converted first,
// into rows held packed (PackedRows.h), and only then are the rows appended
// and posted. A load that fails adds nothing and leaves the target in browse
// mode. Before reading, a file larger than half the memory left is refused
// with its size; after reading, so is a load whose rows would not fit in the
// memory left.
//
// WIN text that is not valid UTF-8 (a Latin-1 "Café" as E9) was written in a
// Windows code page: the whole file is then read again in the ANSI code page
// the caller gives, and the result says so. Nothing that is not UTF-8 reaches
// a text field.
//
// Columns: a text file must have a column for each field; a CSV file's
// header is matched by name, and a field it lacks stays NULL (the result
// names it; a header naming none of the fields is an error); a dBase table
// must have a column for each field.
//
// Errors raise Exception naming the file (its name without the folder) and
// the line: "cust.csv, line 3, credit_limit: 'abc' is not a valid number",
// "cust.txt, line 4: the line ends before the column NOTE", "cust.csv, line
// 1: the file is empty"; a dBase value names its record. "Can`t open file " +
// name for a file that cannot be opened; the dBase component's errors; the
// target's refusal of an append (a read-only dataset).
//
// User-interface thread (busy cursor); the target's attached controls are
// paused for the whole load.

#include "data/TextColumns.h"
#include "data/access/ConnectionString.h"
#include "platform/dataset/DataSet.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class TLoadFormat { Text, Csv, Dbf };

TLoadFormat LoadFormatOf(const std::string& fileName);

// Bytes of memory the system has left for the process (MemAvailable of
// /proc/meminfo); nullopt when that is unknown.
std::optional<std::uint64_t> SystemAvailableMemory();

struct TLoadOptions {
    bool Dos = false;                  // text and CSV in the OEM code page
    std::string OemCodePage = "CP866"; // its iconv name
    TDriverKind Driver = TDriverKind::SQLite;
    int AnsiCodePage = 1252; // WIN text that is not UTF-8 is read in it
    std::function<std::optional<std::uint64_t>()> AvailableMemory = SystemAvailableMemory;
};

struct TLoadResult {
    int Rows = 0;                            // rows added
    int CodePage = 0;                        // the ANSI code page a WIN file was read in; 0: UTF-8
    std::vector<std::string> MissingColumns; // fields a CSV header lacks: NULL in every row
};

// Loads the file into `target`, a table of the options' database; does
// nothing when `target` is not open.
TLoadResult LoadFileIntoTable(TDataSet& target, const std::string& fileName, const TLoadOptions& options);
TLoadResult LoadFileIntoTable(TDataSet& target, const std::string& fileName, bool dos,
                              const std::string& oemCodePage, TDriverKind driver = TDriverKind::SQLite);
