/*
 * Builds one table record at a time as raw bytes and hands it whole to the table component. The
 * constructor works out where and in which text form each column lies, so that a setter only looks
 * up its column and writes into the record buffer. A value that suits the column's form is written
 * directly; the others go through CoerceValue and Put, which holds memo values back. Post stores
 * those memo values, passes the buffer to the component and starts the next blank record. Each
 * setter, Post and Cancel first compares the open serial, because the column layout holds for one
 * opening of the table.
 */
#include "dbf_units/DbfAppender.h"

#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfFieldValue.h"
#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>

namespace {

bool IsMemoType(TFieldType type) {
    return type == TFieldType::ftMemo || type == TFieldType::ftBlob || type == TFieldType::ftGraphic;
}

bool IsCharacterType(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
           type == TFieldType::ftWideString;
}

// Whether CoerceValue gives a value of this kind back unchanged for a column
// of this type (the types a table's columns read as), so that the conversion
// and its copy can be skipped. Every other pair goes through CoerceValue.
bool CoercionKeeps(TValue::Kind kind, TFieldType type) {
    using enum TFieldType;
    // ftSmallint and ftInteger fall to the default on purpose: an integer for them still needs the
    // range check that CoerceValue makes.
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
        return kind == TValue::Kind::Text;
    case ftLargeint: // no range to check below the 64 bits a value holds
        return kind == TValue::Kind::Integer;
    case ftFloat:
        return kind == TValue::Kind::Float;
    case ftBoolean:
        return kind == TValue::Kind::Boolean;
    case ftDate:
        return kind == TValue::Kind::Date;
    case ftDateTime:
        return kind == TValue::Kind::DateTime;
    case ftBlob:
    case ftGraphic:
        return kind == TValue::Kind::Bytes;
    default:
        return false;
    }
}

// CoerceValue keeps an integer for an integer column when it is in the
// column's range (it raises otherwise).
bool InIntegerRange(std::int64_t v, TFieldType type) {
    // For example, 32767 passes for ftSmallint and 32768 does not; a type that is not an integer
    // type gives false for every value.
    if (type == TFieldType::ftSmallint)
        return v >= -32768 && v <= 32767;
    if (type == TFieldType::ftInteger)
        return v >= INT32_MIN && v <= INT32_MAX;
    return type == TFieldType::ftLargeint;
}

} // namespace

TDbfAppender::TDbfAppender(TDbf& dbf) : m_dbf(dbf) {
    if (!dbf.Active())
        throw Exception("Cannot perform this operation on a closed dataset");
    if (!dbf.CanModify())
        throw Exception("Cannot modify a read-only dataset");
    dbf.CheckWritable();
    // The serial changes at each open and close, so reopening even the same table ends this
    // appender's use; its Def pointers and offsets were taken from the earlier opening.
    m_openSerial = dbf.m_openSerial;
    const TDbfFile* file = dbf.DbfFile();
    m_recordSize = file->RecordSize();
    m_fillAutoInc = file->TableVersion() >= 5;
    const TDbfFieldDefs& defs = file->FileFieldDefs();
    // Only columns that both the dataset and the file have are taken; an index past the shorter
    // list raises as out of range.
    const int count = std::min(dbf.FieldCount(), defs.Count());
    m_columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TDbfFieldDef& def = defs[i];
        TColumn column;
        column.Def = &def;
        column.Type = dbf.Fields(i).DataType();
        column.Memo = IsMemoType(column.Type);
        // A memo column gets the General form, so no setter writes its value into the record bytes
        // directly; it ends up in Put.
        column.Form = column.Memo ? TDbfTextForm::General : DbfTextFormOf(def, column.Type, m_recordSize);
        column.Offset = def.FieldOffset();
        column.Size = def.Size();
        column.Prec = def.Prec();
        m_columns.push_back(column);
    }
    m_memos.resize(m_columns.size());
    m_record = dbf.m_blank;
    StartRecord();
}

void TDbfAppender::RaiseClosed() const {
    throw Exception("Cannot append to " + m_dbf.TablePath() + ": the table was closed");
}

void TDbfAppender::RaiseIndex(int index) {
    throw Exception("Field index " + std::to_string(index) + " out of range");
}

void TDbfAppender::StartRecord() {
    const std::vector<std::uint8_t>& blank = m_dbf.m_blank;
    // After Post the buffer is the component's former current record, which may be of another size
    // (empty, for instance); it is then assigned anew, otherwise its storage is reused.
    if (m_record.size() == blank.size())
        std::memcpy(m_record.data(), blank.data(), blank.size());
    else
        m_record = blank;
    // This must follow the copy of the blank record, which would overwrite the counters.
    if (m_fillAutoInc)
        m_dbf.DbfFile()->FillAutoIncFields(m_record.data());
    if (m_memosPending) {
        for (TValue& memo : m_memos)
            memo = TValue::Null();
        m_memosPending = false;
    }
}

// Each case that does not match breaks out to the general road below. A null matches no case, and
// 40000 for an ftSmallint column fails the range test and reaches CoerceValue, which raises.
void TDbfAppender::SetValue(int index, const TValue& value) {
    const TColumn& column = Column(index);
    std::uint8_t* bytes = m_record.data() + column.Offset;
    // A value of the column's own kind, written in the form SetFieldValue
    // gives it after CoerceValue and PutValue.
    switch (column.Form) {
    case TDbfTextForm::Integer:
        if (const auto* v = std::get_if<std::int64_t>(&value.Raw()); v && InIntegerRange(*v, column.Type)) {
            PutDbfIntegerText(bytes, column.Size, *v);
            return;
        }
        break;
    case TDbfTextForm::Float:
        if (const auto* v = std::get_if<double>(&value.Raw())) {
            PutDbfFloatText(bytes, column.Size, column.Prec, *v);
            return;
        }
        break;
    case TDbfTextForm::Date:
        // A date that exists gives itself back through its day number.
        if (const auto* v = std::get_if<TDate>(&value.Raw()); v && v->IsValid()) {
            PutDbfDateText(bytes, column.Size, *v);
            return;
        }
        break;
    case TDbfTextForm::Boolean:
        if (const auto* v = std::get_if<bool>(&value.Raw())) {
            PutDbfBooleanText(bytes, column.Size, *v);
            return;
        }
        break;
    case TDbfTextForm::Text:
        if (const auto* v = std::get_if<std::string>(&value.Raw())) {
            PutDbfStringText(bytes, column.Size, m_dbf.TableText(*v));
            return;
        }
        break;
    case TDbfTextForm::General:
        break;
    }
    // Null needs no conversion and goes to Put as it is.
    if (value.IsNull() || CoercionKeeps(value.GetKind(), column.Type))
        Put(index, column, value);
    else
        Put(index, column, CoerceValue(value, column.Type));
}

void TDbfAppender::SetText(int index, std::string_view utf8) {
    const TColumn& column = Column(index);
    std::uint8_t* bytes = m_record.data() + column.Offset;
    // Numbers already in their text form go into the column as text, without
    // a round trip through their value.
    switch (column.Form) {
    case TDbfTextForm::Text:
        PutDbfStringText(bytes, column.Size, m_dbf.TableText(utf8));
        return;
    case TDbfTextForm::Integer: {
        std::int64_t v = 0;
        // A number in its shortest form is its own digits.
        if (DbfShortestInteger(utf8, v) && InIntegerRange(v, column.Type)) {
            PutDbfIntegerDigits(bytes, column.Size, utf8);
            return;
        }
        const char* end = utf8.data() + utf8.size();
        const auto r = std::from_chars(utf8.data(), end, v);
        // The whole text must be one number: "12a" stops before the end and an overflowing number
        // sets an error, so both go on to CoerceValue. "007" parses to 7 and is written from that
        // value, not from its digits.
        if (!utf8.empty() && r.ec == std::errc() && r.ptr == end && InIntegerRange(v, column.Type)) {
            PutDbfIntegerText(bytes, column.Size, v);
            return;
        }
        break;
    }
    case TDbfTextForm::Float:
        if (PutDbfDecimalText(bytes, column.Size, column.Prec, utf8))
            return;
        break;
    case TDbfTextForm::Date:
        if (TDate date; DbfIsoDate(utf8, date)) {
            PutDbfIsoDateText(bytes, column.Size, utf8, date);
            return;
        }
        break;
    case TDbfTextForm::Boolean:
        // Only these exact spellings are taken here; "true" or "1" goes through CoerceValue.
        if (utf8 == "True" || utf8 == "False") {
            PutDbfBooleanText(bytes, column.Size, utf8[0] == 'T');
            return;
        }
        break;
    case TDbfTextForm::General:
        break;
    }
    // Reached by character columns whose form is General; PutText does the translation and the
    // writing, so no TValue is made.
    if (IsCharacterType(column.Type))
        m_dbf.PutText(*column.Def, m_recordSize, utf8, m_record.data());
    else
        Put(index, column, CoerceValue(TValue::FromText(std::string(utf8)), column.Type));
}

void TDbfAppender::SetInteger(int index, std::int64_t value) {
    const TColumn& column = Column(index);
    // Another kind of column, or a number out of range, goes to SetValue, which converts it or
    // raises.
    if (column.Form == TDbfTextForm::Integer && InIntegerRange(value, column.Type)) {
        PutDbfIntegerText(m_record.data() + column.Offset, column.Size, value);
        return;
    }
    SetValue(index, TValue::FromInt(value));
}

void TDbfAppender::SetFloat(int index, double value) {
    const TColumn& column = Column(index);
    if (column.Form == TDbfTextForm::Float) {
        PutDbfFloatText(m_record.data() + column.Offset, column.Size, column.Prec, value);
        return;
    }
    SetValue(index, TValue::FromFloat(value));
}

void TDbfAppender::SetBoolean(int index, bool value) {
    const TColumn& column = Column(index);
    if (column.Form == TDbfTextForm::Boolean) {
        PutDbfBooleanText(m_record.data() + column.Offset, column.Size, value);
        return;
    }
    SetValue(index, TValue::FromBool(value));
}

// Expects a value that is null or already of the column's type, as PutValue does no conversion.
void TDbfAppender::Put(int index, const TColumn& column, const TValue& value) {
    if (!column.Memo) {
        m_dbf.PutValue(*column.Def, m_recordSize, value, m_record.data());
        return;
    }
    // Checked before anything is kept, so a refused value leaves the earlier one in place. Null is
    // accepted without a memo file.
    if (!value.IsNull() && !m_dbf.m_engine->MemoFile())
        throw EDbfFileError("Cannot store a memo value: the memo file of " + m_dbf.TablePath() +
                            " is not open");
    m_memos[static_cast<std::size_t>(index)] = value;
    // The flag stays set when a memo is later set back to null; Post skips null entries itself.
    m_memosPending = m_memosPending || !value.IsNull();
}

void TDbfAppender::Post() {
    CheckOpen();
    m_dbf.CheckBrowseMode();
    // Tested again because ReadOnly can be changed after the appender was made.
    if (!m_dbf.CanModify())
        throw Exception("Cannot modify a read-only dataset");
    // Memos go first because PutMemo writes each block number into the record, which must be
    // complete before it is appended. The zeros say that there is no old value to write over.
    if (m_memosPending) {
        // In column order, as Post stores them.
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].Memo && !m_memos[i].IsNull())
                m_dbf.PutMemo(*m_columns[i].Def, m_recordSize, m_memos[i], m_record.data(), 0, 0);
    }
    // AppendBuilt leaves the former current record's bytes in m_record, so StartRecord has to run
    // before any field is set again.
    m_dbf.AppendBuilt(m_record);
    StartRecord();
}

// Setters touch only m_record and m_memos, so resetting these two is enough to drop the values
// set.
void TDbfAppender::Cancel() {
    CheckOpen();
    StartRecord();
}
