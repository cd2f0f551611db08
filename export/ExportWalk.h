#pragma once
// The walk every export format shares: pause the source's attached controls,
// start at its first row, hand each row to the format's writer (on a thread
// of the walk's own) until the end or a stop, count the rows written for the
// progress display, and resume the controls on every way out.
//
// The source is not moved back to its first row afterwards: a forward-only
// database cursor cannot go back, and nothing needs it there.
//
// The caller's thread alone uses the source; stopRequested and rowsWritten may
// be touched by another thread.

#include "export/RowPipe.h"
#include "export/RowTape.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/RowSink.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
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
// before each; returns the number of rows written. The rows are read here and
// written on a thread of the walk's own (TRowPipe), so the database's next
// rows come while the earlier ones are formatted; writeRow runs on that
// thread alone. An error of either side ends the walk after the rows read
// before it are written, and is raised here (a write error first).
template <typename WriteRow>
std::int64_t WalkRows(TDataSet& source, const std::atomic<bool>& stopRequested,
                      std::atomic<std::int64_t>& rowsWritten, WriteRow&& writeRow) {
    constexpr std::size_t BatchRows = 512;
    TControlsPause pause(source);
    TRowPipe pipe;
    std::int64_t written = 0;
    std::exception_ptr writeError;
    std::thread writer([&] {
        try {
            TRowPipe::Batch batch;
            while (pipe.Take(batch)) {
                for (std::size_t i = 0; i < batch.Count; ++i) {
                    writeRow(static_cast<const std::vector<TValue>&>(batch.Rows[i]));
                    rowsWritten.store(++written, std::memory_order_relaxed);
                }
                pipe.Recycle(std::move(batch));
            }
        } catch (...) {
            writeError = std::current_exception();
            pipe.Fail();
        }
    });
    std::exception_ptr readError;
    try {
        TRowPipe::Batch batch = pipe.TakeEmpty();
        source.First();
        while (!source.Eof() && !stopRequested.load(std::memory_order_relaxed)) {
            // The source's rows change places with spent ones of the batch,
            // which the source then fills with its next rows.
            batch.Count = source.TakeRows(batch.Rows, 0, BatchRows, &stopRequested);
            if (batch.Count == 0)
                break;
            if (!pipe.Put(std::move(batch)))
                break;
            batch = pipe.TakeEmpty();
        }
    } catch (...) {
        readError = std::current_exception();
    }
    pipe.Close();
    writer.join();
    if (writeError)
        std::rethrow_exception(writeError);
    if (readError)
        std::rethrow_exception(readError);
    pause.Resume();
    return written;
}

// As WalkRows, for a source that hands its rows to a sink (RowSink.h): the
// rows go to `sink` on the caller's thread as they are read, without values
// made for them or a thread between; the sink writes them as they come.
// Returns the number of rows handed; an error is raised after the rows
// handed before it.
inline std::int64_t WalkRowsInto(TDataSet& source, TDirectRowSource& direct, TRowSink& sink,
                                 const std::atomic<bool>& stopRequested,
                                 std::atomic<std::int64_t>& rowsWritten) {
    constexpr std::size_t BatchRows = 512;
    TControlsPause pause(source);
    std::int64_t written = 0;
    source.First();
    while (!source.Eof() && !stopRequested.load(std::memory_order_relaxed)) {
        const std::size_t handed = direct.TakeRowsInto(sink, BatchRows, &stopRequested);
        if (handed == 0)
            break;
        written += static_cast<std::int64_t>(handed);
        rowsWritten.store(written, std::memory_order_relaxed);
    }
    pause.Resume();
    return written;
}

// As WalkRowsInto, with the writing on a thread of the walk's own: the rows
// the source hands are recorded on tapes (RowTape.h) on the caller's thread
// and written by writeRow(tape, begin, end) (the row's cells [begin, end) of
// tape.Cells) on that thread alone, so the database's next rows are read
// while the earlier ones are written. Returns the number of rows written; an
// error of either side ends the walk after the rows read before it are
// written, and is raised here (a write error first).
template <typename WriteRow>
std::int64_t WalkRowsTaped(TDataSet& source, TDirectRowSource& direct, const std::atomic<bool>& stopRequested,
                           std::atomic<std::int64_t>& rowsWritten, WriteRow&& writeRow) {
    constexpr std::size_t BatchRows = 512;
    TControlsPause pause(source);
    TTapePipe pipe;
    std::int64_t written = 0;
    std::exception_ptr writeError;
    std::thread writer([&] {
        try {
            TRowTape tape;
            while (pipe.Take(tape)) {
                std::size_t begin = 0;
                for (const std::size_t end : tape.RowEnds) {
                    writeRow(static_cast<const TRowTape&>(tape), begin, end);
                    begin = end;
                    rowsWritten.store(++written, std::memory_order_relaxed);
                }
                pipe.Recycle(std::move(tape));
            }
        } catch (...) {
            writeError = std::current_exception();
            pipe.Fail();
        }
    });
    std::exception_ptr readError;
    bool halted = false; // the writer failed: the rows read are not wanted
    TRowTape tape = pipe.TakeEmpty();
    TTapeRecorder recorder(tape, BatchRows, [&](TRowTape& full) {
        if (!halted && !pipe.Put(std::move(full)))
            halted = true;
        full = halted ? TRowTape() : pipe.TakeEmpty();
    });
    try {
        source.First();
        while (!halted && !source.Eof() && !stopRequested.load(std::memory_order_relaxed)) {
            if (direct.TakeRowsInto(recorder, BatchRows, &stopRequested) == 0)
                break;
        }
    } catch (...) {
        readError = std::current_exception();
    }
    // The whole rows read last (a row an error cut short is not among them).
    if (!halted && tape.Rows() > 0)
        pipe.Put(std::move(tape));
    pipe.Close();
    writer.join();
    if (writeError)
        std::rethrow_exception(writeError);
    if (readError)
        std::rethrow_exception(readError);
    pause.Resume();
    return written;
}
