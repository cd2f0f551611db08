#pragma once
// TDataSetModel: a Qt table model over the dataset of a TDataSource, for the
// Data page's grid and the query tabs' result grids (TDBGrid).
//
// Columns are the dataset's fields (header: field name); rows are the records
// the dataset holds, read through its row access (RowAccess.h): a dataset that
// fetches as it goes (the cached dataset over a query) shows the rows held and
// fetches more as the view scrolls (canFetchMore/fetchMore, FetchBatch rows at
// a time), so a huge result shows its first rows without being read whole; one
// that holds every row (the in-memory dataset) shows them all. A dataset
// without row access shows its columns and only the current record, as row 0.
// While the dataset is in insert state the new record is shown as an extra
// last row.
//
// Cells show CellText (GridText.h), a NULL value as a grey italic "NULL"
// (NullCellText; an empty string stays an empty cell); EditRole and
// FullTextRole give the whole text (empty for NULL). Cells are editable when the dataset can modify
// (CanModify) and the value is neither binary nor multi-line text (an in-place line editor would lose its
// line breaks). setData goes through the dataset: GoTo(row), Edit, the field's
// SetAsString, Post, so every edit becomes a pending change; a value the field
// refuses (a bad number, a read-only dataset) is shown through the default error
// display (ShowDefaultError: Ui() box "Error", error icon, OK), the edit is
// cancelled and setData returns false. Rows with pending changes are drawn in
// italics and their row header carries a mark.
//
// The model listens to the source: DataSetChanged (opened, closed, posted,
// deleted, re-targeted source) refreshes every cell, and resets the model when
// the dataset or its columns are not the ones shown (so a post keeps the view's
// scroll position and current cell); RecordChanged updates the current row; Scrolled takes in rows fetched
// meanwhile and emits CurrentRowChanged. It stays correct when the dataset
// closes (no rows, no columns), reopens with other columns, or is replaced.
//
// Ownership: the model does not own the source; the source must outlive the
// model or be detached first (SetDataSource(nullptr)). User-interface thread.

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

#include <QAbstractTableModel>
#include <QString>
#include <vector>

class TRowAccess;

class TDataSetModel : public QAbstractTableModel, private TDataSetObserver {
    Q_OBJECT
public:
    static constexpr int FetchBatch = 30;

    enum Role {
        FullTextRole = Qt::UserRole + 1, // QString: the whole text of the value
        FieldNameRole,                   // QString: the column's field name (data and header)
        RowStatusRole,                   // int: the row's TRowState (RowAccess.h; 0 without row access)
        IsNullRole,                      // bool: the cell holds NULL
    };

    // What a NULL cell shows.
    static QString NullCellText() { return QStringLiteral("NULL"); }

    explicit TDataSetModel(TDataSource* source = nullptr, QObject* parent = nullptr);
    ~TDataSetModel() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }
    // The source's dataset (nullptr without source or dataset).
    TDataSet* DataSet() const;
    // The open dataset's row access, nullptr when it has none.
    TRowAccess* Rows() const;
    // A dataset is attached and open.
    bool IsOpen() const;

    // Field name of a column; empty when out of range.
    QString FieldName(int column) const;
    // Column of the field named `name` (ignoring ASCII case), -1 when absent.
    int FieldColumn(const QString& name) const;
    // Model row of the dataset's current record (the extra row while inserting),
    // -1 when there is none.
    int CurrentRow() const;
    // Moves the dataset's cursor to a model row (GoTo; a pending edit of another
    // row is posted first, as leaving a row does). Errors are shown through the
    // default error display; returns whether the cursor is on `row` afterwards.
    bool MoveToRow(int row);
    // The value of a cell (the edit buffer for the current record while editing);
    // NULL for a cell outside the rows held.
    TValue Value(int row, int column) const;
    // Whole text of a cell (FullText of GridText.h).
    QString FullText(int row, int column) const;
    // True while the model is bringing itself up to the dataset (rows being
    // added or removed): a view must not move the dataset then.
    bool Syncing() const { return m_syncing; }
    // Fetches until `row` is held (or the rows run out) and shows the new rows;
    // true when the row exists afterwards.
    bool EnsureRow(int row);
    // Shows the rows the dataset fetched meanwhile without fetching any (a
    // fetch of all rows running in batches calls it as they arrive).
    void ShowHeldRows();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // The dataset's current record is now at `row` (-1: none). Emitted after a
    // scroll, a reset and a record change of the current row.
    void CurrentRowChanged(int row);

private:
    struct TColumn {
        QString Name;
        TFieldType Type = TFieldType::ftUnknown;
        bool operator==(const TColumn&) const = default;
    };

    void DataSetChanged() override;
    void RecordChanged() override;
    void Scrolled() override;
    void StateChanged() override;

    // Brings the model up to the dataset: a reset when the dataset or its
    // columns changed, else rows added or removed at the end and, when
    // `refreshCells`, every cell and row header refreshed.
    void Sync(bool refreshCells);
    std::vector<TColumn> CurrentColumns() const;
    // Rows the dataset holds, without the extra insert row.
    int HeldRows() const;
    bool Inserting() const;
    void GoToRow(int row);
    void EmitRowChanged(int row);
    void UpdateCurrentMark();

    TDataSource* m_source = nullptr;
    const TDataSet* m_shownDataSet = nullptr; // compared only, never used: may be gone
    std::vector<TColumn> m_columns;
    int m_rows = 0;             // rows shown, the insert row included
    int m_lastCurrent = -1;     // last row reported as current (its header mark)
    bool m_fetchFailed = false; // a fetch raised: stop asking until the next reset
    bool m_syncing = false;
};
