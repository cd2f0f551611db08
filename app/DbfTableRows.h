#pragma once
// TDbfTableRows: a dBase table (TDbf) opened for looking at, whose records the
// grid shows all at once through the dataset's row access (RowAccess.h).
//
// Rows are numbered from 0 in record order. Records carrying a deletion mark
// are left out unless ShowDeleted is set before the open; changing ShowDeleted
// takes a new open (SetShowDeleted does it), and so does changing the code
// page the text is read in (SetCodePage). At every open the table's
// deletion marks are read once, straight from the record bytes, into the list
// of the physical record numbers shown, so that a row number finds its record
// at once and the row count is known from the start; the same pass counts
// the number values that are no number, and, while deleted records are shown,
// which rows are deleted ones (RowDeleted).
//
// RowValue reads other rows than the current one through a second component
// on the same file (the peek table), so showing a cell never moves the cursor
// the navigator and the memo viewer follow; the peek table keeps the last row
// it read, so the cells of one row cost one record read.
//
// Always read-only: the file is never written, whatever is called.
//
// Same thread as the dataset; Qt-free.

#include "dbf_units/Dbf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDbfTableRows : public TDbf, public TRowAccess {
public:
    TDbfTableRows();
    ~TDbfTableRows() override;

    // Opens the table at `path` (absolute) read-only; raises the engine's
    // error when it cannot be read, leaving the component closed.
    void OpenFile(const std::string& path);
    // Shows or hides the records marked deleted; an open table is opened again.
    void SetShowDeleted(bool show);
    // Reads the text in `codePage` (an iconv name; empty: the table's own
    // marks decide); an open table is opened again. When the table cannot be
    // opened in it, it is opened again as it was and the error raised.
    void SetCodePage(const std::string& codePage);

    // Records marked deleted in the file (shown or not).
    int DeletedCount() const { return m_deleted; }
    // Values of number columns in the rows shown whose bytes are no number
    // (they show as NULL); counted in the same pass as the deletion marks.
    std::int64_t NotANumberCount() const { return m_notANumber; }
    // The physical record number (from 1) of row `row`; raises out of range.
    int PhysicalRecNo(int row) const;
    // The row that shows physical record `recNo`, or -1 when it is not shown.
    int RowOfRecNo(int recNo) const;
    // Whether row `row` shows a record marked deleted (false out of range).
    bool RowDeleted(int row) const;

    TRowAccess* RowAccess() override { return Active() ? this : nullptr; }
    int RowsHeld() const override;
    TValue RowValue(int row, int column) override;
    void MoveToRow(int row) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    int InternalLast() override;

private:
    void ReadDeletionMarks();
    void CheckRow(int row) const;

    std::vector<int> m_shown;        // physical record number of each row
    std::vector<bool> m_deletedRows; // per row, while deleted records are shown
    int m_deleted = 0;
    std::int64_t m_notANumber = 0;
    std::unique_ptr<TDbf> m_peek; // opened on first use of RowValue
    int m_peekRecNo = -1;         // the record the peek table is on
};
