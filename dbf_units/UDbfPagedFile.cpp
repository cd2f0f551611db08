/*
 * Turns record numbers into byte offsets and moves the bytes through a TDbfFileHandle, keeping a
 * list of open files so that one path can share one object. Reads funnel through ReadAtPartial and
 * writes through WriteAt; between them they keep the gathered writes, the read-ahead cache and the
 * length held in memory in step with each other. UpdateRecordCount derives the record count from
 * that length, so it has to run after the length, the sizes or the uncounted tail change. A
 * subclass sets header and record size after construction, and until then the file counts no
 * records.
 */
#include "dbf_units/UDbfPagedFile.h"

#include "dbf_units/DbfErrors.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Recursive because a thread that holds RegistryLock goes on to call FindPagedFile, the
// constructor or AddRef, which lock again; a plain mutex would deadlock there.
std::recursive_mutex& RegistryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// OpenPagedFiles: ordered, non-owning.
std::vector<TPagedFile*>& OpenPagedFiles() {
    static std::vector<TPagedFile*> files;
    return files;
}

} // namespace

// Bytes outside a to z pass through unchanged, so accented letters keep their case whatever the
// locale.
std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Works on the text of the path, so a file that does not exist yet has a key too. With /data as
// the working directory, "x/../t.dbf" becomes "/data/t.dbf". If the absolute path cannot be found,
// the path as given is normalised instead.
std::string PagedFileKey(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

// The reference count starts at 0: constructing does not count as holding, so the creator still
// has to call AddRef.
TPagedFile::TPagedFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly)
    : m_path(fileName), m_fileName(PagedFileKey(fileName)), m_readOnly(readOnly) {
    TDbfFileSystem& fs = TDbfFileSystem::Current();
    int error = 0;
    // An existing file is opened with its contents intact even when createNew is set, and IsNew
    // stays false; emptying it is left to the subclass, as TDBTFile does with TruncateTo.
    if (fs.Exists(fileName)) {
        m_handle = fs.Open(fileName, readOnly, false, error);
        if (!m_handle)
            throw EDbfFileError("Cannot open file \"" + fileName + "\". " + SystemErrorText(error));
    } else if ((autoCreate || createNew) && !readOnly) {
        m_handle = fs.Open(fileName, false, true, error);
        if (!m_handle)
            throw EDbfFileError("Cannot create file \"" + fileName + "\". " + SystemErrorText(error));
        m_isNew = true;
    } else {
        throw Exception("Open: Table file not found : " + fileName);
    }
    m_fileLength = m_handle->Length(error);
    if (m_fileLength < 0)
        throw EDbfFileError("Cannot open file \"" + fileName + "\". " + SystemErrorText(error));
    // Registered last, after the checks that can throw: the destructor does not run for a
    // constructor that threw, so an earlier entry would be left pointing at freed memory.
    auto lock = RegistryLock();
    OpenPagedFiles().push_back(this);
}

namespace {
// Serves as the read-ahead size, the most that is gathered before a flush, and the size from which
// a write bypasses gathering.
constexpr std::size_t BufferSize = 64 * 1024;
constexpr std::size_t CacheableRead = 4096;
} // namespace

TPagedFile::~TPagedFile() {
    try {
        Flush();
    } catch (...) {
        // Holders flush before they let go; nothing can be reported here.
    }
    // Normally Release has removed it already; a subclass whose constructor
    // failed leaves it registered, and a failed open must not leave it behind.
    auto lock = RegistryLock();
    auto& files = OpenPagedFiles();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

std::unique_lock<std::recursive_mutex> TPagedFile::RegistryLock() {
    return std::unique_lock<std::recursive_mutex>(RegistryMutex());
}

TPagedFile* TPagedFile::FindPagedFile(const std::string& fileName) {
    const std::string key = PagedFileKey(fileName);
    auto lock = RegistryLock();
    for (TPagedFile* file : OpenPagedFiles())
        if (file->m_fileName == key)
            return file;
    return nullptr;
}

int TPagedFile::OpenPagedFileCount() {
    auto lock = RegistryLock();
    return static_cast<int>(OpenPagedFiles().size());
}

void TPagedFile::AddRef() {
    auto lock = RegistryLock();
    ++m_refCount;
}

// The entry is removed under the lock, so a later FindPagedFile cannot return an object that is
// about to be deleted. The destructor takes the lock again itself.
void TPagedFile::Release() {
    auto lock = RegistryLock();
    if (--m_refCount <= 0) {
        auto& files = OpenPagedFiles();
        files.erase(std::remove(files.begin(), files.end(), this), files.end());
        lock.unlock();
        delete this; // the last holder frees the shared object
    }
}

// The division drops a partial record: with a 97-byte header, 20-byte records and a 158-byte file,
// (158 - 97) / 20 gives 3 and the end marker is ignored. A file shorter than its header counts 0.
void TPagedFile::UpdateRecordCount() {
    if (m_recordSize <= 0) {
        m_recordCount = 0;
        return;
    }
    const std::int64_t count = (m_fileLength - m_uncountedTail - m_headerSize) / m_recordSize;
    m_recordCount = count < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(count, INT32_MAX));
}

void TPagedFile::SetUncountedTail(std::int64_t bytes) {
    m_uncountedTail = std::clamp<std::int64_t>(bytes, 0, m_fileLength);
    UpdateRecordCount();
}

// With a 512-byte header and 512-byte records, record 3 starts at 512 + 2 * 512 = 1536. Nothing is
// checked against the file's length here.
void TPagedFile::SeekToRecord(int recNo) {
    m_position = RecordOffset(recNo);
}

void TPagedFile::SetWriteBehind(bool on) {
    // Flushed before the switch, so a failed write raises here and leaves write-behind on.
    if (!on)
        Flush();
    m_writeBehind = on;
}

void TPagedFile::Flush() {
    if (m_pending.empty())
        return;
    const std::size_t wanted = m_pending.size();
    TDbfIoResult r;
    try {
        r = m_handle->WriteAt(m_pendingOffset, m_pending.data(), wanted);
    } catch (...) {
        // Dropped so that a later Flush, such as the destructor's, does not try the same bytes
        // again.
        m_pending.clear();
        throw;
    }
    // Emptied whatever happened, keeping its room for the next writes.
    m_pending.clear();
    if (r.Bytes < 0 || static_cast<std::size_t>(r.Bytes) != wanted) {
        // The length counted the gathered bytes; take the file's own again.
        int error = 0;
        const std::int64_t length = m_handle->Length(error);
        if (length >= 0)
            m_fileLength = length;
        UpdateRecordCount();
        RaiseWriteError(r.Error, r.Bytes, wanted);
    }
}

void TPagedFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, bool whole) {
    const std::int64_t got = ReadAtPartial(offset, buffer, count);
    if (whole && static_cast<std::size_t>(got) != count)
        throw EDbfFileError("Cannot read file \"" + m_path + "\": " + std::to_string(count) +
                            " bytes expected at offset " + std::to_string(offset) + ", " +
                            std::to_string(got) + " read (the file is truncated)");
}

// Gathered bytes must reach the file first, since the handle cannot see them. A short count means
// the file ended; a failed read raises.
std::int64_t TPagedFile::ReadAtPartial(std::int64_t offset, void* buffer, std::size_t count) {
    Flush();
    if (m_writeBehind && count <= CacheableRead) {
        const auto inCache = [&] {
            return offset >= m_cacheOffset && offset + static_cast<std::int64_t>(count) <=
                                                  m_cacheOffset + static_cast<std::int64_t>(m_cache.size());
        };
        // The whole request must lie in the cache. With 65536 bytes cached from offset 97, a
        // 20-byte read at 65617 would end at 65637, past 65633, so the cache is refilled from
        // 65617.
        if (!inCache()) {
            m_cache.resize(BufferSize);
            const TDbfIoResult r = m_handle->ReadAt(offset, m_cache.data(), m_cache.size());
            if (r.Bytes < 0) {
                m_cache.clear();
                throw EDbfFileError("Cannot read file \"" + m_path + "\". " + SystemErrorText(r.Error));
            }
            m_cache.resize(static_cast<std::size_t>(r.Bytes));
            m_cacheOffset = offset;
        }
        // Less than count when the file ends inside the request, and 0 when the offset is at or
        // past the end.
        const std::int64_t available =
            std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                   m_cacheOffset + static_cast<std::int64_t>(m_cache.size()) - offset);
        if (available > 0)
            std::memcpy(buffer, m_cache.data() + (offset - m_cacheOffset),
                        static_cast<std::size_t>(available));
        return std::max<std::int64_t>(available, 0);
    }
    const TDbfIoResult r = m_handle->ReadAt(offset, buffer, count);
    if (r.Bytes < 0)
        throw EDbfFileError("Cannot read file \"" + m_path + "\". " + SystemErrorText(r.Error));
    return r.Bytes;
}

void TPagedFile::RaiseWriteError(int error, std::int64_t written, std::size_t wanted) const {
    if (written < 0)
        throw EDbfFileError("Cannot write file \"" + m_path + "\". " + SystemErrorText(error));
    // A short write that carries no error code is reported as a full disk.
    throw EDbfFileError("Cannot write file \"" + m_path + "\": " + std::to_string(written) + " of " +
                        std::to_string(wanted) + " bytes written. " +
                        SystemErrorText(error ? error : ENOSPC));
}

// Example for the tail: length 177 with 20 uncounted bytes starting at 157. Writing one byte at
// 157 ends at 158, not above 177 - 20 + 1, so the tail stays; writing 20 bytes there ends at 177
// and the tail becomes 0.
void TPagedFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t count) {
    if (m_readOnly)
        throw EDbfFileError("Cannot write file \"" + m_path + "\": it is opened read-only");
    m_written = true;
    // Rewriting the end marker in place keeps the tail uncounted; what is
    // written over the rest of it (an appended record) is counted, and the
    // bytes after that stay uncounted.
    if (m_uncountedTail > 0 && offset + static_cast<std::int64_t>(count) > m_fileLength - m_uncountedTail + 1)
        m_uncountedTail = std::max<std::int64_t>(m_fileLength - offset - static_cast<std::int64_t>(count), 0);
    // Cleared even with write-behind off, or bytes cached earlier could be served stale once it is
    // on again.
    m_cache.clear();
    if (m_writeBehind && count < BufferSize) {
        // A write joins the gathered run only if it starts where the run ends and still fits:
        // 65520 bytes plus 20 exceed 65536, so the run is flushed and a new one begins.
        const bool follows = !m_pending.empty() &&
                             offset == m_pendingOffset + static_cast<std::int64_t>(m_pending.size()) &&
                             m_pending.size() + count <= BufferSize;
        if (!follows) {
            Flush();
            m_pendingOffset = offset;
            m_pending.reserve(BufferSize);
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        m_pending.insert(m_pending.end(), bytes, bytes + count);
        // Gathered bytes count towards the length at once, so the record count includes them
        // before they are on disk.
        m_fileLength = std::max<std::int64_t>(m_fileLength, offset + static_cast<std::int64_t>(count));
        return;
    }
    // Earlier gathered bytes go first; written later, they could overwrite this newer data.
    Flush();
    const TDbfIoResult r = m_handle->WriteAt(offset, buffer, count);
    if (r.Bytes < 0 || static_cast<std::size_t>(r.Bytes) != count) {
        if (r.Bytes > 0)
            m_fileLength = std::max(m_fileLength, offset + r.Bytes);
        UpdateRecordCount();
        RaiseWriteError(r.Error, r.Bytes, count);
    }
    m_fileLength = std::max<std::int64_t>(m_fileLength, offset + static_cast<std::int64_t>(count));
}

void TPagedFile::TruncateTo(std::int64_t length) {
    if (m_readOnly)
        throw EDbfFileError("Cannot write file \"" + m_path + "\": it is opened read-only");
    m_written = true;
    m_uncountedTail = 0;
    // Must precede the truncation, or gathered bytes flushed afterwards could lengthen the file
    // again.
    Flush();
    m_cache.clear();
    if (const int error = m_handle->Truncate(length))
        throw EDbfFileError("Cannot change the size of file \"" + m_path + "\". " + SystemErrorText(error));
    m_fileLength = length;
}

// The position stays at the start of the record, unlike after WriteRecord, which moves past it.
void TPagedFile::ReadRecord(int recNo, void* buffer) {
    SeekToRecord(recNo);
    ReadAt(m_position, buffer, static_cast<std::size_t>(m_recordSize), true);
}

int TPagedFile::ReadRecordPartial(int recNo, void* buffer) {
    SeekToRecord(recNo);
    return static_cast<int>(ReadAtPartial(m_position, buffer, static_cast<std::size_t>(m_recordSize)));
}

void TPagedFile::WriteRecord(int recNo, const void* buffer) {
    SeekToRecord(recNo);
    WriteAt(m_position, buffer, static_cast<std::size_t>(m_recordSize));
    m_position += m_recordSize;
    UpdateRecordCount();
    if (recNo >= m_recordCount)
        m_recordCount = recNo;
}

void TPagedFile::WriteBytes(const void* buffer, std::size_t count) {
    WriteAt(m_position, buffer, count);
    m_position += static_cast<std::int64_t>(count);
    UpdateRecordCount();
}

void TPagedFile::WriteHeader() {
    m_position = 0;
    if (m_headerSize > 0)
        WriteBytes(m_header.data(), m_header.size());
}

// A changed size discards unsaved header edits and reads the header from the file again, which is
// why TDBTFile copies its header around the call. An unchanged size keeps them.
int TPagedFile::SetHeaderSize(int size) {
    if (size == m_headerSize)
        return size;
    m_headerSize = std::max(size, 0);
    m_header.assign(static_cast<std::size_t>(m_headerSize), 0);
    UpdateRecordCount();
    m_position = 0;
    int got = 0;
    if (m_headerSize > 0)
        got = static_cast<int>(ReadAtPartial(0, m_header.data(), m_header.size()));
    m_position = got;
    return got;
}

void TPagedFile::SetRecordSize(int size) {
    m_recordSize = size;
    UpdateRecordCount();
}

// Cuts off whatever follows the last record, an end marker included: 3 records of 20 bytes after a
// 97-byte header leave 157 bytes.
void TPagedFile::SetRecordCount(int count) {
    TruncateTo(static_cast<std::int64_t>(count) * m_recordSize + m_headerSize);
    UpdateRecordCount();
}

// Changes the header in memory only; WriteHeader puts it in the file.
void TPagedFile::FillHeader(std::uint8_t value) {
    std::fill(m_header.begin(), m_header.end(), value);
}
