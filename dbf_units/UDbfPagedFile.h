#pragma once
// TPagedFile: the common base of the dBase table, memo and index files. A paged
// file is a header of HeaderSize bytes followed by fixed-size records of
// RecordSize bytes (table rows, memo blocks, index pages) numbered from 1:
//
//   offset 0                                    header (HeaderSize bytes, held in memory)
//   offset HeaderSize + (n - 1) * RecordSize    record n (RecordSize bytes)
//
// RecordCount is the number of whole records after the header; trailing bytes
// (the table's 0x1A end marker) are not counted. Nothing here knows what the
// bytes mean.
//
// Sharing: every paged file is entered in the process-wide registry
// OpenPagedFiles under the PagedFileKey of its path (absolute and lexically
// normal, letter case kept), so all users of one path share one object; two
// paths of one file that differ by more than "." and ".." (a symbolic or hard
// link) get an object each. Holders call AddRef once each and Release when done; the Release that
// brings RefCount to 0 removes the object from the registry and frees it. The
// registry itself owns nothing. Its use is serialised by one recursive mutex
// (RegistryLock), which callers hold across "find or construct, then AddRef".
//
// A file object is used by one thread at a time. Every transfer is checked: a
// write that fails or moves fewer bytes, and a short read of a whole record,
// raise EDbfFileError with the system's message. With write-behind on (the
// engine turns it on for table files) a failed write raises at the latest when
// the gathered bytes are written: at the next read, at Flush, or at close. Writes to a file opened
// read-only raise too, so a read-only open never changes a file.

#include "dbf_units/DbfFileSystem.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TPagedFile {
public:
    // Opens the file, or creates it when it is missing and CreateNew or
    // AutoCreate is set (never when ReadOnly is set). Raises
    // "Open: Table file not found : <name>" when it is missing otherwise.
    TPagedFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly);
    virtual ~TPagedFile();
    TPagedFile(const TPagedFile&) = delete;
    TPagedFile& operator=(const TPagedFile&) = delete;

    // Registry. FindPagedFile returns the open file whose PagedFileKey equals the
    // name's, or null. Hold RegistryLock() across a find and the AddRef after it.
    static std::unique_lock<std::recursive_mutex> RegistryLock();
    static TPagedFile* FindPagedFile(const std::string& fileName);
    static int OpenPagedFileCount();
    void AddRef();
    void Release();
    int RefCount() const { return m_refCount; }

    const std::string& FileName() const { return m_fileName; }
    const std::string& PathAsGiven() const { return m_path; }
    bool IsNew() const { return m_isNew; }
    bool ReadOnly() const { return m_readOnly; }

    int HeaderSize() const { return m_headerSize; }
    int RecordSize() const { return m_recordSize; }
    int RecordCount() const { return m_recordCount; }
    std::uint8_t* Header() { return m_header.empty() ? nullptr : m_header.data(); }
    const std::uint8_t* Header() const { return m_header.empty() ? nullptr : m_header.data(); }

    void SeekToRecord(int recNo);
    // Reads record n whole; raises when the file holds fewer bytes.
    void ReadRecord(int recNo, void* buffer);
    // Reads what the file holds of record n (up to RecordSize bytes) and returns
    // the number of bytes read; the rest of the buffer is left as it was.
    int ReadRecordPartial(int recNo, void* buffer);
    void WriteRecord(int recNo, const void* buffer);
    // Writes `count` bytes at the current position and moves past them.
    void WriteBytes(const void* buffer, std::size_t count);
    void WriteByte(std::uint8_t b) { WriteBytes(&b, 1); }
    virtual void WriteHeader();

    // Returns the number of header bytes the file held (the rest is zero).
    int SetHeaderSize(int size);
    void SetRecordSize(int size);
    void SetRecordCount(int count);
    void FillHeader(std::uint8_t value);

    std::int64_t FileLength() const { return m_fileLength; }

    // Whether anything was written to the file through this object: a holder
    // that changed nothing leaves the file as it found it (no header rewrite).
    bool Written() const { return m_written; }

    // The last `bytes` of the file are not counted as a record (a table's end
    // marker padded with blanks to a whole record, or old bytes after the
    // marker). A write that reaches past the first of those bytes counts the
    // bytes it covers; a size change counts them all again.
    void SetUncountedTail(std::int64_t bytes);

    // Write-behind: while on, contiguous writes (appended records) are gathered
    // in memory and written in large transfers; any read, any other write, a
    // size change, Flush and destruction write them first. A failure raises at
    // that point. Reads go through a read-ahead buffer that every write clears.
    void SetWriteBehind(bool on);
    void Flush();

protected:
    [[noreturn]] void RaiseWriteError(int error, std::int64_t written, std::size_t wanted) const;
    void ReadAt(std::int64_t offset, void* buffer, std::size_t count, bool whole);
    std::int64_t ReadAtPartial(std::int64_t offset, void* buffer, std::size_t count);
    void WriteAt(std::int64_t offset, const void* buffer, std::size_t count);
    void TruncateTo(std::int64_t length);
    std::int64_t RecordOffset(int recNo) const {
        return static_cast<std::int64_t>(m_headerSize) + static_cast<std::int64_t>(recNo - 1) * m_recordSize;
    }

private:
    void UpdateRecordCount();

    std::string m_path;     // as the caller wrote it
    std::string m_fileName; // PagedFileKey of the path: the registry key
    std::unique_ptr<TDbfFileHandle> m_handle;
    bool m_isNew = false;
    bool m_readOnly = false;
    int m_headerSize = 0;
    int m_recordSize = 0;
    int m_recordCount = 0;
    int m_refCount = 0;
    std::int64_t m_position = 0;
    std::int64_t m_fileLength = 0;
    std::vector<std::uint8_t> m_header;
    bool m_writeBehind = false;
    bool m_written = false;
    std::int64_t m_uncountedTail = 0;
    std::vector<std::uint8_t> m_pending; // gathered writes, starting at m_pendingOffset
    std::int64_t m_pendingOffset = 0;
    std::vector<std::uint8_t> m_cache; // read-ahead bytes, starting at m_cacheOffset
    std::int64_t m_cacheOffset = 0;
};

// Upper-cases ASCII letters (column and tag names compare that way).
std::string UpperCaseAscii(std::string text);

// The registry key of a path: absolute and lexically normal. Letter case is
// kept: on this system "t.dbf" and "T.DBF" are two files, and sharing one
// file object between them would write one table's records into the other.
std::string PagedFileKey(const std::string& path);
