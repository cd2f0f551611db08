#pragma once
// The measurements of the export benchmark that run in a child process of
// their own, so that each one's peak memory is its own: one export from a
// query tab, one load into the Data page's rows. Each prints one line of
// figures on standard output, which the parent reads back with the Parse
// functions. User-interface thread of the child (a TApplication must exist).

#include <QString>
#include <optional>

// One export: F9 in a query tab, then "Export to file..." answered with the
// file (and WIN for a format that asks), until the end handler has run.
struct TExportFigures {
    double StatementMs = 0; // F9 to the first rows in the grid
    double ExportMs = 0;    // the export button to the end handler
    long long Rows = 0;     // rows in the written file
    long long Bytes = 0;    // size of the written file
    long PeakKb = 0;        // peak resident memory of the child
    long BaseKb = 0;        // resident memory just before the export started
    double MaxGapMs = 0;    // longest interval between two ticks of a 5 ms timer
    int GapsOver50 = 0;     // intervals over 50 ms
};

// Child: exports the result of `sql` on the SQLite file `database` to
// `outFile` (its extension chooses the format) and prints its figures.
// Returns the exit code.
int MeasureExport(const QString& database, const QString& sql, const QString& outFile);
std::optional<TExportFigures> ParseExportFigures(const QByteArray& line);

// One load: the table `table` of the SQLite file `database` (empty) opened on
// a data module's Data page rows, LoadFileIntoTable of `file`, then
// ApplyUpdates.
struct TLoadFigures {
    double LoadMs = 0;
    double ApplyMs = 0;
    long long Pending = 0; // pending rows after the load
    long long Stored = 0;  // rows of the table after the apply
    long PeakKb = 0;
    long BaseKb = 0;
};

// Child: loads `file` into `table` of `database` and prints its figures.
int MeasureLoad(const QString& database, const QString& table, const QString& file);
std::optional<TLoadFigures> ParseLoadFigures(const QByteArray& line);
