#pragma once
// TResultSource: the whole result of a query tab's statement as one dataset
// to export, although its cached dataset has already taken the first rows
// from the forward-only query: first the rows the cached dataset holds (a copy
// made when the export starts, on the user-interface thread), then the rows
// the query has not handed out yet, read from it as the export goes. So the
// statement is neither run a second time nor read twice.
//
// The query's unread rows go to the file: the cached dataset must fetch
// nothing from the query from the moment the copy is made
// (TClientDataSet::StopFetching), so the grid keeps the rows it holds and
// never shows a gap.
//
// Forward-only, read-only. Used by the export worker on the query's
// connection thread while it runs; the query must outlive it.

#include "data/access/Query.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/RowSink.h"

#include <vector>

class TClientDataSet;

class TResultSource : public TDataSet, public TDirectRowSource {
public:
    // User-interface thread: copies the rows `held` holds; `rest` is the query
    // they were read from.
    TResultSource(TClientDataSet& held, TQuery& rest);
    ~TResultSource() override;

    bool CanModify() const override { return false; }

    // The held rows as values, then the query's rows as it hands them.
    std::size_t TakeRowsInto(TRowSink& sink, std::size_t count, const std::atomic<bool>* stop) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;
    TValue InternalGetValue(int index) override;
    const std::vector<TValue>* InternalCurrentValues() override;
    bool InternalSwapCurrentValues(std::vector<TValue>& row) override;
    std::size_t InternalTakeRows(std::vector<TRowValues>& rows, std::size_t from, std::size_t count,
                                 const std::atomic<bool>* stop, bool& atEnd) override;

private:
    // Moves to the held row `m_row`, or past the held rows onto the query.
    bool Settle();

    TFieldDefs m_defs;
    std::vector<TRowValues> m_held;
    TQuery& m_rest;
    std::size_t m_row = 0; // index into m_held while on a held row
    bool m_onRest = false; // the current row is the query's current row
    bool m_moved = false;  // Next has been called since the open
};
