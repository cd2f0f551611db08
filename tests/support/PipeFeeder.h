#pragma once
// A named pipe that stands in for a file a reader takes its time over: a
// thread of its own writes the first part (`head`) as soon as a reader opens
// the pipe, then waits until Release() before it writes the rest and closes
// it. A reader of the pipe has read every byte of the head and waits for more
// until then, so a test knows where the reading is without timing it.
//
// A reader that closes the pipe early ends the writing (SIGPIPE is ignored in
// the process). The destructor releases the writer, takes whatever it still
// writes and removes the pipe. Made and destroyed on one thread; Release may
// be called from any.

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TPipeFeeder {
public:
    TPipeFeeder(std::string path, std::string head, std::string rest)
        : m_path(std::move(path)), m_head(std::move(head)), m_rest(std::move(rest)) {
        std::signal(SIGPIPE, SIG_IGN);
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        if (!m_made) {
            m_done = true;
            return;
        }
        m_writer = std::thread([this] {
            const int fd = ::open(m_path.c_str(), O_WRONLY);
            if (fd >= 0) {
                if (WriteAll(fd, m_head)) {
                    while (!m_released.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    WriteAll(fd, m_rest);
                }
                ::close(fd);
            }
            m_done = true;
        });
    }
    ~TPipeFeeder() {
        Release();
        if (m_writer.joinable()) {
            // A writer still waiting for a reader, or for room in the pipe,
            // gets one that takes everything.
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[65536];
            while (!m_done.load()) {
                if (fd >= 0)
                    (void)!::read(fd, buffer, sizeof buffer);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (fd >= 0)
                ::close(fd);
            m_writer.join();
        }
        if (m_made)
            ::unlink(m_path.c_str());
    }
    TPipeFeeder(const TPipeFeeder&) = delete;
    TPipeFeeder& operator=(const TPipeFeeder&) = delete;

    bool Made() const { return m_made; }
    const std::string& Path() const { return m_path; }
    // Lets the writer write the rest and close the pipe.
    void Release() { m_released = true; }

private:
    static bool WriteAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string m_path;
    std::string m_head;
    std::string m_rest;
    bool m_made = false;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_done{false};
    std::thread m_writer;
};
