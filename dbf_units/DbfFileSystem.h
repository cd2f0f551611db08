#pragma once
// The seam between the dBase engine and the operating system's files. The engine
// reaches files only through TDbfFileSystem::Current(); the default is POSIX
// (open, pread, pwrite, ftruncate, no locks of any kind). Tests install a file
// system of their own that fails on purpose (short writes, a full disk) and put
// the default back afterwards.
//
// The handles report what the system did (bytes moved, errno values); judging a
// short transfer is the paged file's job, so one place decides what is an error.
// A handle is used by one thread at a time; Current() and SetCurrent() may be
// called from any thread but tests swap the file system only while no table is open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TDbfIoResult {
    std::int64_t Bytes = 0; // bytes moved, -1 on failure
    int Error = 0;          // errno when Bytes is -1
};

class TDbfFileHandle {
public:
    virtual ~TDbfFileHandle() = default;
    virtual TDbfIoResult ReadAt(std::int64_t offset, void* buffer, std::size_t count) = 0;
    virtual TDbfIoResult WriteAt(std::int64_t offset, const void* buffer, std::size_t count) = 0;
    // 0 or an errno value.
    virtual int Truncate(std::int64_t length) = 0;
    // The file length, or -1 with `error` set.
    virtual std::int64_t Length(int& error) = 0;
};

class TDbfFileSystem {
public:
    virtual ~TDbfFileSystem() = default;
    virtual bool Exists(const std::string& path) = 0;
    // Opens an existing file (read-only or read-write) or creates an empty one
    // (read-write). Returns null with `error` set when the system refuses.
    virtual std::unique_ptr<TDbfFileHandle> Open(const std::string& path, bool readOnly, bool create,
                                                 int& error) = 0;
    // The names of the files in `folder` (without the folder), for finding a
    // table's memo and code page files whatever their letter case. Returns
    // false when this file system cannot list folders; the finder then tries
    // the likely spellings through Exists.
    virtual bool ListFolder(const std::string& folder, std::vector<std::string>& names);

    static TDbfFileSystem& Current();
    // Installs `fileSystem` (not owned; null puts the POSIX default back).
    static void SetCurrent(TDbfFileSystem* fileSystem);
    static TDbfFileSystem& Posix();
};

// The system's text for an errno value.
std::string SystemErrorText(int error);
