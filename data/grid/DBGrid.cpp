#include "data/grid/DBGrid.h"

#include "data/grid/DataSetModel.h"
#include "platform/dataset/DataSet.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), m_model(new TDataSetModel(nullptr, this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView* titles = horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setDefaultSectionSize(120);
    // A title click sorts; it must not select the column's cells as well.
    disconnect(titles, &QHeaderView::sectionPressed, nullptr, nullptr);
    disconnect(titles, &QHeaderView::sectionEntered, nullptr, nullptr);
    // sectionClicked is not sent at the end of a drag that moved a column.
    connect(titles, &QHeaderView::sectionClicked, this, [this](int logical) {
        const QString name = m_model->FieldName(logical);
        if (!name.isEmpty())
            emit TitleClick(name);
    });
    // A width the grid did not set itself was set by the user: it is kept.
    connect(titles, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!m_fitting && logical >= 0 && logical < static_cast<int>(m_handSized.size()))
            m_handSized[static_cast<std::size_t>(logical)] = true;
    });
    connect(titles, &QHeaderView::sectionDoubleClicked, this,
            [this](int logical) { emit CellDblClick(-1, logical); });

    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setHighlightSections(false);
    AdjustRowHeader();

    connect(m_model, &TDataSetModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_lastColumn >= m_model->columnCount()) {
            m_lastColumn = -1;
            emit ColEnter(-1, QString());
        }
        FitColumns();
        FollowDataSet(m_model->CurrentRow());
    });
    // Rows that arrive widen the columns they need more room in; so does a
    // row whose values changed (an edit posted).
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { WidenColumns(first, last); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.row() == bottomRight.row())
                    WidenColumns(topLeft.row(), bottomRight.row());
            });
    ApplyEditTriggers();
}

TDBGrid::~TDBGrid() {
    // Detach the view from its model while both are whole: the model is a child
    // and would otherwise be deleted after the view's own part is gone.
    setModel(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) {
    m_model->SetDataSource(source);
}

TDataSource* TDBGrid::DataSource() const {
    return m_model->DataSource();
}

void TDBGrid::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    ApplyEditTriggers();
}

void TDBGrid::ApplyEditTriggers() {
    setEditTriggers(m_readOnly ? QAbstractItemView::NoEditTriggers
                               : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::AdjustRowHeader() {
    // Compact rows: the text height plus a small margin; a narrow indicator column.
    const int height = fontMetrics().height() + 6;
    // The minimum first: a default below the old minimum would be raised to it.
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
    verticalHeader()->setFixedWidth(verticalHeader()->fontMetrics().horizontalAdvance(QChar(0x25B6)) + 14);
}

namespace {

constexpr int MinColumnWidth = 40;
constexpr int CellPadding = 12;
constexpr int TitlePadding = 16;

// Measures cell texts in one font. A text of ASCII characters is first
// estimated from the widths of its characters, read once per font; only a
// text whose estimate needs more than the column has is measured as a whole.
// Other texts are always measured whole (combined characters, other scripts).
class TCellMeasure {
public:
    explicit TCellMeasure(const QFontMetrics& metrics) : m_metrics(metrics) {
        for (int c = 0; c < 128; ++c)
            m_ascii[c] = metrics.horizontalAdvance(QChar(c));
    }
    // The width `text` needs, or `have` when it surely fits into `have`.
    int Need(const QString& text, int have) const {
        int estimate = CellPadding;
        for (const QChar c : text) {
            if (c.unicode() >= 128)
                return std::max(have, m_metrics.horizontalAdvance(text) + CellPadding);
            estimate += m_ascii[c.unicode()];
        }
        if (estimate <= have)
            return have;
        return std::max(have, m_metrics.horizontalAdvance(text) + CellPadding);
    }

private:
    QFontMetrics m_metrics;
    int m_ascii[128];
};

} // namespace

int TDBGrid::ColumnWidthLimit() const {
    return fontMetrics().averageCharWidth() * ColumnWidthCap + CellPadding;
}

bool TDBGrid::ColumnSizedByHand(int column) const {
    return column >= 0 && column < static_cast<int>(m_handSized.size()) &&
           m_handSized[static_cast<std::size_t>(column)];
}

void TDBGrid::SetFittedWidth(int column, int width) {
    m_fitting = true;
    setColumnWidth(column, width);
    m_fitting = false;
}

void TDBGrid::FitColumns() {
    const QFontMetrics titles = horizontalHeader()->fontMetrics();
    const int limit = std::max(ColumnWidthLimit(), MinColumnWidth);
    m_handSized.assign(static_cast<std::size_t>(m_model->columnCount()), false);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const int title = titles.horizontalAdvance(m_model->FieldName(column)) + TitlePadding;
        SetFittedWidth(column, std::clamp(title, MinColumnWidth, limit));
    }
    if (m_model->rowCount() > 0)
        WidenColumns(0, m_model->rowCount() - 1);
}

void TDBGrid::WidenColumns(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, m_model->rowCount() - 1);
    if (first > last)
        return;
    // A packet as the view scrolls (or a small table) is measured row by
    // row. A huge arrival (Last on a million rows) is sampled, so that its
    // cost stays that of a few thousand rows: its first and last rows, where
    // growing keys and counters are widest, and rows spread evenly between.
    constexpr int measuredRows = 3000;
    constexpr int edgeRows = 1000;
    std::vector<int> rows;
    const int count = last - first + 1;
    if (count <= measuredRows) {
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
    } else {
        for (int row = first; row < first + edgeRows; ++row)
            rows.push_back(row);
        const int spread = measuredRows - 2 * edgeRows;
        for (int i = 1; i <= spread; ++i)
            rows.push_back(first + edgeRows +
                           static_cast<int>(static_cast<long long>(count - 2 * edgeRows) * i / (spread + 1)));
        for (int row = last - edgeRows + 1; row <= last; ++row)
            rows.push_back(row);
    }
    const int limit = std::max(ColumnWidthLimit(), MinColumnWidth);
    const TCellMeasure measure(fontMetrics());
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (ColumnSizedByHand(column))
            continue;
        const int have = columnWidth(column);
        int need = have;
        for (std::size_t i = 0; i < rows.size() && need < limit; ++i)
            need = measure.Need(m_model->data(m_model->index(rows[i], column)).toString(), need);
        need = std::min(need, limit);
        if (need > have)
            SetFittedWidth(column, need);
    }
}

int TDBGrid::SelectedIndex() const {
    const QModelIndex current = currentIndex();
    if (current.isValid())
        return current.column();
    return m_lastColumn >= 0 && m_lastColumn < m_model->columnCount() ? m_lastColumn : -1;
}

void TDBGrid::SetSelectedIndex(int column) {
    if (column < 0 || column >= m_model->columnCount())
        return;
    const int row = m_model->CurrentRow();
    if (row >= 0) {
        setCurrentIndex(m_model->index(row, column));
        return;
    }
    if (column != m_lastColumn) {
        m_lastColumn = column;
        emit ColEnter(column, m_model->FieldName(column));
    }
}

TField* TDBGrid::SelectedField() const {
    TDataSet* dataSet = m_model->DataSet();
    const int column = SelectedIndex();
    if (!dataSet || !dataSet->Active() || column < 0 || column >= dataSet->FieldCount())
        return nullptr;
    return &dataSet->Fields(column);
}

QString TDBGrid::SelectedFieldName() const {
    return m_model->FieldName(SelectedIndex());
}

QString TDBGrid::SelectedText() const {
    const int column = SelectedIndex();
    const int row = m_model->CurrentRow();
    if (column < 0 || row < 0)
        return QString();
    return m_model->FullText(row, column);
}

QLineEdit* TDBGrid::CellEditor() const {
    if (!IsEditing())
        return nullptr;
    // A closed editor is hidden at once and deleted later: take the visible one.
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>())
        if (editor->isVisibleTo(viewport()))
            return editor;
    return nullptr;
}

namespace {

// A value as one field of a tab-separated line.
QString TabField(const QString& text) {
    if (!text.contains(QChar('\t')) && !text.contains(QChar('\n')) && !text.contains(QChar('\r')) &&
        !text.contains(QChar('"')))
        return text;
    QString quoted = text;
    quoted.replace(QChar('"'), QStringLiteral("\"\""));
    return QChar('"') + quoted + QChar('"');
}

} // namespace

QString TDBGrid::SelectionText() const {
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.size() <= 1)
        return SelectedText();
    std::vector<int> rows;
    std::vector<int> columns; // logical indexes, sorted by their shown position below
    for (const QModelIndex& index : selected) {
        rows.push_back(index.row());
        columns.push_back(index.column());
    }
    auto unique = [](std::vector<int>& v, auto less) {
        std::sort(v.begin(), v.end(), less);
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    unique(rows, std::less<int>());
    unique(columns, [this](int a, int b) {
        return horizontalHeader()->visualIndex(a) < horizontalHeader()->visualIndex(b);
    });
    bool wholeRows = true;
    for (int row : rows)
        wholeRows = wholeRows && selectionModel()->isRowSelected(row, QModelIndex());
    QStringList lines;
    if (wholeRows) {
        QStringList titles;
        for (int column : columns)
            titles << TabField(m_model->FieldName(column));
        lines << titles.join(QChar('\t'));
    }
    for (int row : rows) {
        QStringList fields;
        for (int column : columns) {
            const QModelIndex index = m_model->index(row, column);
            fields << (selectionModel()->isSelected(index) ? TabField(m_model->FullText(row, column))
                                                           : QString());
        }
        lines << fields.join(QChar('\t'));
    }
    return lines.join(QChar('\n'));
}

bool TDBGrid::CopySelectedToClipboard() const {
    const bool several = selectionModel() && selectionModel()->selectedIndexes().size() > 1;
    if (!several && (SelectedIndex() < 0 || m_model->CurrentRow() < 0))
        return false;
    QApplication::clipboard()->setText(SelectionText());
    return true;
}

void TDBGrid::ShowSortColumn(const QString& fieldName, bool descending) {
    const int column = fieldName.isEmpty() ? -1 : m_model->FieldColumn(fieldName);
    QHeaderView* titles = horizontalHeader();
    titles->setSortIndicatorShown(column >= 0);
    // -1 shows no arrow; the view is not sorting, so nothing is re-sorted.
    titles->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TDBGrid::FollowDataSet(int row) {
    if (m_following)
        return;
    const QModelIndex current = currentIndex();
    if (row < 0) {
        if (current.isValid()) {
            m_following = true;
            selectionModel()->clearCurrentIndex();
            selectionModel()->clearSelection();
            m_following = false;
        }
        return;
    }
    int column = current.isValid() ? current.column() : m_lastColumn;
    if (column < 0 || column >= m_model->columnCount())
        column = m_model->columnCount() > 0 ? horizontalHeader()->logicalIndex(0) : -1;
    if (column < 0)
        return;
    if (current.isValid() && current.row() == row && current.column() == column)
        return;
    m_following = true;
    const QModelIndex target = m_model->index(row, column);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    m_following = false;
    scrollTo(target);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    if (!m_following && !m_model->Syncing() && current.row() != m_model->CurrentRow()) {
        if (!m_model->MoveToRow(current.row())) {
            // The dataset stayed where it was: so does the grid.
            const int back = m_model->CurrentRow();
            if (back >= 0) {
                m_following = true;
                selectionModel()->setCurrentIndex(m_model->index(back, current.column()),
                                                  QItemSelectionModel::ClearAndSelect);
                m_following = false;
            }
        }
    }
    const int column = currentIndex().isValid() ? currentIndex().column() : current.column();
    if (column != m_lastColumn) {
        m_lastColumn = column;
        emit ColEnter(column, m_model->FieldName(column));
    }
}

QItemSelectionModel::SelectionFlags TDBGrid::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
    if (!event)
        return QItemSelectionModel::ClearAndSelect;
    return QTableView::selectionCommand(index, event);
}

QModelIndex TDBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Ctrl+End goes to the last record, not only to the last row held.
    if (cursorAction == MoveEnd && (modifiers & Qt::ControlModifier) && OnLast &&
        m_model->canFetchMore(QModelIndex())) {
        OnLast();
        return currentIndex();
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The titles and row marks take the cells' font (whatever a caller
        // gave them before), then rows and columns fit it: a larger font
        // would cut every cell and title.
        horizontalHeader()->setFont(font());
        verticalHeader()->setFont(font());
        AdjustRowHeader();
        FitColumns();
    }
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The press before made this cell current, so the dataset is on its row.
    if (index.isValid())
        emit CellDblClick(index.row(), index.column());
    QTableView::mouseDoubleClickEvent(event);
}
