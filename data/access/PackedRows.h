#pragma once
// TPackedRows: rows of values kept as packed bytes in large chunks, for the
// cached dataset's rows as fetched. A row of nine columns takes about 70 bytes
// here against some 450 as a vector of TValue in a heap object of its own.
//
// A row is appended once and then only read; it is addressed by the handle
// Append returned, valid until Clear. A row never spans two chunks; one larger
// than a chunk gets a chunk of its own size.
//
// Row format: the number of values (varint), then per value a tag byte and
// its payload:
//   0 NULL              (no payload)
//   1 False, 2 True     (no payload)
//   3 integer           zigzag varint
//   4 float             the 8 bytes of the double as stored in memory
//   5 decimal text      varint length, bytes
//   6 text              varint length, bytes (any bytes, NULs included)
//   7 date              zigzag varints: year, month, day
//   8 time              zigzag varints: hour, minute, second, microsecond
//   9 datetime          the date's three varints, then the time's four
//  10 bytes             varint length, bytes
//  11 infinite date     zigzag varints: infinite (+1 or -1), then the date's three
//  12 datetime with an  zigzag varints: the date's infinite, has-offset (0 or 1),
//     offset or an      offset seconds, then the date's three and the time's four
//     infinite date
// A date or date-time of the calendar without an offset takes 7 or 9, the
// others 11 or 12.
// Every field of a date or time is kept as given, so a value reads back equal
// to what was stored (an out-of-range month included).
//
// Rows packed by one owner (a load reading a file on a worker) can be handed
// to another whole, chunk by chunk, without being copied (TakeRowsOf).
//
// Qt-free. One thread at a time.

#include "platform/dataset/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPackedRows {
public:
    using THandle = std::uint64_t;
    static constexpr THandle NoRow = ~THandle{0};
    static constexpr std::size_t ChunkBytes = 4u << 20;

    TPackedRows() = default;
    TPackedRows(const TPackedRows&) = delete;
    TPackedRows& operator=(const TPackedRows&) = delete;

    THandle Append(const std::vector<TValue>& values);
    // Number of values of a row.
    int Count(THandle row) const;
    // One value of a row; raises for a column out of range.
    TValue Value(THandle row, int column) const;
    // Every value of a row into `out` (resized to the row's count).
    void Read(THandle row, std::vector<TValue>& out) const;
    // Takes over every row of `other` without copying (its chunks are moved
    // here; `other` is left empty) and returns what to add to a handle of
    // `other` to address the same row here.
    THandle TakeRowsOf(TPackedRows& other);
    // Exchanges every row with `other`.
    void Swap(TPackedRows& other) noexcept {
        m_chunks.swap(other.m_chunks);
        m_scratch.swap(other.m_scratch);
    }
    // Drops every row and gives the memory back.
    void Clear();
    // Bytes allocated for rows.
    std::size_t BytesHeld() const;

private:
    struct TChunk {
        std::unique_ptr<char[]> Data;
        std::size_t Size = 0;
        std::size_t Used = 0;
    };
    const char* Start(THandle row) const;

    std::vector<TChunk> m_chunks;
    std::string m_scratch; // the row being encoded
};
