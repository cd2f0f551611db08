#pragma once
// The input layout of the dBase fuzz target: one byte of flags, the table's
// and the memo's lengths (32-bit little-endian), the table bytes, the memo
// bytes, and the rest as the index file. A length past the end of the input
// is cut to what is left, so every input splits somehow.
//
//   flag 0x01  the memo file exists      flag 0x08  also write (edit, append)
//   flag 0x02  the index file exists     flag 0x10  a missing memo is ignored
//   flag 0x04  deleted records are shown    flag 0x20  the memo file is FoxPro's
//                                            (".fpt" rather than ".dbt")
//
// Pure function; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

struct TDbfInput {
    bool HasMemo = false;
    bool HasIndex = false;
    bool ShowDeleted = false;
    bool Write = false;
    bool IgnoreMissingMemo = false;
    bool FoxProMemo = false;
    std::string Table;
    std::string Memo;
    std::string Index;
};

inline TDbfInput SplitDbfInput(const std::uint8_t* data, std::size_t size) {
    TDbfInput input;
    std::size_t at = 0;
    auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto length = [&]() {
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return n;
    };
    auto take = [&](std::size_t n) {
        n = std::min(n, size - at);
        std::string bytes(reinterpret_cast<const char*>(data) + at, n);
        at += n;
        return bytes;
    };
    const std::uint8_t flags = byte();
    input.HasMemo = (flags & 0x01) != 0;
    input.HasIndex = (flags & 0x02) != 0;
    input.ShowDeleted = (flags & 0x04) != 0;
    input.Write = (flags & 0x08) != 0;
    input.IgnoreMissingMemo = (flags & 0x10) != 0;
    input.FoxProMemo = (flags & 0x20) != 0;
    const std::uint32_t tableLength = length();
    const std::uint32_t memoLength = length();
    input.Table = take(tableLength);
    input.Memo = take(memoLength);
    input.Index = take(size - at);
    return input;
}
