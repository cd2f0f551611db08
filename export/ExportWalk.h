#pragma once
// The walk every export format shares: pause the source's attached controls,
// start at its first row, hand each row to the format's writer until the end
// or a stop, count the rows for the progress display, and resume the controls
// on every way out.
//
// The source is not moved back to its first row afterwards: a forward-only
// database cursor cannot go back, and nothing needs it there.
//
// The caller's thread alone uses the source; stopRequested and rowsWritten may
// be touched by another thread.

#include "platform/dataset/DataSet.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Disables the controls for its lifetime. Resume() enables them again and lets
// its error reach the caller; the destructor does it on an error path, where
// the first error is the one reported.
class TControlsPause {
public:
    explicit TControlsPause(TDataSet& dataSet) : m_dataSet(dataSet) { m_dataSet.DisableControls(); }
    ~TControlsPause() {
        if (!m_paused)
            return;
        try {
            m_dataSet.EnableControls();
        } catch (...) {
            // Already unwinding from the error that is reported.
        }
    }
    TControlsPause(const TControlsPause&) = delete;
    TControlsPause& operator=(const TControlsPause&) = delete;

    void Resume() {
        m_paused = false;
        m_dataSet.EnableControls();
    }

private:
    TDataSet& m_dataSet;
    bool m_paused = true;
};

// The source's fields in order, looked up once.
inline std::vector<TField*> FieldsOf(TDataSet& source) {
    std::vector<TField*> fields;
    fields.reserve(static_cast<std::size_t>(source.FieldCount()));
    for (int i = 0; i < source.FieldCount(); ++i)
        fields.push_back(&source.Fields(i));
    return fields;
}

// Calls writeRow(values) for each row from the first, checking the stop flag
// before each; returns the number of rows written. The values are the row
// the source holds where it keeps one (no copy per value), else read through
// its fields.
template <typename WriteRow>
std::int64_t WalkRows(TDataSet& source, const std::atomic<bool>& stopRequested,
                      std::atomic<std::int64_t>& rowsWritten, WriteRow&& writeRow) {
    TControlsPause pause(source);
    const std::vector<TField*> fields = FieldsOf(source);
    std::vector<TValue> read(fields.size());
    source.First();
    std::int64_t count = 0;
    while (!source.Eof() && !stopRequested.load(std::memory_order_relaxed)) {
        const std::vector<TValue>* values = source.CurrentValues();
        if (!values) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                read[i] = fields[i]->Value();
            values = &read;
        }
        writeRow(*values);
        rowsWritten.store(++count, std::memory_order_relaxed);
        source.Next();
    }
    pause.Resume();
    return count;
}
