/*
 * Presents the dataset's held rows as a Qt table and keeps a count of rows and a copy of the
 * columns that views are told about. Sync is the one place that changes these two, and the
 * dataset's notifications, fetches and a change of source all lead to it. Reads go from data
 * through Value straight to the dataset, with no cell cache. Edits go from setData through
 * GoToRow, Edit, SetAsString and Post. Between a change in the dataset and the next Sync, m_rows
 * may differ from HeldRows, so methods check the one that fits their purpose.
 */
#include "data/grid/DataSetModel.h"

#include "data/grid/GridText.h"
#include "platform/core/Exception.h"
#include "platform/dataset/RowAccess.h"
#include "platform/ui/Application.h"

#include <QColor>
#include <QFont>
#include <exception>

namespace {

bool Editing(const TDataSet& dataSet) {
    return dataSet.State() == TDataSetState::dsEdit || dataSet.State() == TDataSetState::dsInsert;
}

// A lone carriage return counts as a line break as well.
bool HasLineBreak(const QString& text) {
    return text.contains(QChar('\n')) || text.contains(QChar('\r'));
}

} // namespace

TDataSetModel::TDataSetModel(TDataSource* source, QObject* parent) : QAbstractTableModel(parent) {
    SetDataSource(source);
}

TDataSetModel::~TDataSetModel() {
    RelinkDataSource(m_source, nullptr, this);
}

void TDataSetModel::SetDataSource(TDataSource* source) {
    if (RelinkDataSource(m_source, source, this))
        Sync(true);
}

TDataSet* TDataSetModel::DataSet() const {
    return m_source ? m_source->DataSet() : nullptr;
}

// A closed dataset gives nullptr too, so callers need no separate check for being open.
TRowAccess* TDataSetModel::Rows() const {
    TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active() ? dataSet->RowAccess() : nullptr;
}

bool TDataSetModel::IsOpen() const {
    const TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active();
}

QString TDataSetModel::FieldName(int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return QString();
    return m_columns[static_cast<std::size_t>(column)].Name;
}

// When two fields share a name, the first one is returned.
int TDataSetModel::FieldColumn(const QString& name) const {
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Takes a snapshot of names and types, empty for a closed dataset. Sync compares it with m_columns
// to decide whether the views need a reset.
std::vector<TDataSetModel::TColumn> TDataSetModel::CurrentColumns() const {
    std::vector<TColumn> columns;
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return columns;
    columns.reserve(static_cast<std::size_t>(dataSet->FieldCount()));
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField& field = dataSet->Fields(i);
        columns.push_back(TColumn{QString::fromStdString(field.FieldName()), field.DataType()});
    }
    return columns;
}

int TDataSetModel::HeldRows() const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return 0;
    if (const TRowAccess* rows = dataSet->RowAccess())
        return std::max(rows->RowsHeld(), 0);
    // Any other dataset: only its current record can be read.
    return dataSet->RecNo() >= 0 && !(dataSet->Bof() && dataSet->Eof()) ? 1 : 0;
}

bool TDataSetModel::Inserting() const {
    const TDataSet* dataSet = DataSet();
    return dataSet && dataSet->State() == TDataSetState::dsInsert;
}

// Answers in terms of the rows shown, not those held: a record the views have not been told about
// yet gives -1. With 30 rows shown and RecNo 40 the result is -1 until Sync has raised m_rows
// above 40.
int TDataSetModel::CurrentRow() const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        return -1;
    const int held = HeldRows();
    // The new record comes right after the held rows. With 30 held it is row 30, reported once
    // m_rows has become 31.
    if (Inserting())
        return held < m_rows ? held : -1;
    const int recNo = dataSet->RecNo();
    if (recNo < 0 || held == 0)
        return -1;
    if (!dataSet->RowAccess())
        return 0;
    return recNo < m_rows ? recNo : -1;
}

TValue TDataSetModel::Value(int row, int column) const {
    TDataSet* dataSet = DataSet();
    // The column is checked against the dataset itself, as m_columns may still describe the
    // columns from before the latest change.
    if (!dataSet || !dataSet->Active() || row < 0 || column < 0 || column >= dataSet->FieldCount())
        return TValue::Null();
    const int held = HeldRows();
    try {
        // Past the held rows only the record being inserted has a value, and it is read from the
        // dataset's current record.
        if (row >= held)
            return row == held && Inserting() ? dataSet->GetFieldValue(column) : TValue::Null();
        if (TRowAccess* rows = dataSet->RowAccess())
            return rows->RowValue(row, column);
        return dataSet->GetFieldValue(column);
    } catch (const std::exception&) {
        // A cell that cannot be read shows nothing; painting must not raise.
        return TValue::Null();
    }
}

QString TDataSetModel::FullText(int row, int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return QString();
    return ::FullText(Value(row, column), m_columns[static_cast<std::size_t>(column)].Type);
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gives 0 here and in columnCount.
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= static_cast<int>(m_columns.size()))
        return QVariant();
    const TColumn& column = m_columns[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole: {
        const TValue value = Value(index.row(), index.column());
        return value.IsNull() ? NullCellText() : CellText(value, column.Type);
    }
    case Qt::ForegroundRole:
        if (Value(index.row(), index.column()).IsNull())
            return QColor(0x80, 0x80, 0x80);
        return QVariant();
    case IsNullRole:
        return Value(index.row(), index.column()).IsNull();
    case Qt::EditRole:
    case FullTextRole:
        return ::FullText(Value(index.row(), index.column()), column.Type);
    case Qt::ToolTipRole: {
        const TValue value = Value(index.row(), index.column());
        const QString cell = CellText(value, column.Type);
        // Binary values keep the short cell text as their tip, so the full text is not built for
        // them.
        if (IsBinaryValue(value, column.Type))
            return cell;
        const QString whole = ::FullText(value, column.Type);
        // A tip appears only where the cell does not already show the whole text. It is cut at
        // 2000 characters: a text of 2500 gives 2000 and an ellipsis.
        if (cell == whole)
            return QVariant();
        return whole.size() > 2000 ? whole.left(2000) + QChar(0x2026) : whole;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((IsRightAligned(column.Type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::FontRole: {
        // Rows with pending changes and NULL cells are drawn in italics.
        const int status = data(index, RowStatusRole).toInt();
        // The value is read only when the row has no pending change, since a pending change
        // already decides for italics.
        if (status == static_cast<int>(TRowState::Unmodified) && !Value(index.row(), index.column()).IsNull())
            return QVariant();
        QFont font;
        font.setItalic(true);
        return font;
    }
    case FieldNameRole:
        return column.Name;
    case RowStatusRole: {
        // The new record lies beyond the held rows, so it is answered here and row access is not
        // asked about it.
        if (index.row() == HeldRows() && Inserting())
            return static_cast<int>(TRowState::Inserted);
        if (const TRowAccess* rows = Rows())
            return static_cast<int>(rows->RowState(index.row()));
        return static_cast<int>(TRowState::Unmodified);
    }
    default:
        return QVariant();
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(m_columns.size()))
            return QVariant();
        const TColumn& column = m_columns[static_cast<std::size_t>(section)];
        switch (role) {
        case Qt::DisplayRole:
        case FieldNameRole:
            return column.Name;
        case Qt::ToolTipRole: {
            const std::string typeName = FieldTypeName(column.Type);
            return typeName.empty() ? column.Name
                                    : column.Name + " (" + QString::fromStdString(typeName) + ")";
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return QVariant();
        }
    }
    if (section < 0 || section >= m_rows)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const TDataSet* dataSet = DataSet();
    const bool current = section == CurrentRow();
    // The status is per row, so column 0 stands for the whole row. Without columns the index is
    // invalid, data returns an empty variant and the status becomes 0.
    const auto status = static_cast<TRowState>(data(index(section, 0), RowStatusRole).toInt());
    if (role == Qt::ToolTipRole) {
        // The insert or edit state goes before the pending change, which is still named for a
        // current row that is only being browsed.
        if (current && dataSet && dataSet->State() == TDataSetState::dsInsert)
            return tr("New record");
        if (current && dataSet && dataSet->State() == TDataSetState::dsEdit)
            return tr("Editing");
        if (status == TRowState::Modified)
            return tr("Changed, not applied");
        if (status == TRowState::Inserted)
            return tr("Inserted, not applied");
        return QVariant();
    }
    // The current row's mark hides the bullet: a changed row shows the pointer while the cursor is
    // on it and the bullet after the cursor leaves.
    if (current && dataSet) {
        if (dataSet->State() == TDataSetState::dsInsert)
            return QString(QChar(0x2731)); // heavy asterisk
        if (dataSet->State() == TDataSetState::dsEdit)
            return QString(QChar(0x270E)); // pencil
        return QString(QChar(0x25B6));     // pointer
    }
    if (status != TRowState::Unmodified)
        return QString(QChar(0x2022)); // bullet: a pending change
    return QString();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= static_cast<int>(m_columns.size()))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || !dataSet->CanModify())
        return result;
    const TColumn& column = m_columns[static_cast<std::size_t>(index.column())];
    // The type is tested first, so a binary column is refused without reading its value.
    if (IsBinaryType(column.Type))
        return result;
    // A column of another type can still hold a value that counts as binary, so the value is
    // tested too. Line breaks are looked for in the full text, not in the text the cell displays.
    const TValue value = Value(index.row(), index.column());
    if (IsBinaryValue(value, column.Type) || HasLineBreak(::FullText(value, column.Type)))
        return result;
    return result | Qt::ItemIsEditable;
}

// Lets errors through to its callers: MoveToRow and setData each catch and display them.
void TDataSetModel::GoToRow(int row) {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active())
        throw Exception("Cannot perform this operation on a closed dataset");
    if (Inserting() && row == HeldRows())
        return; // already on the record being inserted
    if (TRowAccess* rows = dataSet->RowAccess()) {
        rows->MoveToRow(row);
        return;
    }
    // Other datasets show their current record only, as row 0.
}

bool TDataSetModel::MoveToRow(int row) {
    if (row == CurrentRow())
        return true;
    try {
        GoToRow(row);
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    // Success is judged by where the cursor ended up, not by the absence of an error. Without row
    // access nothing moves, so asking for row 3 returns false.
    return CurrentRow() == row;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TDataSet* dataSet = DataSet();
    const QString text = value.toString();
    // A NULL cell has an empty full text, so closing its editor without typing leaves it NULL
    // instead of storing an empty string.
    if (text == FullText(index.row(), index.column()))
        return true; // unchanged: no pending change
    bool startedEdit = false;
    try {
        // A row already being edited or inserted is not moved to again, so that operation simply
        // continues with this value.
        if (!(index.row() == CurrentRow() && Editing(*dataSet)))
            GoToRow(index.row());
        // Only an edit opened here is cancelled on failure. One that was already under way stays
        // open, with the values entered in its other fields.
        if (dataSet->State() == TDataSetState::dsBrowse) {
            dataSet->Edit();
            startedEdit = true;
        }
        dataSet->Fields(index.column()).SetAsString(text.toStdString());
        // This also ends an edit or insert that was started elsewhere on the same row.
        dataSet->Post();
        return true;
    } catch (...) {
        // Keeps hold of the first error while Cancel runs, since Cancel may raise one of its own.
        const std::exception_ptr error = std::current_exception();
        if (startedEdit) {
            try {
                dataSet->Cancel();
            } catch (...) {
                // The first error is the one to show.
            }
        }
        ShowDefaultError(error);
        return false;
    }
}

bool TDataSetModel::canFetchMore(const QModelIndex& parent) const {
    // After a failed fetch the view would keep asking and the error would be displayed over and
    // over. While inserting, the place after the held rows belongs to the new record, so no rows
    // are added there.
    if (parent.isValid() || m_fetchFailed || Inserting())
        return false;
    const TRowAccess* rows = Rows();
    if (!rows)
        return false;
    // Also true when nothing is left to read but some held rows are not shown yet.
    return rows->RowsHeld() > m_rows || !rows->AllRowsHeld();
}

void TDataSetModel::ShowHeldRows() {
    Sync(false);
}

bool TDataSetModel::EnsureRow(int row) {
    TRowAccess* rows = Rows();
    // m_fetchFailed is not tested, so an explicit request tries again even after fetchMore has
    // stopped asking.
    if (rows && row >= m_rows && !Inserting()) {
        try {
            rows->EnsureRowHeld(row);
        } catch (...) {
            m_fetchFailed = true;
            ShowDefaultError(std::current_exception());
        }
        // Runs after a failure as well, so rows that arrived before the error are shown.
        Sync(false);
    }
    return row >= 0 && row < m_rows;
}

void TDataSetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    // canFetchMore has already made sure that Rows is not null. With 30 rows both held and shown,
    // the other branch asks for row 59, which is one batch of 30 more.
    if (Rows()->RowsHeld() > m_rows)
        Sync(false); // rows fetched meanwhile by someone else: show them first
    else
        EnsureRow(m_rows + FetchBatch - 1);
}

void TDataSetModel::Sync(bool refreshCells) {
    // A view may react to the signals below by calling back into the model. Such a nested call is
    // dropped, because a second begin/end pair must not start inside the first.
    if (m_syncing)
        return;
    TDataSet* dataSet = DataSet();
    const bool active = dataSet && dataSet->Active();
    std::vector<TColumn> columns = CurrentColumns();
    // 30 held rows give 30, or 31 while inserting; a closed dataset gives 0.
    const int target = active ? HeldRows() + (Inserting() ? 1 : 0) : 0;
    {
        // Views hear of the change inside this block and must not move the dataset meanwhile.
        m_syncing = true;
        // The destructor clears the flag even if a slot raises. The block ends before
        // UpdateCurrentMark, so receivers of CurrentRowChanged find Syncing false and may move the
        // dataset.
        struct TClear {
            bool& Flag;
            ~TClear() { Flag = false; }
        } clear{m_syncing};
        // A closed dataset is remembered as null, so reopening it after the close was synced
        // resets the views even if its columns are the same.
        if (dataSet != m_shownDataSet || columns != m_columns || (!active && m_rows > 0)) {
            beginResetModel();
            m_shownDataSet = active ? dataSet : nullptr;
            m_columns = std::move(columns);
            m_rows = target;
            m_fetchFailed = false;
            m_lastCurrent = -1;
            endResetModel();
        } else {
            // Growing from 30 to 60 announces rows 30 to 59.
            if (target > m_rows) {
                beginInsertRows(QModelIndex(), m_rows, target - 1);
                m_rows = target;
                endInsertRows();
            } else if (target < m_rows) {
                // Rows always leave at the end, whichever record was deleted. If record 4 of 30
                // goes, row 29 is removed, and the refresh below makes the views read the shifted
                // values again.
                beginRemoveRows(QModelIndex(), target, m_rows - 1);
                m_rows = target;
                endRemoveRows();
            }
            if (refreshCells && m_rows > 0 && !m_columns.empty()) {
                emit dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_columns.size()) - 1));
                emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
            }
        }
    }
    UpdateCurrentMark();
}

void TDataSetModel::EmitRowChanged(int row) {
    // Accepts -1, so callers can pass CurrentRow without testing it.
    if (row < 0 || row >= m_rows || m_columns.empty())
        return;
    emit dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TDataSetModel::UpdateCurrentMark() {
    const int current = CurrentRow();
    // The old row's header is repainted to drop its mark. A row that has since been removed is
    // skipped.
    if (m_lastCurrent >= 0 && m_lastCurrent < m_rows && m_lastCurrent != current)
        emit headerDataChanged(Qt::Vertical, m_lastCurrent, m_lastCurrent);
    if (current >= 0)
        emit headerDataChanged(Qt::Vertical, current, current);
    // Stored before the signal, so a receiver that moves the cursor again starts from the right
    // previous row. The signal is sent even when the row is the same as before.
    m_lastCurrent = current;
    emit CurrentRowChanged(current);
}

void TDataSetModel::DataSetChanged() {
    Sync(true);
}

void TDataSetModel::RecordChanged() {
    // Sync comes first because CurrentRow is limited by m_rows, and a record just added would
    // otherwise give -1.
    Sync(false);
    EmitRowChanged(CurrentRow());
}

void TDataSetModel::Scrolled() {
    Sync(false);
    TDataSet* dataSet = DataSet();
    if (dataSet && dataSet->Active() && !dataSet->RowAccess())
        EmitRowChanged(0); // row 0 shows whichever record is current
}

void TDataSetModel::StateChanged() {
    // Entering insert state adds the extra row and leaving it takes that row away. The row update
    // then repaints the header, whose mark depends on the state.
    Sync(false);
    EmitRowChanged(CurrentRow());
}
