#pragma once
// An in-memory dataset: a vector of rows under given field definitions, with
// editing, deleting and navigation both ways. Serves schema rowsets, small
// result sets and tests. The dataset owns its rows; they stay when it closes
// and are there again when it reopens. Every row is held from the start and
// can be read by number (RowAccess.h). One thread at a time, like any dataset.

#include "platform/dataset/DataSet.h"

#include <vector>

class TMemDataSet : public TDataSet, public TRowAccess {
public:
    using Row = std::vector<TValue>;

    TMemDataSet() = default;
    explicit TMemDataSet(TFieldDefs defs) : m_defs(std::move(defs)) {}
    ~TMemDataSet() override;

    // The columns; may only change while the dataset is closed (raises otherwise).
    // Existing rows are dropped when the columns change.
    void SetFieldDefs(TFieldDefs defs);
    const TFieldDefs& Defs() const { return m_defs; }

    // Adds a row at the end without going through the edit states (for filling
    // the dataset). Each value is converted to its column's type (CoerceValue);
    // a row with a different number of values raises. Allowed while closed or
    // while open in browse state.
    void AddRow(Row row);
    // Removes every row; while open the cursor ends on none.
    void ClearRows();
    const std::vector<Row>& Rows() const { return m_rows; }

    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }
    bool CanModify() const override { return !m_readOnly; }
    int RecordCount() const override { return static_cast<int>(m_rows.size()); }

    // Row access: every row is held.
    TRowAccess* RowAccess() override { return Active() ? this : nullptr; }
    int RowsHeld() const override { return Active() ? static_cast<int>(m_rows.size()) : 0; }
    TValue RowValue(int row, int column) override;
    void MoveToRow(int row) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    int InternalLast() override;
    TValue InternalGetValue(int index) override;
    // Raises "Field 'X' must have a value" for a Required field left NULL.
    void InternalPost(bool inserting, const std::vector<TValue>& buffer) override;
    void InternalDelete() override;

private:
    Row ConvertRow(Row row) const;

    TFieldDefs m_defs;
    std::vector<Row> m_rows;
    int m_cursor = -1; // index into m_rows, -1 when on none
    bool m_readOnly = false;
};
