#pragma once
// The dBase export: the rows written into a new dBase table through the table
// component TDbf, one record per row, with the columns DbfColumns.h plans.
//
// Every column is checked before the table file is made: one without a dBase
// counterpart raises and leaves no file. The table is then created (replacing
// a file of that name; its memo file beside it when a column needs one),
// opened, and each row appended through TDbfAppender, which writes exactly
// the record that Append, setting its fields by position and Post would.
// Close's error is raised: the engine gathers appended records and writes them
// behind, so a failed write shows at the latest there. A stop leaves a valid
// table of exactly the records posted, with their count in the header; so does
// an error, as far as the engine can still write it.
//
// A number column with decimals goes through a double on its way into the
// record: a decimal value with more than 15 significant digits (within the
// column's decimals) cannot be stored exactly and raises rather than being
// changed.
//
// Runs on the export's thread (ExportRows.h gives the contract). Text columns
// are written in the engine's OEM code page (the component converts them).

#include "export/ExportRows.h"

std::int64_t ExportDbf(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten);
