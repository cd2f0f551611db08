#pragma once
// TDbfAppender: appends records to an open table component (TDbf) from
// values, for writers of many rows (the dBase export). It builds each record
// in a buffer of its own and appends it whole, without the dataset's editing
// state, its edit buffer of values and its per-field notices; the records it
// writes are byte for byte those that Append, setting the same fields
// (TField::SetValue) and Post write:
//
//   SetValue   converts the value to the column's type as a field does
//              (CoerceValue, with its errors), writes it into the record and
//              raises EDbfFileError "Field data too long :..." when it does
//              not fit; memo and blob values are kept until Post
//   SetText    SetValue of a text value, without making one; a number, date
//              or logical already in its text form ("12.5", "2024-02-29",
//              "True") is written from the text, without a round trip
//              through its value, where that gives the same bytes
//   SetInteger, SetFloat, SetBoolean
//              SetValue of an integer, double or boolean value, without
//              making one where the column is of that value's own kind
//   Post       writes the memo values to the memo file, appends the record
//              (gathered with the ones before it and written in large
//              transfers; a failed write raises at the latest at Close) and
//              makes it the component's current record; attached controls
//              hear one DataSetChanged
//   Cancel     drops the record being built
//
// A value of the column's own kind (an integer for a number column without
// decimals, a double for one with decimals, a date, a boolean, a text for a
// character column) goes straight to the column's form in DbfFieldValue.h;
// every other value takes the component's own road (CoerceValue, PutValue).
//
// A record starts with every column empty (as after Append); a value that
// raises leaves the record as it was, to be completed, posted or cancelled.
// Calls raise Exception once the component was closed (or reopened) after the
// appender was made.
//
// Owned by the caller; used on the thread of its component, while that stays
// alive.

#include "dbf_units/Dbf.h"
#include "dbf_units/DbfFieldValue.h"
#include "platform/dataset/FieldType.h"
#include "platform/dataset/Value.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TDbfAppender {
public:
    // Raises Exception when the component is closed or read-only.
    explicit TDbfAppender(TDbf& dbf);
    TDbfAppender(const TDbfAppender&) = delete;
    TDbfAppender& operator=(const TDbfAppender&) = delete;

    int FieldCount() const { return static_cast<int>(m_columns.size()); }
    void SetValue(int index, const TValue& value);
    void SetText(int index, std::string_view utf8);
    void SetInteger(int index, std::int64_t value);
    void SetFloat(int index, double value);
    void SetBoolean(int index, bool value);
    void Post();
    void Cancel();

private:
    struct TColumn {
        const TDbfFieldDef* Def = nullptr;
        TFieldType Type = TFieldType::ftUnknown;   // the field's dataset type
        bool Memo = false;                         // Memo, Blob or Graphic
        TDbfTextForm Form = TDbfTextForm::General; // how a value of the column's own kind goes into its bytes
        int Offset = 0;                            // where the column's bytes start in the record
        int Size = 0;
        int Prec = 0;
    };

    void CheckOpen() const {
        if (m_dbf.m_openSerial != m_openSerial)
            RaiseClosed();
    }
    const TColumn& Column(int index) const {
        CheckOpen();
        if (index < 0 || index >= FieldCount())
            RaiseIndex(index);
        return m_columns[static_cast<std::size_t>(index)];
    }
    [[noreturn]] void RaiseClosed() const;
    [[noreturn]] static void RaiseIndex(int index);
    void Put(int index, const TColumn& column, const TValue& value);
    void StartRecord();

    TDbf& m_dbf;
    int m_openSerial = 0;
    int m_recordSize = 0;
    bool m_fillAutoInc = false; // a dBase 7 table: new records start with their counters
    std::vector<TColumn> m_columns;
    std::vector<std::uint8_t> m_record;
    std::vector<TValue> m_memos; // per column; values to store at Post
    bool m_memosPending = false;
};
