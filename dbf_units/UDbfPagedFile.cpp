#include "dbf_units/UDbfPagedFile.h"

#include <algorithm>
#include <cstring>

#include "dbf_units/DbfErrors.h"
#include "platform/core/Exception.h"

namespace {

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

std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TPagedFile::TPagedFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly)
    : m_path(fileName), m_fileName(UpperCaseAscii(fileName)), m_readOnly(readOnly) {
    TDbfFileSystem& fs = TDbfFileSystem::Current();
    int error = 0;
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
    auto lock = RegistryLock();
    OpenPagedFiles().push_back(this);
}

TPagedFile::~TPagedFile() {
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
    const std::string key = UpperCaseAscii(fileName);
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

void TPagedFile::Release() {
    auto lock = RegistryLock();
    if (--m_refCount <= 0) {
        auto& files = OpenPagedFiles();
        files.erase(std::remove(files.begin(), files.end(), this), files.end());
        lock.unlock();
        delete this; // the last holder frees the shared object
    }
}

void TPagedFile::UpdateRecordCount() {
    if (m_recordSize <= 0) {
        m_recordCount = 0;
        return;
    }
    const std::int64_t count = (m_fileLength - m_headerSize) / m_recordSize;
    m_recordCount = count < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(count, INT32_MAX));
}

void TPagedFile::SeekToRecord(int recNo) { m_position = RecordOffset(recNo); }

void TPagedFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, bool whole) {
    const TDbfIoResult r = m_handle->ReadAt(offset, buffer, count);
    if (r.Bytes < 0)
        throw EDbfFileError("Cannot read file \"" + m_path + "\". " + SystemErrorText(r.Error));
    if (whole && static_cast<std::size_t>(r.Bytes) != count)
        throw EDbfFileError("Cannot read file \"" + m_path + "\": " + std::to_string(count) +
                            " bytes expected at offset " + std::to_string(offset) + ", " +
                            std::to_string(r.Bytes) + " read (the file is truncated)");
}

std::int64_t TPagedFile::ReadAtPartial(std::int64_t offset, void* buffer, std::size_t count) {
    const TDbfIoResult r = m_handle->ReadAt(offset, buffer, count);
    if (r.Bytes < 0)
        throw EDbfFileError("Cannot read file \"" + m_path + "\". " + SystemErrorText(r.Error));
    return r.Bytes;
}

void TPagedFile::RaiseWriteError(int error, std::int64_t written, std::size_t wanted) const {
    if (written < 0)
        throw EDbfFileError("Cannot write file \"" + m_path + "\". " + SystemErrorText(error));
    throw EDbfFileError("Cannot write file \"" + m_path + "\": " + std::to_string(written) + " of " +
                        std::to_string(wanted) + " bytes written. " + SystemErrorText(error ? error : ENOSPC));
}

void TPagedFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t count) {
    if (m_readOnly)
        throw EDbfFileError("Cannot write file \"" + m_path + "\": it is opened read-only");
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
    if (const int error = m_handle->Truncate(length))
        throw EDbfFileError("Cannot change the size of file \"" + m_path + "\". " + SystemErrorText(error));
    m_fileLength = length;
}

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

void TPagedFile::SetRecordCount(int count) {
    TruncateTo(static_cast<std::int64_t>(count) * m_recordSize + m_headerSize);
    UpdateRecordCount();
}

void TPagedFile::FillHeader(std::uint8_t value) { std::fill(m_header.begin(), m_header.end(), value); }
