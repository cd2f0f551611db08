/*
 * Copies a memo field's value into a string, lets callers read and overwrite that copy at one
 * position shared by both, and puts it back into the field once. Commit does this, called directly
 * or by the destructor, so until then the field keeps its old value. A stream opened for reading
 * never changes the field.
 */
#include "dbf_units/DbfBlobStream.h"

#include "dbf_units/Dbf.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <cstring>

TMyBlobFile::TMyBlobFile(TDbf& dbf, int fieldIndex, TBlobStreamMode mode)
    : m_dbf(dbf), m_field(fieldIndex), m_mode(mode) {
    TField& field = dbf.Fields(fieldIndex);
    const TFieldType type = field.DataType();
    if (type != TFieldType::ftMemo && type != TFieldType::ftBlob && type != TFieldType::ftGraphic)
        throw Exception("Field '" + field.FieldName() + "' is not a memo field");
    if (mode != TBlobStreamMode::bmRead && dbf.State() != TDataSetState::dsEdit &&
        dbf.State() != TDataSetState::dsInsert)
        throw Exception("Dataset not in edit or insert mode");
    const TValue value = field.Value();
    if (!value.IsNull())
        m_data = value.ToText();
}

TMyBlobFile::~TMyBlobFile() {
    try {
        Commit();
    } catch (...) {
        // Call Commit to see the error; a destructor cannot report it.
    }
}

std::size_t TMyBlobFile::Read(char* buffer, std::size_t count) {
    // The position never passes the end, because Seek clamps it to the size, so this subtraction
    // cannot wrap.
    const std::size_t n = std::min(count, m_data.size() - m_position);
    std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return n;
}

void TMyBlobFile::Write(const char* buffer, std::size_t count) {
    if (m_mode == TBlobStreamMode::bmRead)
        throw Exception("The blob stream is opened for reading only");
    if (m_position + count > m_data.size())
        m_data.resize(m_position + count);
    std::memcpy(m_data.data() + m_position, buffer, count);
    m_position += count;
}

void TMyBlobFile::Commit() {
    if (m_mode == TBlobStreamMode::bmRead || m_committed)
        return;
    // Set before the field is touched, so that after an error the destructor does not try again.
    m_committed = true;
    // With ten stored bytes and three written from the start, three remain; at position 0 the
    // field is cleared.
    m_data.resize(m_position);
    TField& field = m_dbf.Fields(m_field);
    if (m_data.empty())
        field.Clear();
    else if (field.DataType() == TFieldType::ftMemo)
        field.SetValue(TValue::FromText(m_data));
    else
        field.SetValue(TValue::FromBytes(m_data));
}
