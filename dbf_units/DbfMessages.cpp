/*
 * Keeps one process-wide handler behind a mutex and passes each message to it.
 */
#include "dbf_units/DbfMessages.h"

#include <mutex>

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

TDbfInformationHandler& Handler() {
    static TDbfInformationHandler handler;
    return handler;
}

} // namespace

void SetDbfInformationHandler(TDbfInformationHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

void ShowDbfInformation(const std::string& message) {
    TDbfInformationHandler handler;
    {
        // The handler is copied under the lock and called after it, so a handler may itself
        // install another or show a message without deadlocking.
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Handler();
    }
    if (handler)
        handler(message);
}
