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
    connect(titles, &QHeaderView::sectionDoubleClicked, this,
            [this](int logical) { emit CellDblClick(-1, logical); });

    // The titles and row marks keep the system font whatever font the cells
    // get: every property is set, so none is taken from the grid.
    QFont system = QApplication::font();
    system.setResolveMask(QFont::AllPropertiesResolved);
    titles->setFont(system);

    QHeaderView* rows = verticalHeader();
    rows->setFont(system);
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

void TDBGrid::FitColumns() {
    constexpr int sampleRows = 30;
    constexpr int minWidth = 40;
    constexpr int maxWidth = 300;
    const QFontMetrics cells = fontMetrics();
    const QFontMetrics titles = horizontalHeader()->fontMetrics();
    const int rows = std::min(m_model->rowCount(), sampleRows);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        int width = titles.horizontalAdvance(m_model->FieldName(column)) + 16;
        for (int row = 0; row < rows; ++row)
            width =
                std::max(width, cells.horizontalAdvance(m_model->index(row, column).data().toString()) + 12);
        setColumnWidth(column, std::clamp(width, minWidth, maxWidth));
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

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Rows and columns fit the new font (a larger font would cut every cell).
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
