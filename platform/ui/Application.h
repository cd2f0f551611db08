#pragma once
// The application object and the default error display. TApplication's
// notify() catches any exception that escapes an event handler (our Exception,
// any std::exception, anything else), shows its message in a box through Ui()
// (caption "Error", error icon, OK) and lets the program run on. Worker entry
// points and our own handler boundaries (commands) pass what they catch to
// ShowDefaultError(). RunOnUiThread() runs a function on the user-interface
// thread and waits for it; workers use it to show a box and wait for the answer.
//
// Ownership: main() owns the one TApplication by value.
// Threads: ShowDefaultError() and RunOnUiThread() may be called from any
// thread; the rest belongs to the user-interface thread.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The message of a caught error: Exception and std::exception give their
// what() text, anything else a fixed text saying the error is unknown.
QString ErrorMessage(std::exception_ptr error);

// Shows the error's message in the default error box (caption "Error", error
// icon, OK) and returns when the box is closed. From a worker thread the box is
// shown on the user-interface thread and the worker waits. An error raised
// while such a box is already open is written to standard error instead of
// stacking a second box; a failure of the box itself is written there too.
void ShowDefaultError(std::exception_ptr error);

// Runs `function` on the user-interface thread and returns when it has run: a
// direct call on that thread (or when there is no application object), a
// blocking queued call from any other thread. An exception of `function` is
// raised again in the caller's thread. The user-interface thread must not be
// waiting for the calling thread at that moment, or both wait for ever.
void RunOnUiThread(const std::function<void()>& function);
