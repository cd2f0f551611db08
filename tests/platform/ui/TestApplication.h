#pragma once
// The one TApplication of a user-interface test program, created before the
// first test and destroyed after the last (a GoogleTest environment), and a
// helper that runs the event loop until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

// Processes events until `condition` holds or `timeoutMs` passes; returns the
// condition's last value.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
