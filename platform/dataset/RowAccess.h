#pragma once
// Row access: what a control that shows many records at once (the grid's
// table model) needs of a dataset beyond its cursor. A dataset that can hand
// out any of the rows it holds by number implements TRowAccess and returns
// itself from TDataSet::RowAccess(); a dataset without it (a forward-only
// cursor) is shown as its current record only.
//
// Rows are numbered from 0 in display order, the same numbers as RecNo(), and
// only rows already held are addressed. A dataset that fetches as it goes
// (the cached dataset over a query) holds a growing prefix of its rows and
// fetches more on EnsureRowHeld; a dataset whose rows are all addressable at
// once (an in-memory dataset, a table file with record numbers) holds every
// row from the start: it overrides RowsHeld, RowValue and MoveToRow and keeps
// the defaults of the rest.
//
// Same thread as the dataset. Qt-free.

#include "platform/dataset/Value.h"

// The state of a held row with respect to changes not yet applied.
enum class TRowState : unsigned char { Unmodified, Modified, Inserted };

class TRowAccess {
public:
    virtual ~TRowAccess() = default;

    // Rows held now (the row being inserted, not yet posted, is not among them).
    virtual int RowsHeld() const = 0;
    // Every row of the dataset is held: EnsureRowHeld fetches nothing more.
    virtual bool AllRowsHeld() const { return true; }
    // Fetches until row `row` is held or the rows run out; true when it is held.
    // May raise (the database went away); the rows held stay.
    virtual bool EnsureRowHeld(int row) { return row >= 0 && row < RowsHeld(); }
    // Value of a held row's column; while the current record is being edited
    // its edit buffer. Raises for a row not held or a column out of range.
    virtual TValue RowValue(int row, int column) = 0;
    // Pending-change state of a held row (Unmodified out of range).
    virtual TRowState RowState(int row) const {
        (void)row;
        return TRowState::Unmodified;
    }
    // Moves the cursor to a held row, fetching as needed; a pending edit is
    // posted first, as any move does. Raises when there is no such row.
    virtual void MoveToRow(int row) = 0;

protected:
    TRowAccess() = default;
    TRowAccess(const TRowAccess&) = default;
    TRowAccess& operator=(const TRowAccess&) = default;
};
