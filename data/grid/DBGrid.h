#pragma once
// TDBGrid: the data grid of the Data page and of the query tabs' results: a
// QTableView over its own TDataSetModel, bound to a TDataSource.
//
// - The current cell follows the dataset's current record, and selecting
//   another row moves the dataset's cursor (GoTo); a move the dataset refuses
//   (a pending edit that cannot be posted) is shown by the default error display
//   and the grid goes back to the dataset's record.
// - A click on a column title emits TitleClick with the column's field name.
//   Columns can be moved and resized; ending a drag of a title is not a click.
// - Moving to another column emits ColEnter (the memo viewer follows it).
// - A double click emits CellDblClick: the title row gives row -1, a data cell
//   its row (the dataset is already on it then).
// - SelectedField / SelectedText serve the edit commands: Copy puts the
//   selected cell's whole text (FullText) on the clipboard; with several
//   cells or rows selected (Shift/Ctrl with the mouse or keys, a click on a
//   row header) it puts them as tab-separated lines, as spreadsheets paste
//   them (SelectionText).
// - ShowSortColumn puts the sort arrow into a column's title; the view never
//   sorts by itself (the rows come sorted by the statement).
// - Column widths follow the data: a column is as wide as its title or its
//   widest cell (at most ColumnWidthCap average characters). Rows that arrive
//   later (the next 30 as the view scrolls, all of them on Last) widen a
//   column that is too narrow for them; nothing narrows a column by itself,
//   and a width the user set by dragging a title's edge is kept until the
//   columns are replaced. Only the arriving rows are measured, a huge
//   arrival by a sample (its first and last rows, and rows spread between)
//   so that Last on a million rows stays cheap. A new font
//   fits every column again (hand-set widths included) over the rows held.
// - Look: titles and row marks in the cells' font (a new font reaches them too),
//   compact rows, alternating row colours, titles left-aligned, numbers
//   right-aligned, a narrow row header that marks the current record (▶, ✎ while
//   editing, ✱ while inserting) and rows with pending changes (•).
// - Cells are edited in place when the dataset can modify, unless the grid is
//   made read-only (SetReadOnly: the query tabs' result grid).
// - Ctrl+End while the dataset has rows not yet held runs OnLast when it is
//   set (a fetch of every row that keeps the window answering) instead of
//   going to the last row held; the grid follows the dataset once it moves.
//
// Ownership: the model is the grid's child; the data source is not owned and
// must outlive the grid or be detached first. User-interface thread.

#include <QString>
#include <QTableView>
#include <functional>
#include <vector>

class QLineEdit;
class TDataSetModel;
class TDataSource;
class TField;

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    // The widest a column gets by itself, in average characters of the cells' font.
    static constexpr int ColumnWidthCap = 40;
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const;
    TDataSetModel* DataModel() const { return m_model; }

    // No in-place editing, whatever the dataset allows.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_readOnly; }

    // The selected (current) column, -1 when there is none.
    int SelectedIndex() const;
    // Makes `column` the selected column (emits ColEnter when it changes).
    void SetSelectedIndex(int column);
    // The field of the selected column in the open dataset; nullptr when the
    // dataset is closed or no column is selected.
    TField* SelectedField() const;
    QString SelectedFieldName() const;
    // Whole text of the current record's value in the selected column; empty
    // when there is none.
    QString SelectedText() const;
    // Whether a cell is being edited in place, and its editor (nullptr when
    // none): the edit commands act on the editor's text then.
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    QLineEdit* CellEditor() const;
    // Puts SelectionText() on the clipboard as plain text when something is
    // selected; returns whether it did.
    bool CopySelectedToClipboard() const;
    // The text Copy takes. One cell (or none but a current one): its whole
    // text. Several: one line per selected row (top to bottom), the selected
    // columns in their shown order separated by tabs, an unselected cell
    // inside that block empty; with whole rows selected a first line of the
    // column titles. A value holding a tab, a line break or a double quote is
    // written in double quotes with its quotes doubled; NULL is empty.
    QString SelectionText() const;
    // The sort arrow in the title of `fieldName` (ascending or descending);
    // an empty name shows none.
    void ShowSortColumn(const QString& fieldName, bool descending);
    // Whether the user set the column's width by hand (kept from then on).
    bool ColumnSizedByHand(int column) const;
    // The widest a column gets by itself in the current font, in pixels.
    int ColumnWidthLimit() const;
    // Ctrl+End's action while rows are not all held (see above).
    std::function<void()> OnLast;

signals:
    void TitleClick(const QString& fieldName);
    // The selected column changed; -1 and an empty name when none is selected.
    void ColEnter(int column, const QString& fieldName);
    // Double click: row -1 for a column title, else the data row.
    void CellDblClick(int row, int column);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override; // a new font resizes the rows
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // A move of the current cell that no mouse or key event caused (the
    // program, the dataset's cursor) selects that cell alone, as before
    // several cells could be selected.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void FollowDataSet(int row);
    void ApplyEditTriggers();
    void AdjustRowHeader();
    // Gives each column the width of its title or of its widest cell among
    // the rows held, within limits (new columns, a new font); forgets the
    // widths set by hand.
    void FitColumns();
    // Widens each column not sized by hand that is too narrow for a cell of
    // the rows first..last (never narrows one).
    void WidenColumns(int first, int last);
    // Sets a column's width as the grid's own choice (not a hand-set width).
    void SetFittedWidth(int column, int width);

    TDataSetModel* m_model = nullptr;
    bool m_readOnly = false;
    bool m_following = false; // moving the current cell to the dataset's record
    int m_lastColumn = -1;
    bool m_fitting = false;        // the grid itself is setting a column's width
    std::vector<bool> m_handSized; // per logical column
};
