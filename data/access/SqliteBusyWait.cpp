#include "data/access/SqliteBusyWait.h"

#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sqlite3.h>
#include <thread>

namespace {

// How long one step of a wait sleeps: short enough that the window redraws
// smoothly and the statement goes on soon after the lock is freed.
constexpr std::chrono::milliseconds StepLength{10};

const std::string TimeoutOption = "QSQLITE_BUSY_TIMEOUT";

std::string Trim(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return s.substr(begin, end - begin);
}

// The integer `text` holds, whole, and nothing else.
bool ParseInteger(const std::string& text, int& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

int SqliteBusyTimeoutMs(const std::string& options) {
    int timeout = DefaultSqliteBusyTimeoutMs;
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = options.find(';', start);
        if (end == std::string::npos)
            end = options.size();
        const std::string option = Trim(options.substr(start, end - start));
        start = end + 1;
        if (option.compare(0, TimeoutOption.size(), TimeoutOption) != 0)
            continue;
        const std::string rest = Trim(option.substr(TimeoutOption.size()));
        int value = 0;
        if (!rest.empty() && rest[0] == '=' && ParseInteger(Trim(rest.substr(1)), value))
            timeout = value;
    }
    return timeout;
}

TSqliteBusyWait::TSqliteBusyWait(sqlite3* handle, int timeoutMs, std::atomic<bool>& waiting)
    : m_timeout(std::max(timeoutMs, 0)), m_waiting(waiting) {
    sqlite3_busy_handler(handle, &TSqliteBusyWait::Handler, this);
}

int TSqliteBusyWait::Handler(void* self, int count) {
    return static_cast<TSqliteBusyWait*>(self)->Step(count) ? 1 : 0;
}

bool TSqliteBusyWait::Step(int count) {
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        m_started = now;
    const auto waited = now - m_started;
    if (waited >= m_timeout)
        return false;
    const auto stepEnd = now + std::min<std::chrono::steady_clock::duration>(StepLength, m_timeout - waited);
    if (OnUiThread())
        RunEvents();
    std::this_thread::sleep_until(stepEnd);
    return true;
}

void TSqliteBusyWait::RunEvents() {
    // The flag goes back as it was, whatever the events ran (a statement on
    // another connection may wait inside them in turn).
    const bool outer = m_waiting.exchange(true);
    try {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } catch (...) {
        // Nothing may unwind through SQLite's frames: the error is shown as
        // any error escaping an event handler is.
        ShowDefaultError(std::current_exception());
    }
    m_waiting = outer;
}
