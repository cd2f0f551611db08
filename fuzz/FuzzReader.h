#pragma once
// Reads a fuzz input as a sequence of small pieces for targets whose reader
// takes more than one text or number: bytes, little-endian numbers, texts
// with a one-byte length in front, and the rest of the input. Reading past
// the end gives zeros and empty texts, so every input splits somehow and the
// same input always splits the same way.
//
// Not thread-safe; one input at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TFuzzReader {
public:
    TFuzzReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_at >= m_size; }
    std::size_t Left() const { return m_size - m_at; }

    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    // `bytes` bytes (at most 8), least significant first.
    std::uint64_t Number(int bytes) {
        std::uint64_t n = 0;
        for (int i = 0; i < bytes; ++i)
            n |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        return n;
    }
    std::int64_t Signed64() { return static_cast<std::int64_t>(Number(8)); }
    int Int32() { return static_cast<int>(static_cast<std::uint32_t>(Number(4))); }

    // A length byte, then that many bytes (cut to what is left).
    std::string Text() { return Take(Byte()); }
    // Everything not read yet.
    std::string Rest() { return Take(Left()); }

private:
    std::string Take(std::size_t n) {
        if (n > Left())
            n = Left();
        std::string bytes(reinterpret_cast<const char*>(m_data) + m_at, n);
        m_at += n;
        return bytes;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};
