#pragma once
// The rows a dataset holds, as a chart reads them: its fields as columns and
// its held rows through the dataset's row access (RowAccess.h). Reading never
// fetches: only rows already held are asked for. A dataset without row access
// gives no rows. OnOpenOrClose runs each time the dataset opens (a new
// result) or closes, so the chart can start over.
//
// Not owned: the dataset may be destroyed first (the view then gives no rows).
// The thread that uses the dataset only. Qt-free.

#include "chart/ChartData.h"
#include "platform/dataset/DataSet.h"

#include <functional>

class TDataSetChartRows : public TChartRows, private TDataSetObserver {
public:
    explicit TDataSetChartRows(TDataSet& dataSet);
    ~TDataSetChartRows() override;
    TDataSetChartRows(const TDataSetChartRows&) = delete;
    TDataSetChartRows& operator=(const TDataSetChartRows&) = delete;

    std::vector<TChartColumn> Columns() const override;
    int RowCount() const override;
    TValue ValueAt(int row, int column) const override;
    bool AllRowsHeld() const override;

    std::function<void()> OnOpenOrClose;

private:
    TRowAccess* Rows() const;
    void DataSetChanged() override;
    void DataSetDestroying(TDataSet& dataSet) override;

    TDataSet* m_dataSet;
    bool m_wasActive = false;
};
