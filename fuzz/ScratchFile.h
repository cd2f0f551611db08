#pragma once
// A scratch file for fuzz targets whose reader only takes a path: one file per
// process in /dev/shm (memory, not the disk), rewritten for every input and
// removed when the process ends. Falls back to the temporary folder where
// /dev/shm is missing.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class TScratchFile {
public:
    explicit TScratchFile(const std::string& suffix) {
        const std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        m_path = (folder / ("querbit-fuzz-" + std::to_string(::getpid()) + suffix)).string();
    }
    ~TScratchFile() { std::remove(m_path.c_str()); }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    const std::string& Path() const { return m_path; }

    void Write(const void* data, std::size_t size) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

private:
    std::string m_path;
};
