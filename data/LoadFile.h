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
// into rows held packed (PackedRows.h), and only then are the rows added as
// pending inserts. A cached dataset (TClientDataSet) takes the packed rows
// over as they are, so the load holds its rows once, about the file's size;
// another dataset gets them appended and posted one by one. A load that
// fails or is stopped adds nothing and leaves the target in browse mode.
// Before reading, a file larger than half the memory left is refused with
// its size; while reading, so are rows that come to hold more than twice the
// memory still left (a named pipe, whose size is not known before, or a file
// that grows); after reading, a load whose rows would not fit in the memory
// left.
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
// Threads: TFileLoad splits a load in three steps. It is made on the target's
// thread (the user-interface thread), which checks the target and takes its
// fields; Read then runs on any one thread (a worker: LoadRun.h runs it so
// while the window answers), reading the whole file without touching the
// target, and may be asked from any thread to stop (RequestStop) or how many
// rows it has read (RowsRead); Add, back on the target's thread, adds the rows
// with the target's attached controls paused. LoadFileIntoTable runs the
// three steps at once on the calling thread, with the busy cursor.

#include "data/TextColumns.h"
#include "data/access/ConnectionString.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/FieldType.h"

#include <cstdint>
#include <functional>
#include <memory>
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
    bool Stopped = false;                    // a stop ended the reading: nothing was added
    int Rows = 0;                            // rows added
    int CodePage = 0;                        // the ANSI code page a WIN file was read in; 0: UTF-8
    std::vector<std::string> MissingColumns; // fields a CSV header lacks: NULL in every row
};

// A field of the target as the reading sees it.
struct TLoadField {
    std::string Name;
    TFieldType Type;
};

class TFileLoad {
public:
    // Target's thread: checks that `target` can take rows (does nothing more
    // when it is not open: Ready() is false) and that the file fits in the
    // memory left, and takes the target's fields.
    TFileLoad(TDataSet& target, std::string fileName, TLoadOptions options);
    ~TFileLoad();
    TFileLoad(const TFileLoad&) = delete;
    TFileLoad& operator=(const TFileLoad&) = delete;

    // False when the target was not open: nothing to read or add.
    bool Ready() const;
    // The file's name without its folder, as messages name it.
    const std::string& Shown() const;

    // Any one thread, once: reads the whole file into packed rows. Raises the
    // load's errors (the rows read are dropped); a stop asked for meanwhile
    // ends it with nothing kept and Add then adds nothing (TLoadResult::Stopped).
    void Read();
    // Any thread: asks a running (or coming) Read to stop at its next row.
    void RequestStop();
    // Any thread: rows read so far.
    std::size_t RowsRead() const;

    // Target's thread, after Read: adds the rows read to the target as
    // pending inserts, all or nothing. Raises when the target was closed or
    // opened on other fields since the load was made, adding nothing.
    TLoadResult Add();

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

// Loads the file into `target`, a table of the options' database; does
// nothing when `target` is not open.
TLoadResult LoadFileIntoTable(TDataSet& target, const std::string& fileName, const TLoadOptions& options);
TLoadResult LoadFileIntoTable(TDataSet& target, const std::string& fileName, bool dos,
                              const std::string& oemCodePage, TDriverKind driver = TDriverKind::SQLite);
