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
// `oemCodePage` (an iconv name); without it their bytes are taken as they stand.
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
// Errors raise Exception: "Can`t open file " + name, "Can`t read field " +
// name (a field without a column, a line cut short, a CSV record short of
// fields), conversion errors, malformed CSV quoting (with its line), the dBase
// component's errors, the target's refusal of an append (a read-only
// dataset). Rows posted before an error stay as pending changes; the row being
// filled stays appended and unposted.
//
// User-interface thread (busy cursor); the target's attached controls are
// paused for the whole load.

#include "data/TextColumns.h"
#include "data/access/ConnectionString.h"
#include "platform/dataset/DataSet.h"

#include <string>

enum class TLoadFormat { Text, Csv, Dbf };

TLoadFormat LoadFormatOf(const std::string& fileName);

// Loads the file into `target`, a table of a `driver` database; does nothing
// when `target` is not open.
void LoadFileIntoTable(TDataSet& target, const std::string& fileName, bool dos,
                       const std::string& oemCodePage, TDriverKind driver = TDriverKind::SQLite);
