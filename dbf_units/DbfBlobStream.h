#pragma once
// TMyBlobFile: an in-memory stream over one memo column (M, B or G) of the
// record shown or being edited in a TDbf. Opened for reading it holds the
// stored contents; opened for writing (or both) it hands its bytes back to the
// field when it is destroyed or Commit is called, cut at its current position
// as a stream written from the start is. The table writes them to the memo file
// when the record is posted.
//
// Owned by the caller; used on the thread of its component, while the
// component stays open and on the same record.

#include <string>

class TDbf;

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TMyBlobFile {
public:
    // Raises Exception when the field is not a memo column, or writing is
    // asked of a component that is not editing.
    TMyBlobFile(TDbf& dbf, int fieldIndex, TBlobStreamMode mode);
    ~TMyBlobFile();
    TMyBlobFile(const TMyBlobFile&) = delete;
    TMyBlobFile& operator=(const TMyBlobFile&) = delete;

    TBlobStreamMode Mode() const { return m_mode; }
    const std::string& Data() const { return m_data; }
    std::size_t Position() const { return m_position; }
    void Seek(std::size_t position) { m_position = std::min(position, m_data.size()); }
    // Reads up to `count` bytes from the position; returns the number read.
    std::size_t Read(char* buffer, std::size_t count);
    // Writes at the position, growing the stream as needed.
    void Write(const char* buffer, std::size_t count);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    // Hands the bytes up to the position to the field now (writing modes only).
    void Commit();

private:
    TDbf& m_dbf;
    int m_field;
    TBlobStreamMode m_mode;
    std::string m_data;
    std::size_t m_position = 0;
    bool m_committed = false;
};
