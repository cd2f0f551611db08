#pragma once
// TRowPipe: hands rows from the thread that reads them to the thread that
// writes them, in batches, so that an export reads its next rows from the
// database while it formats and writes the ones before.
//
// The reader fills a batch (TakeEmpty gives one back for reuse, rows and
// their values keep their memory) and Puts it; the writer Takes batches in
// order and Recycles them. At most `depth` batches are in flight: a reader
// that is ahead waits. Close() says no more batches come; Fail() (the writer
// could not write) makes Put refuse from then on, so the reader stops.
//
// Two threads: one reader, one writer. Qt-free.

#include "platform/dataset/Value.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

class TRowPipe {
public:
    using Row = std::vector<TValue>;
    struct Batch {
        std::vector<Row> Rows;
        std::size_t Count = 0; // rows in use; the rest keep their memory for reuse
    };

    explicit TRowPipe(std::size_t depth = 4) : m_depth(depth) {}

    // Reader: an empty batch, recycled when one is there.
    Batch TakeEmpty();
    // Reader: hands over a batch; false when the writer has failed.
    bool Put(Batch batch);
    // Reader: no more batches.
    void Close();

    // Writer: the next batch; false once the pipe is closed and empty.
    bool Take(Batch& batch);
    void Recycle(Batch batch);
    // Writer: it cannot go on; the reader's Put refuses from now on.
    void Fail();
    bool Failed() const;

private:
    const std::size_t m_depth;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full;
    std::vector<Batch> m_empty;
    bool m_closed = false;
    bool m_failed = false;
};
