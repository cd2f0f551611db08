/*
 * Brings exceptions to an error box and calls to the user-interface thread. What escapes an event
 * handler is caught in notify() and handed to ShowDefaultError(), which takes the text on the
 * calling thread and opens the box through RunOnUiThread(). If the box or the hand-over fails, the
 * text goes to standard error.
 */
#include "platform/ui/Application.h"

#include "platform/core/Exception.h"
#include "platform/core/ThreadHandOff.h"
#include "platform/ui/Ui.h"

#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <cstdio>

namespace {

// True while the default error box is open (user-interface thread only).
bool g_showingDefaultError = false;

void WriteToStandardError(const QString& what, const QString& message) {
    std::fprintf(stderr, "Querbit: %s: %s\n", what.toUtf8().constData(), message.toUtf8().constData());
    std::fflush(stderr);
}

void ShowDefaultErrorHere(const QString& message) {
    // An event handled while the box is open can fail too and come back here through notify().
    if (g_showingDefaultError) {
        WriteToStandardError(QStringLiteral("error while an error box was open"), message);
        return;
    }
    g_showingDefaultError = true;
    try {
        Ui().MessageBox(nullptr, message, QStringLiteral("Error"), TMsgIcon::Error, TMsgButton::OK);
    } catch (...) {
        WriteToStandardError(QStringLiteral("the error box failed (") +
                                 ErrorMessage(std::current_exception()) + QStringLiteral(") for the error"),
                             message);
    }
    // Reached after a failed box as well, since the catch swallows the failure; left set, the flag
    // would keep later errors from getting a box.
    g_showingDefaultError = false;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return false;
    }
}

QString ErrorMessage(std::exception_ptr error) {
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error (an exception that carries no message)");
    }
}

void ShowDefaultError(std::exception_ptr error) {
    if (!error)
        return;
    const QString message = ErrorMessage(error);
    try {
        RunOnUiThread([&message] { ShowDefaultErrorHere(message); });
    } catch (...) {
        WriteToStandardError(QStringLiteral("the error could not be shown"), message);
    }
}

void RunOnUiThread(const std::function<void()>& function) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call from the application's own thread would wait for itself for ever.
    if (!app || QThread::currentThread() == app->thread()) {
        function();
        return;
    }
    std::exception_ptr failure;
    // The call reads what this thread wrote before it and writes what this
    // thread reads after it returns: both ways through Qt's blocking call.
    auto call = HandedOff(
        [&function, &failure] {
            try {
                function();
            } catch (...) {
                // Left to escape, the exception would end in notify() and the waiting caller would
                // take the call for a success.
                failure = std::current_exception();
            }
        },
        &failure);
    // The lambda's references to this stack frame stay valid because the call blocks until it has
    // run.
    const bool queued = QMetaObject::invokeMethod(app, std::move(call), Qt::BlockingQueuedConnection);
    HandOffAcquire(&failure);
    if (!queued)
        throw Exception("A call could not be passed to the user-interface thread");
    if (failure)
        std::rethrow_exception(failure);
}
