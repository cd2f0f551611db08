/*
 * POSIX implementation of the engine's file access, plus the switch that chooses which file system
 * the engine uses. Open turns a path into a handle that owns one descriptor, and the handle's
 * reads and writes name their own offset, so no file position is kept between calls. Calls that a
 * signal interrupts are repeated; other failures come back as errno values and are not thrown.
 * Current() hands out the installed file system, or the shared POSIX one while none is installed.
 */
#include "dbf_units/DbfFileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TPosixFileHandle : public TDbfFileHandle {
public:
    explicit TPosixFileHandle(int fd) : m_fd(fd) {}
    // The handle owns the descriptor it was given, so destroying the handle is what closes the
    // file.
    ~TPosixFileHandle() override { ::close(m_fd); }

    TDbfIoResult ReadAt(std::int64_t offset, void* buffer, std::size_t count) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(buffer);
        while (done < count) {
            // One pread may move fewer bytes than asked, so the loop continues where it stopped:
            // for 512 bytes at offset 1000, a first transfer of 300 is followed by a request for
            // 212 at 1300.
            const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // An error discards the count of bytes already moved: the caller sees -1 even when
                // earlier rounds filled part of the buffer.
                return {-1, errno};
            }
            // End of file is no error here; the caller gets the shorter count with Error 0 and
            // judges it.
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return {static_cast<std::int64_t>(done), 0};
    }

    TDbfIoResult WriteAt(std::int64_t offset, const void* buffer, std::size_t count) override {
        std::size_t done = 0;
        const auto* in = static_cast<const char*>(buffer);
        while (done < count) {
            const ssize_t n = ::pwrite(m_fd, in + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return {-1, errno};
            }
            // Without this exit, a write that moves nothing would repeat forever; the short count
            // is reported instead.
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return {static_cast<std::int64_t>(done), 0};
    }

    int Truncate(std::int64_t length) override {
        // ftruncate sets the length in both directions: a larger value extends the file with zero
        // bytes.
        while (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }

    std::int64_t Length(int& error) override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            error = errno;
            return -1;
        }
        return static_cast<std::int64_t>(st.st_size);
    }

private:
    int m_fd;
};

class TPosixFileSystem : public TDbfFileSystem {
public:
    bool Exists(const std::string& path) override {
        struct stat st {};
        // A folder does not count as existing, and neither does a path that stat cannot examine
        // for whatever reason.
        return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }

    std::unique_ptr<TDbfFileHandle> Open(const std::string& path, bool readOnly, bool create,
                                         int& error) override {
        int flags = O_CLOEXEC;
        // O_EXCL makes creation fail with EEXIST when the file is already there, so creating never
        // empties or reuses one. `create` takes precedence over `readOnly`, since a new file has
        // to be written.
        if (create)
            flags |= O_RDWR | O_CREAT | O_EXCL;
        else
            flags |= readOnly ? O_RDONLY : O_RDWR;
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        return std::make_unique<TPosixFileHandle>(fd);
    }

    bool ListFolder(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!dir)
            return true; // an unreadable folder holds nothing this process can open
        while (const dirent* entry = ::readdir(dir)) {
            // The name is copied because the next readdir may overwrite the entry. Subfolder names
            // are listed too, as the entry type is not checked.
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return true;
    }
};

// Null stands for the POSIX default; the pointer is not owned, so an installed file system must
// outlive its use.
std::atomic<TDbfFileSystem*> g_current{nullptr};

} // namespace

bool TDbfFileSystem::ListFolder(const std::string&, std::vector<std::string>& names) {
    names.clear();
    return false;
}

TDbfFileSystem& TDbfFileSystem::Posix() {
    static TPosixFileSystem posix;
    return posix;
}

TDbfFileSystem& TDbfFileSystem::Current() {
    TDbfFileSystem* current = g_current.load();
    return current ? *current : Posix();
}

void TDbfFileSystem::SetCurrent(TDbfFileSystem* fileSystem) {
    g_current.store(fileSystem);
}

// The text is copied into the returned string before the local buffer goes out of scope.
std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    return ::strerror_r(error, buffer, sizeof buffer);
}
