#pragma once
// The fixed-width text export: a header line of bracketed column names ended
// by "END_HEAD", then one line per row with each value fitted to its column
// (ExportLayout.h), nothing between the columns, CR LF after each line. With
// the DOS flag every line is converted to the OEM code page; "END_HEAD" is
// plain ASCII and added after the conversion. This is the layout that "Load
// from file" reads back.
//
// Runs on the export's thread (ExportRows.h gives the contract).

#include "export/ExportRows.h"

std::int64_t ExportText(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                        std::atomic<std::int64_t>& rowsWritten);
