#pragma once
// Rows given as a table in a test, as a dataset holding some or all of them.

#include "chart/ChartData.h"

#include <vector>

// Rows given as a table in the test.
class TTableRows : public TChartRows {
public:
    TTableRows(std::vector<TChartColumn> columns, std::vector<std::vector<TValue>> rows, bool allHeld = true)
        : m_columns(std::move(columns)), m_rows(std::move(rows)), m_allHeld(allHeld) {}
    std::vector<TChartColumn> Columns() const override { return m_columns; }
    int RowCount() const override { return m_visible < 0 ? static_cast<int>(m_rows.size()) : m_visible; }
    TValue ValueAt(int row, int column) const override {
        ++Reads;
        return m_rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }
    bool AllRowsHeld() const override { return m_allHeld; }
    void SetAllHeld(bool allHeld) { m_allHeld = allHeld; }
    // Shows only the first `count` rows, as a dataset that has fetched that many.
    void Hold(int count) { m_visible = count; }
    mutable int Reads = 0;

private:
    std::vector<TChartColumn> m_columns;
    std::vector<std::vector<TValue>> m_rows;
    bool m_allHeld;
    int m_visible = -1;
};
