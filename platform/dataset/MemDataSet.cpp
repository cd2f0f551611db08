/*
 * Keeps records as a vector of rows in memory and serves the dataset base by moving an index,
 * m_cursor, over them, with -1 for no current record. The base tracks its own position, so methods
 * that place the cursor outside the plain moves report it through SetCursor. Definitions come
 * first, then rows, and both survive Close; opening copies the definitions into the base. RowValue
 * and MoveToRow reach rows by number.
 */
#include "platform/dataset/MemDataSet.h"

#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

TMemDataSet::~TMemDataSet() {
    try {
        Close();
    } catch (...) {
        // Closing a memory dataset releases nothing that could fail.
    }
}

void TMemDataSet::SetFieldDefs(TFieldDefs defs) {
    if (Active())
        throw Exception("Cannot change the fields of an open dataset");
    m_defs = std::move(defs);
    // The held rows were converted to the old definitions, so they are dropped with them.
    m_rows.clear();
}

TMemDataSet::Row TMemDataSet::ConvertRow(Row row) const {
    if (static_cast<int>(row.size()) != m_defs.Count())
        throw Exception("A row of " + std::to_string(row.size()) + " values does not fit " +
                        std::to_string(m_defs.Count()) + " fields");
    // Converting on entry lets InternalGetValue return stored values as they are. Required is not
    // tested here, only when a record is posted.
    for (int i = 0; i < m_defs.Count(); ++i)
        row[static_cast<std::size_t>(i)] = CoerceValue(row[static_cast<std::size_t>(i)], m_defs[i].DataType);
    return row;
}

void TMemDataSet::AddRow(Row row) {
    if (Active() && State() != TDataSetState::dsBrowse)
        throw Exception("Cannot add rows while a record is being edited");
    // The conversion finishes before the vector grows, so a row with the wrong number of values
    // throws and leaves the rows unchanged.
    m_rows.push_back(ConvertRow(std::move(row)));
    if (!Active())
        return;
    if (m_cursor < 0) {
        // The dataset was empty: the new row becomes the current one.
        m_cursor = 0;
        SetCursor(0, true, false);
    }
    NotifyDataSetChanged();
}

void TMemDataSet::ClearRows() {
    if (Active() && State() != TDataSetState::dsBrowse)
        throw Exception("Cannot clear rows while a record is being edited");
    m_rows.clear();
    m_cursor = -1;
    if (!Active())
        return;
    SetCursor(-1, true, true);
    NotifyDataSetChanged();
}

void TMemDataSet::InternalOpen() {
    MutableFieldDefs() = m_defs;
    m_cursor = -1;
}

void TMemDataSet::InternalClose() {
    m_cursor = -1;
}

bool TMemDataSet::InternalFirst() {
    m_cursor = m_rows.empty() ? -1 : 0;
    return m_cursor == 0;
}

bool TMemDataSet::InternalNext() {
    // Also covers the start and the empty case: from -1 with three rows the cursor moves to 0,
    // with no rows it stays at -1.
    if (m_cursor + 1 >= static_cast<int>(m_rows.size()))
        return false;
    ++m_cursor;
    return true;
}

bool TMemDataSet::InternalPrior() {
    if (m_cursor <= 0)
        return false;
    --m_cursor;
    return true;
}

int TMemDataSet::InternalLast() {
    // With no rows this gives 0 - 1 = -1, which is both the "no record" cursor and the result the
    // base expects.
    m_cursor = static_cast<int>(m_rows.size()) - 1;
    return m_cursor;
}

TValue TMemDataSet::InternalGetValue(int index) {
    if (m_cursor < 0)
        return TValue::Null();
    return m_rows.at(static_cast<std::size_t>(m_cursor)).at(static_cast<std::size_t>(index));
}

void TMemDataSet::InternalPost(bool inserting, const std::vector<TValue>& buffer) {
    // Checked before any row is touched, so a refused post leaves the stored rows as they were.
    for (int i = 0; i < m_defs.Count(); ++i)
        if (m_defs[i].Required && buffer.at(static_cast<std::size_t>(i)).IsNull())
            throw Exception("Field '" + m_defs[i].Name + "' must have a value");
    if (inserting) {
        m_rows.push_back(buffer);
        // A new record goes to the end wherever the cursor stood, so the new position has to be
        // reported; an overwritten row keeps its place.
        m_cursor = static_cast<int>(m_rows.size()) - 1;
        SetCursor(m_cursor, false, false);
    } else {
        m_rows.at(static_cast<std::size_t>(m_cursor)) = buffer;
    }
}

void TMemDataSet::InternalDelete() {
    m_rows.erase(m_rows.begin() + m_cursor);
    // Erasing shifts the later rows down, so the index already names the next record. Deleting row
    // 2 of three leaves two rows and moves the cursor to 1; deleting the only row moves it to -1.
    if (m_cursor >= static_cast<int>(m_rows.size()))
        m_cursor = static_cast<int>(m_rows.size()) - 1;
    if (m_cursor < 0)
        SetCursor(-1, true, true);
    else
        SetCursor(m_cursor, false, false);
}

TValue TMemDataSet::RowValue(int row, int column) {
    CheckActive();
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        throw Exception("Record " + std::to_string(row) + " does not exist");
    if (column < 0 || column >= m_defs.Count())
        throw Exception("Field index " + std::to_string(column) + " out of range");
    // The row being edited is read through the base, which holds the edit buffer. During an insert
    // the new record has no stored row yet, so row numbers keep meaning stored rows.
    if (row == RecNo() && State() == TDataSetState::dsEdit)
        return GetFieldValue(column);
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void TMemDataSet::MoveToRow(int row) {
    CheckActive();
    // Comes before the range test, so the number is checked against the rows as they stand once
    // any pending edit is settled.
    CheckBrowseMode();
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        throw Exception("Record " + std::to_string(row) + " does not exist");
    m_cursor = row;
    SetCursor(row, false, false);
    NotifyScrolled();
}
