#pragma once
// The dBase export: the rows written into a new dBase table through the table
// component TDbf, one record per row, with the columns DbfColumns.h plans.
//
// Every column is checked before the table file is made: one without a dBase
// counterpart raises and leaves no file. The table is then created under a
// temporary name beside the target (its memo and code page files with it),
// opened, and each row appended through TDbfAppender, which writes exactly
// the record that Append, setting its fields by position and Post would.
// The rows of a database result (a TDirectRowSource) come as the database
// stored them, recorded on tapes (RowTape.h) while the next rows are read:
// texts, dates and date-times in their text form are written from their
// bytes and numbers formatted straight into the record, without a value made
// for each; every record is the one the same row's values give.
// Close's error is raised: the engine gathers appended records and writes them
// behind, so a failed write shows at the latest there. The finished table is
// put in place of the target; a failure leaves the old table as it was. A stop
// leaves a valid table of exactly the records posted, with their count in the
// header.
//
// Code page: the table is written in the target's DbfCodePage (empty: the OEM
// code page of the engine) and says so in its language byte, where one exists,
// and in its ".cpg" file. A text value (of a character or memo column, or a
// text that a date or time column holds) with a character that code page
// cannot store is never written as '?': from the
// first such value on, the table is written in UTF-8 instead (the rows before
// it copied over, whose text fits both), and the rest of the rows are still
// checked against the chosen code page, to be counted. At the end nothing
// replaces the target: ExportDbf raises EDbfMisfit, which tells how many values
// in which columns did not fit and where the first was, and holds the whole
// table written in UTF-8 under its temporary name (TPreparedDbf), for the
// caller to put in place when the user takes UTF-8, or to drop. The rows are
// read once, so a forward-only source needs no second reading.
//
// A number column with decimals goes through a double on its way into the
// record: a decimal value with more than 15 significant digits (within the
// column's decimals) cannot be stored exactly and raises rather than being
// changed.
//
// Runs on the export's thread (ExportRows.h gives the contract); a
// TPreparedDbf may then be handed to another thread and used there alone.

#include "export/ExportRows.h"
#include "platform/core/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

std::int64_t ExportDbf(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten);

// The files of a table written under a temporary name beside its target: the
// table, its memo file (when it has one) and its code page file. They are
// removed when the object goes, unless put in place.
class TPreparedDbf {
public:
    TPreparedDbf(std::string table, std::string target);
    ~TPreparedDbf();
    TPreparedDbf(const TPreparedDbf&) = delete;
    TPreparedDbf& operator=(const TPreparedDbf&) = delete;

    const std::string& Table() const { return m_table; }
    const std::string& Target() const { return m_target; }
    // Puts the files in place of the target's (the memo and code page files
    // first, so a table in place always finds them; an old memo file beside
    // a new table without one goes). Raises with the system's reason.
    void PutInPlace();

private:
    std::string m_table;
    std::string m_memo;
    std::string m_codePageFile;
    std::string m_target;
    bool m_placed = false;
};

// Text values that the chosen code page cannot store.
struct TDbfMisfits {
    std::string CodePage;             // the iconv name chosen ("CP437")
    std::int64_t Count = 0;           // values that do not fit
    std::vector<std::string> Columns; // the source's names of their columns, in column order
    std::int64_t FirstRow = 0;        // the row of the first, from 1
    std::string FirstColumn;          // and its column
};

// "23 values in name, contact, city hold characters that code page 437 cannot
// store; the first: row 3, name".
std::string DbfMisfitText(const TDbfMisfits& misfits);
// How a code page is named to the user: "code page 437" for a numbered one
// ("CP437", "437"), "UTF-8", else its iconv name.
std::string DbfCodePageTitle(const std::string& codePage);

// Raised by ExportDbf when values do not fit the chosen code page; its message
// is DbfMisfitText. Table() holds the export written in UTF-8 (shared, so the
// error can be copied and carried to another thread).
class EDbfMisfit : public Exception {
public:
    EDbfMisfit(TDbfMisfits misfits, std::shared_ptr<TPreparedDbf> table, std::int64_t rows);

    const TDbfMisfits& Misfits() const { return m_misfits; }
    const std::shared_ptr<TPreparedDbf>& Table() const { return m_table; }
    // The rows the UTF-8 table holds.
    std::int64_t Rows() const { return m_rows; }

private:
    TDbfMisfits m_misfits;
    std::shared_ptr<TPreparedDbf> m_table;
    std::int64_t m_rows = 0;
};
