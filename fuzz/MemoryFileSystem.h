#pragma once
// A dBase file system held in memory for the fuzz targets: files are byte
// strings by path, so a run opens, reads and even writes tables without
// touching the disk. Reads past the end return what there is; writes grow the
// file up to MaxFileSize and beyond that fail as on a full disk (a hostile
// header may place a record gigabytes out). Not thread-safe: a fuzz target
// runs one input at a time.

#include "dbf_units/DbfFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TMemoryFileSystem : public TDbfFileSystem {
public:
    static constexpr std::size_t MaxFileSize = 64u << 20;

    std::map<std::string, std::string> Files;

    bool Exists(const std::string& path) override { return Files.count(path) != 0; }

    bool ListFolder(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        std::string prefix = folder;
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        for (const auto& file : Files) {
            const std::string& path = file.first;
            if (path.compare(0, prefix.size(), prefix) == 0 &&
                path.find('/', prefix.size()) == std::string::npos)
                names.push_back(path.substr(prefix.size()));
        }
        return true;
    }

    std::unique_ptr<TDbfFileHandle> Open(const std::string& path, bool readOnly, bool create,
                                         int& error) override {
        auto found = Files.find(path);
        if (found == Files.end()) {
            if (!create) {
                error = ENOENT;
                return nullptr;
            }
            found = Files.emplace(path, std::string()).first;
        }
        return std::make_unique<THandle>(found->second, readOnly);
    }

private:
    class THandle : public TDbfFileHandle {
    public:
        THandle(std::string& bytes, bool readOnly) : m_bytes(bytes), m_readOnly(readOnly) {}

        TDbfIoResult ReadAt(std::int64_t offset, void* buffer, std::size_t count) override {
            if (offset < 0)
                return {-1, EINVAL};
            const auto at = static_cast<std::size_t>(offset);
            if (at >= m_bytes.size())
                return {0, 0};
            const std::size_t n = std::min(count, m_bytes.size() - at);
            std::memcpy(buffer, m_bytes.data() + at, n);
            return {static_cast<std::int64_t>(n), 0};
        }
        TDbfIoResult WriteAt(std::int64_t offset, const void* buffer, std::size_t count) override {
            if (m_readOnly)
                return {-1, EBADF};
            if (offset < 0)
                return {-1, EINVAL};
            const auto at = static_cast<std::size_t>(offset);
            if (at > MaxFileSize || count > MaxFileSize - at)
                return {-1, ENOSPC};
            if (m_bytes.size() < at + count)
                m_bytes.resize(at + count, '\0');
            std::memcpy(m_bytes.data() + at, buffer, count);
            return {static_cast<std::int64_t>(count), 0};
        }
        int Truncate(std::int64_t length) override {
            if (m_readOnly)
                return EBADF;
            if (length < 0)
                return EINVAL;
            if (static_cast<std::uint64_t>(length) > MaxFileSize)
                return ENOSPC;
            m_bytes.resize(static_cast<std::size_t>(length), '\0');
            return 0;
        }
        std::int64_t Length(int&) override { return static_cast<std::int64_t>(m_bytes.size()); }

    private:
        std::string& m_bytes;
        bool m_readOnly;
    };
};
