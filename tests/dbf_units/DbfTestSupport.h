#pragma once
// Helpers shared by the dBase engine tests: a temporary folder per test, whole
// file reads and writes, byte builders for damaged files, a collector of the
// information messages, and a file system that fails on purpose (short
// writes, a full disk, failing reads).

#include "dbf_units/DbfFileSystem.h"
#include "dbf_units/DbfMessages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace dbftest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void Append(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}
inline void Append(Bytes& b, std::initializer_list<int> v) {
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
}
inline void Zeros(Bytes& b, std::size_t n) {
    b.insert(b.end(), n, 0);
}
inline void PutLE16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct TColumnSpec {
    std::string Name;
    char Type;
    int Width;
    int Decimals = 0;
};

// A dBase III table image (32-byte descriptors) with the given records
// (each without its deletion flag: a flag of ' ' is added unless the record
// text starts with '*').
inline Bytes MakeTable(const std::vector<TColumnSpec>& columns, const std::vector<std::string>& records,
                       std::uint8_t version = 0x03, int recordSizeDelta = 0, std::uint8_t language = 0) {
    int recordSize = 1;
    for (const auto& c : columns)
        recordSize += c.Width;
    recordSize += recordSizeDelta;
    const std::size_t headerSize = 32 * columns.size() + 33;
    Bytes b(32, 0);
    b[0] = version;
    b[1] = 124;
    b[2] = 1;
    b[3] = 1;
    PutLE32(b, 4, static_cast<std::uint32_t>(records.size()));
    PutLE16(b, 8, static_cast<unsigned>(headerSize));
    PutLE16(b, 10, static_cast<unsigned>(recordSize));
    b[29] = language;
    for (const auto& c : columns) {
        Bytes d(32, 0);
        for (std::size_t i = 0; i < c.Name.size() && i < 11; ++i)
            d[i] = static_cast<std::uint8_t>(c.Name[i]);
        d[11] = static_cast<std::uint8_t>(c.Type);
        d[16] = static_cast<std::uint8_t>(c.Width);
        d[17] = static_cast<std::uint8_t>(c.Decimals);
        b.insert(b.end(), d.begin(), d.end());
    }
    b.push_back(0x0D);
    for (const auto& r : records) {
        std::string rec = r;
        if (rec.empty() || (rec[0] != '*' && rec[0] != '\0'))
            rec = " " + rec;
        rec.resize(static_cast<std::size_t>(recordSize), ' ');
        Append(b, rec);
    }
    b.push_back(0x1A);
    return b;
}

struct TFoxColumn {
    std::string Name;
    char Type;
    int Width;
    int Decimals = 0;
    std::uint8_t Flags = 0; // 0x02 nullable, 0x04 binary, 0x0C autoincrement
};

// A Visual FoxPro table image: 32-byte descriptors with offsets and flags,
// 0x0D, the 263-byte backlink area, then the records (their bytes whole,
// each without its deletion flag).
inline Bytes MakeFoxTable(std::uint8_t version, const std::vector<TFoxColumn>& columns,
                          const std::vector<Bytes>& records, std::uint8_t language = 0x03) {
    int recordSize = 1;
    for (const auto& c : columns)
        recordSize += c.Width;
    const std::size_t headerSize = 32 * columns.size() + 33 + 263;
    Bytes b(32, 0);
    b[0] = version;
    b[1] = 126;
    b[2] = 5;
    b[3] = 6;
    PutLE32(b, 4, static_cast<std::uint32_t>(records.size()));
    PutLE16(b, 8, static_cast<unsigned>(headerSize));
    PutLE16(b, 10, static_cast<unsigned>(recordSize));
    b[29] = language;
    int offset = 1;
    for (const auto& c : columns) {
        Bytes d(32, 0);
        for (std::size_t i = 0; i < c.Name.size() && i < 10; ++i)
            d[i] = static_cast<std::uint8_t>(c.Name[i]);
        d[11] = static_cast<std::uint8_t>(c.Type);
        PutLE32(d, 12, static_cast<std::uint32_t>(offset));
        d[16] = static_cast<std::uint8_t>(c.Width);
        d[17] = static_cast<std::uint8_t>(c.Decimals);
        d[18] = c.Flags;
        if ((c.Flags & 0x0C) == 0x0C) {
            PutLE32(d, 19, static_cast<std::uint32_t>(records.size() + 1));
            d[23] = 1;
        }
        b.insert(b.end(), d.begin(), d.end());
        offset += c.Width;
    }
    b.push_back(0x0D);
    Zeros(b, 263);
    for (const auto& r : records) {
        EXPECT_EQ(r.size() + 1, static_cast<std::size_t>(recordSize)) << "record of the wrong size";
        b.push_back(' ');
        b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back(0x1A);
    return b;
}

// An .fpt memo file: a 512-byte header (next free block, block size), then
// each value at its block: type, length (big-endian), bytes.
struct TFptValue {
    std::uint32_t Block;
    std::uint32_t Type;
    std::string Value;
};

inline void PutBE32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

inline Bytes MakeFpt(unsigned blockSize, const std::vector<TFptValue>& values) {
    const unsigned unit = blockSize == 0 ? 1 : blockSize;
    Bytes b(512, 0);
    b[6] = static_cast<std::uint8_t>(blockSize >> 8);
    b[7] = static_cast<std::uint8_t>(blockSize);
    std::size_t end = 512;
    for (const auto& v : values) {
        const std::size_t at = static_cast<std::size_t>(v.Block) * unit;
        PutBE32(b, at, v.Type);
        PutBE32(b, at + 4, static_cast<std::uint32_t>(v.Value.size()));
        if (b.size() < at + 8 + v.Value.size())
            b.resize(at + 8 + v.Value.size(), 0);
        std::memcpy(b.data() + at + 8, v.Value.data(), v.Value.size());
        end = std::max(end, at + 8 + v.Value.size());
    }
    // Blocks are whole: the last one is filled up.
    b.resize((end + unit - 1) / unit * unit, 0);
    PutBE32(b, 0, static_cast<std::uint32_t>(b.size() / unit));
    return b;
}

class TTempDir {
public:
    TTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dbftest-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Wraps the POSIX file system; a write past `WriteBudget` bytes (counted over
// all files) is cut short or refused with `WriteError`, reads may fail.
class TFaultyFileSystem : public TDbfFileSystem {
public:
    std::int64_t WriteBudget = -1; // -1: unlimited
    int WriteError = 28;           // ENOSPC
    bool ShortInsteadOfError = true;
    bool FailReads = false;
    int ReadError = 5; // EIO

    bool Exists(const std::string& path) override { return Posix().Exists(path); }
    std::unique_ptr<TDbfFileHandle> Open(const std::string& path, bool readOnly, bool create,
                                         int& error) override {
        auto inner = Posix().Open(path, readOnly, create, error);
        if (!inner)
            return nullptr;
        return std::make_unique<THandle>(*this, std::move(inner));
    }
    bool ListFolder(const std::string& folder, std::vector<std::string>& names) override {
        return Posix().ListFolder(folder, names);
    }

private:
    class THandle : public TDbfFileHandle {
    public:
        THandle(TFaultyFileSystem& fs, std::unique_ptr<TDbfFileHandle> inner)
            : m_fs(fs), m_inner(std::move(inner)) {}
        TDbfIoResult ReadAt(std::int64_t offset, void* buffer, std::size_t count) override {
            if (m_fs.FailReads)
                return {-1, m_fs.ReadError};
            return m_inner->ReadAt(offset, buffer, count);
        }
        TDbfIoResult WriteAt(std::int64_t offset, const void* buffer, std::size_t count) override {
            if (m_fs.WriteBudget >= 0 && static_cast<std::int64_t>(count) > m_fs.WriteBudget) {
                const std::size_t part = static_cast<std::size_t>(m_fs.WriteBudget);
                m_fs.WriteBudget = 0;
                if (!m_fs.ShortInsteadOfError || part == 0)
                    return {-1, m_fs.WriteError};
                m_inner->WriteAt(offset, buffer, part);
                return {static_cast<std::int64_t>(part), 0};
            }
            if (m_fs.WriteBudget >= 0)
                m_fs.WriteBudget -= static_cast<std::int64_t>(count);
            return m_inner->WriteAt(offset, buffer, count);
        }
        int Truncate(std::int64_t length) override { return m_inner->Truncate(length); }
        std::int64_t Length(int& error) override { return m_inner->Length(error); }

    private:
        TFaultyFileSystem& m_fs;
        std::unique_ptr<TDbfFileHandle> m_inner;
    };
};

// Collects the information messages for one test.
class TMessages {
public:
    TMessages() {
        SetDbfInformationHandler([this](const std::string& m) { Texts.push_back(m); });
    }
    ~TMessages() { SetDbfInformationHandler(nullptr); }
    TMessages(const TMessages&) = delete;
    TMessages& operator=(const TMessages&) = delete;
    std::vector<std::string> Texts;
};

// Installs a file system for the scope of a test.
class TFileSystemScope {
public:
    explicit TFileSystemScope(TDbfFileSystem& fs) { TDbfFileSystem::SetCurrent(&fs); }
    ~TFileSystemScope() { TDbfFileSystem::SetCurrent(nullptr); }
};

inline std::string FixturePath(const std::string& name) {
    const char* root = std::getenv("QUERBIT_FIXTURES");
    return std::string(root ? root : "tests/fixtures") + "/dbf/" + name;
}

// Every file of a folder with its bytes, to show that an operation changed
// nothing in it (no byte, no new or removed file).
using TSnapshot = std::map<std::string, Bytes>;

inline TSnapshot Snapshot(const std::filesystem::path& folder) {
    TSnapshot files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

} // namespace dbftest
