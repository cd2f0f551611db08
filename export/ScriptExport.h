#pragma once
// The INSERT script export: no header, one statement per row,
//   INSERT INTO <table> (<col>, <col>) VALUES(<value>, <value>);  CR LF
// with the table name as the caller gives it (quoted already where needed),
// the column names through the target's QuoteColumn, and each value as its SQL
// literal (ExportValues.h). An empty result gives an empty file. With the DOS
// flag each line is converted to the OEM code page.
//
// Runs on the export's thread (ExportRows.h gives the contract).

#include "export/ExportRows.h"

std::int64_t ExportScript(TDataSet& source, const TExportTarget& target,
                          const std::atomic<bool>& stopRequested, std::atomic<std::int64_t>& rowsWritten);
