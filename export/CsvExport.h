#pragma once
// The CSV export (RFC 4180): a header line of the column names, then one
// record per row; fields separated by commas, quoted when they hold a comma, a
// quote, CR or LF (quotes doubled inside), records ended by CR LF. NULL is an
// empty unquoted field and the empty text "", so the two load back apart.
// Values are written exactly, in UTF-8, or in the OEM code page with the DOS
// flag.
//
// NULL, booleans, bytes and backslashes take the forms of the source
// database's own CSV loader (the target's TCsvDialect, AppendCsvField):
//   PostgreSQL   \copy t from 'f' csv header
//   MySQL        LOAD DATA LOCAL INFILE 'f' INTO TABLE t CHARACTER SET utf8mb4
//                FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '"'
//                LINES TERMINATED BY '\r\n' IGNORE 1 LINES
//                with each binary column read into a variable and set by
//                UNHEX, each BIT column by CAST(@v AS UNSIGNED):
//                (id, @photo, name) SET photo = UNHEX(@photo)
// The header's names are written as texts of the dialect.
//
// A source that hands its rows to a sink (a database result, RowSink.h) is
// written from its stored values as they are read, on the export's thread
// alone; any other source through the walk every format shares. The bytes
// are the same either way.
//
// Runs on the export's thread (ExportRows.h gives the contract).

#include "export/ExportRows.h"

std::int64_t ExportCsv(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten);
