#pragma once
// TRowTape: rows as a database result hands them value by value (RowSink.h),
// kept in a compact form (one cell per column, texts and bytes copied into
// one buffer, values made by the source kept as they are) for another thread
// to write. TTapeRecorder is the sink that fills a tape and hands it on once
// it holds a batch of rows; TTapePipe carries the tapes from the reading
// thread to the writing one and back for reuse, so the database's next rows
// are read while the earlier ones are written, without a value made for
// each.
//
// A tape, its recorder and its cells belong to one thread at a time: the
// reader fills a tape, Puts it, and the writer Takes it and Recycles it. At
// most `depth` tapes are in flight; a reader that is ahead waits. Close()
// says no more tapes come; Fail() (the writer could not write) makes Put
// refuse from then on, so the reader stops. Qt-free.

#include "platform/dataset/RowSink.h"
#include "platform/dataset/Value.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct TRowTape {
    enum class TKind : std::uint8_t { Null, Integer, Float, Boolean, Text, Bytes, Value };
    struct TCell {
        TKind Kind = TKind::Null;
        std::uint32_t Size = 0; // of a text or bytes
        union {
            std::int64_t Integer; // an integer, a boolean (0 or 1)
            double Float;
            std::size_t At; // a text's first byte in Texts, a value's place in Values
        };
        TCell() : Integer(0) {}
    };

    std::vector<TCell> Cells;         // the rows' columns, one row after the other
    std::vector<std::size_t> RowEnds; // the end of each row in Cells
    std::string Texts;                // texts and bytes
    std::vector<TValue> Values;       // values made by the source (the first ValueCount in use)
    std::size_t ValueCount = 0;

    std::size_t Rows() const { return RowEnds.size(); }
    std::string_view TextOf(const TCell& cell) const {
        return std::string_view(Texts).substr(cell.At, cell.Size);
    }
    const TValue& ValueOf(const TCell& cell) const { return Values[cell.At]; }
    // Empty, keeping its memory.
    void Clear() {
        Cells.clear();
        RowEnds.clear();
        Texts.clear();
        ValueCount = 0;
    }
};

// Records the rows handed to it into a tape; once the tape holds `batchRows`
// rows (or many bytes of text) it is handed to `full`, which gives back the
// tape to go on with.
class TTapeRecorder final : public TRowSink {
public:
    using TFull = std::function<void(TRowTape& tape)>;
    TTapeRecorder(TRowTape& tape, std::size_t batchRows, TFull full)
        : m_tape(&tape), m_batchRows(batchRows), m_full(std::move(full)) {}

    TRowTape& Tape() { return *m_tape; }
    void SetTape(TRowTape& tape) { m_tape = &tape; }

    void Null() override { Add(TRowTape::TKind::Null); }
    void Integer(std::int64_t v) override { Add(TRowTape::TKind::Integer).Integer = v; }
    void Float(double v) override { Add(TRowTape::TKind::Float).Float = v; }
    void Boolean(bool v) override { Add(TRowTape::TKind::Boolean).Integer = v ? 1 : 0; }
    void Text(std::string_view text) override { AddText(TRowTape::TKind::Text, text); }
    void Bytes(std::string_view bytes) override { AddText(TRowTape::TKind::Bytes, bytes); }
    void Value(const TValue& value) override {
        TRowTape& tape = *m_tape;
        if (tape.Values.size() <= tape.ValueCount)
            tape.Values.resize(tape.ValueCount + 1);
        tape.Values[tape.ValueCount] = value;
        Add(TRowTape::TKind::Value).At = tape.ValueCount++;
    }
    void EndRow() override {
        TRowTape& tape = *m_tape;
        tape.RowEnds.push_back(tape.Cells.size());
        if (tape.RowEnds.size() >= m_batchRows || tape.Texts.size() >= TextLimit)
            m_full(tape);
    }

private:
    static constexpr std::size_t TextLimit = 4 * 1024 * 1024;

    TRowTape::TCell& Add(TRowTape::TKind kind) {
        TRowTape::TCell& cell = m_tape->Cells.emplace_back();
        cell.Kind = kind;
        return cell;
    }
    void AddText(TRowTape::TKind kind, std::string_view text) {
        TRowTape& tape = *m_tape;
        TRowTape::TCell& cell = Add(kind);
        cell.At = tape.Texts.size();
        cell.Size = static_cast<std::uint32_t>(text.size());
        tape.Texts.append(text);
    }

    TRowTape* m_tape;
    const std::size_t m_batchRows;
    TFull m_full;
};

class TTapePipe {
public:
    explicit TTapePipe(std::size_t depth = 4) : m_depth(depth) {}

    // Reader: an empty tape, recycled when one is there.
    TRowTape TakeEmpty() {
        std::lock_guard lock(m_mutex);
        if (m_empty.empty())
            return TRowTape();
        TRowTape tape = std::move(m_empty.back());
        m_empty.pop_back();
        return tape;
    }
    // Reader: hands over a tape; false when the writer has failed.
    bool Put(TRowTape tape) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_full.size() < m_depth; });
        if (m_failed)
            return false;
        m_full.push_back(std::move(tape));
        m_changed.notify_all();
        return true;
    }
    // Reader: no more tapes.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    bool Failed() const {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

    // Writer: the next tape; false once the pipe is closed and empty.
    bool Take(TRowTape& tape) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || !m_full.empty(); });
        if (m_full.empty())
            return false;
        tape = std::move(m_full.front());
        m_full.pop_front();
        m_changed.notify_all();
        return true;
    }
    void Recycle(TRowTape tape) {
        tape.Clear();
        std::lock_guard lock(m_mutex);
        m_empty.push_back(std::move(tape));
    }
    // Writer: it cannot go on; the reader's Put refuses from now on.
    void Fail() {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_changed.notify_all();
    }

private:
    const std::size_t m_depth;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TRowTape> m_full;
    std::vector<TRowTape> m_empty;
    bool m_closed = false;
    bool m_failed = false;
};
