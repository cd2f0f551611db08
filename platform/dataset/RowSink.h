#pragma once
// TRowSink: a receiver of rows value by value, for a reader of many rows (an
// export) that writes each value out at once and keeps none. A database
// cursor hands a stored integer, float or text to it as it is, with no value
// made, and what a sink does with it is what it would do with the value the
// cursor would otherwise have made: Integer(v) stands for TValue::FromInt(v),
// Float for FromFloat, Boolean for FromBool, Bytes for FromBytes, and Text(t)
// for a value whose text form (Value.h) is exactly `t`, a text or a date,
// time or date-time stored in its own text form. Anything else comes made,
// through Value(). The columns of a row come in order, then EndRow().
//
// TDirectRowSource: a dataset that can hand its rows to a sink so
// (TakeRowsInto), beside TDataSet::TakeRows.
//
// The caller's thread alone; the views given are valid during the call only.
// Qt-free.

#include "platform/dataset/Value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TRowSink {
public:
    virtual ~TRowSink() = default;
    virtual void Null() = 0;
    virtual void Integer(std::int64_t v) = 0;
    virtual void Float(double v) = 0;
    virtual void Boolean(bool v) = 0;
    virtual void Text(std::string_view text) = 0;
    virtual void Bytes(std::string_view bytes) = 0;
    virtual void Value(const TValue& value) = 0;
    virtual void EndRow() = 0;
};

class TDirectRowSource {
public:
    virtual ~TDirectRowSource() = default;
    // As TDataSet::TakeRows: hands up to `count` rows, from the current one
    // on, to `sink` and stands on the first row not handed, or at the end;
    // returns how many were handed (0 at the end), and hands no further row
    // once `stop` (when given) is set. The dataset is open and in browse mode.
    virtual std::size_t TakeRowsInto(TRowSink& sink, std::size_t count, const std::atomic<bool>* stop) = 0;
};

// Hands `values` to `sink` as one row.
inline void PutRow(TRowSink& sink, const std::vector<TValue>& values) {
    for (const TValue& value : values)
        sink.Value(value);
    sink.EndRow();
}
