// Fuzz target: rows of values from servers kept packed (TPackedRows, the
// cached dataset's rows as fetched). The input is read as rows of values of
// every kind with any part values (integers of any size, floats of any bit
// pattern, texts with NULs, out-of-range dates and times, infinite dates,
// offsets); each row is appended, and every row must read back equal, as a
// whole and its last value alone, with a column out of range refused.
//
// Input (FuzzReader.h): per row a count byte (values, at most 31), then per
// value a kind byte and its parts.
//
// The rows of earlier inputs stay in the store (up to HeldLimit bytes, then
// it is cleared), as a fetch keeps appending: a fresh store per input would
// spend the run on its first 4 MB chunk. What a row reads back never depends
// on the rows before it, so an input that fails here fails alone too.

#include "FuzzReader.h"
#include "data/access/PackedRows.h"
#include "platform/core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t HeldLimit = 64u << 20;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Equal to the bit: a float NaN reads back as the same NaN.
bool Same(const TValue& a, const TValue& b) {
    if (a.GetKind() == TValue::Kind::Float && b.GetKind() == TValue::Kind::Float) {
        const double x = std::get<double>(a.Raw());
        const double y = std::get<double>(b.Raw());
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

TDate DateOf(TFuzzReader& input) {
    TDate d;
    d.Year = input.Int32();
    d.Month = input.Int32();
    d.Day = input.Int32();
    return d;
}

TTime TimeOf(TFuzzReader& input) {
    TTime t;
    t.Hour = input.Int32();
    t.Minute = input.Int32();
    t.Second = input.Int32();
    t.Usec = input.Int32();
    return t;
}

TValue ValueOf(TFuzzReader& input) {
    switch (input.Byte() % 11) {
    case 0:
        return TValue::Null();
    case 1:
        return TValue::FromBool((input.Byte() & 1) != 0);
    case 2:
        return TValue::FromInt(input.Signed64());
    case 3: {
        const std::uint64_t bits = input.Number(8);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return TValue::FromFloat(v);
    }
    case 4:
        return TValue::FromDecimal(input.Text());
    case 5:
        return TValue::FromText(input.Text());
    case 6: {
        TDate d = DateOf(input);
        d.Infinite = static_cast<std::int8_t>(input.Byte());
        return TValue::FromDate(d);
    }
    case 7:
        return TValue::FromTime(TimeOf(input));
    case 8: {
        TDateTime dt;
        dt.Date = DateOf(input);
        dt.Time = TimeOf(input);
        return TValue::FromDateTime(dt);
    }
    case 9: {
        TDateTime dt;
        dt.Date = DateOf(input);
        dt.Time = TimeOf(input);
        const std::uint8_t flags = input.Byte();
        dt.Date.Infinite = static_cast<std::int8_t>(flags % 3) - 1;
        dt.HasOffset = (flags & 4) != 0;
        dt.OffsetSeconds = input.Int32();
        return TValue::FromDateTime(dt);
    }
    default:
        return TValue::FromBytes(input.Text());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TPackedRows rows;
    if (rows.BytesHeld() > HeldLimit)
        rows.Clear();
    TFuzzReader input(data, size);
    std::vector<std::vector<TValue>> written;
    std::vector<TPackedRows::THandle> handles;
    while (!input.AtEnd()) {
        std::vector<TValue> row(input.Byte() % 32);
        for (TValue& value : row)
            value = ValueOf(input);
        handles.push_back(rows.Append(row));
        written.push_back(std::move(row));
    }
    std::vector<TValue> read;
    for (std::size_t r = 0; r < written.size(); ++r) {
        const std::vector<TValue>& row = written[r];
        rows.Read(handles[r], read);
        Check(read.size() == row.size() && rows.Count(handles[r]) == static_cast<int>(row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            Check(Same(read[c], row[c]));
        // One value alone, which skips the ones before it: the last.
        if (!row.empty())
            Check(Same(rows.Value(handles[r], static_cast<int>(row.size() - 1)), row.back()));
    }
    if (!written.empty()) {
        try {
            (void)rows.Value(handles.back(), static_cast<int>(written.back().size()));
            std::abort(); // a column past the row's end
        } catch (const Exception&) {
        }
    }
    return 0;
}
