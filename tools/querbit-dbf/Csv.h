#pragma once
// RFC 4180 CSV for the dBase tool: a reader of records (quoted fields may hold
// commas, quotes and line breaks; CRLF or LF line ends) and a writer that quotes
// a field only when it must. ReadCsvRecord and WriteCsvRecord take one record
// at a time from and to a stream; TCsvReader and TCsvWriter do the same work
// through large blocks of their own and into strings kept from record to
// record, for tables of many records. Both readers read every input to the
// same records. Plain functions and classes owned by their caller; any thread.

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Reads the next record; nullopt at the end of the input. Raises Exception on
// an unterminated quoted field.
std::optional<std::vector<std::string>> ReadCsvRecord(std::istream& in);
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields);

// Reads records from `in` in blocks of `blockSize` bytes: it reads ahead of
// the records it gives, so the stream is left past them.
class TCsvReader {
public:
    explicit TCsvReader(std::istream& in, std::size_t blockSize = 1 << 20);
    TCsvReader(const TCsvReader&) = delete;
    TCsvReader& operator=(const TCsvReader&) = delete;

    // Reads the next record into `fields`, whose strings are reused; false
    // (and `fields` empty) at the end of the input. Raises as ReadCsvRecord.
    bool Next(std::vector<std::string>& fields);

    // For the record reader: the next byte, EOF at the end.
    int Get() {
        if (m_at == m_end && !Fill())
            return EOF;
        return static_cast<unsigned char>(m_buffer[m_at++]);
    }
    int Peek() {
        if (m_at == m_end && !Fill())
            return EOF;
        return static_cast<unsigned char>(m_buffer[m_at]);
    }
    // Appends to `field` the bytes from here up to the first that
    // `stops` holds, within what is read already.
    template <class Stops> void TakeRun(std::string& field, Stops stops) {
        std::size_t at = m_at;
        while (at < m_end && !stops(m_buffer[at]))
            ++at;
        field.append(m_buffer.data() + m_at, at - m_at);
        m_at = at;
    }

private:
    bool Fill();

    std::istream& m_in;
    std::vector<char> m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
};

// Writes records into a buffer of its own and hands it to `out` whenever it
// holds `blockSize` bytes, and at Flush. The caller checks `out` after Flush
// (and may after Write): a failed write leaves it failed.
class TCsvWriter {
public:
    explicit TCsvWriter(std::ostream& out, std::size_t blockSize = 1 << 20);
    TCsvWriter(const TCsvWriter&) = delete;
    TCsvWriter& operator=(const TCsvWriter&) = delete;

    // The same text as WriteCsvRecord.
    void Write(const std::vector<std::string>& fields);
    void Flush();

private:
    void Put(std::string_view field);

    std::ostream& m_out;
    std::size_t m_blockSize;
    std::string m_buffer;
};
