#pragma once
// The SQL-wait cursor as an RAII guard: the constructor puts the wait cursor
// over the whole application, the destructor takes it away again, on every way
// out of the scope, exceptions included. Guards nest (Qt keeps a stack of
// override cursors). Without a QApplication (command-line tools, Qt-free tests)
// or off the user-interface thread the guard does nothing.
//
// Threads: meant for the user-interface thread; elsewhere it is a no-op.

#include <QApplication>
#include <QThread>

class TBusyCursor {
public:
    TBusyCursor() {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
            app && QThread::currentThread() == app->thread()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_active = true;
        }
    }
    ~TBusyCursor() {
        if (m_active && QCoreApplication::instance())
            QApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool m_active = false;
};
