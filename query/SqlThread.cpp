/*
 * Opens the dataset on the connection's thread while another thread may ask it to stop.
 * RequestCancel raises a flag and asks the connection to cancel; when Open then throws, Run weighs
 * that flag and the error text to tell a stop from a real failure. The flags are atomics, and the
 * mutex guards only the pointer to the last request.
 */
#include "query/SqlThread.h"

#include "data/access/Connection.h"
#include "platform/dataset/DataSet.h"
#include "platform/ui/Application.h"

// Compared as a whole string, so it must match the access layer's text exactly.
const QString TSqlThread::NoResultSetMessage = QStringLiteral("CommandText does not return a result set");

// A match alone does not prove a user's stop; EndedByStop also requires the request flag.
bool IsCancelMessage(const std::string& message) {
    return message.find("interrupted") != std::string::npos || message.find("57014") != std::string::npos ||
           message.find("HY008") != std::string::npos;
}

TSqlThread::TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext,
                       QObject* uiReceiver, QWidget* boxParent)
    : TConnectionJob(connection, threadContext, uiReceiver, boxParent), m_dataSet(dataSet) {}

void TSqlThread::RequestCancel() {
    // The exchange lets only the first caller send, and it raises the flag before the database can
    // fail the statement.
    if (m_cancelRequested.exchange(true) || Finished())
        return;
    std::shared_ptr<TCancelRequest> sent = Connection().Cancel();
    // The lock covers just the pointer swap, so CancelSent does not wait while Cancel runs.
    std::lock_guard lock(m_cancelMutex);
    m_cancelSent = std::move(sent);
}

void TSqlThread::ResendCancel() {
    if (!m_cancelRequested || Finished())
        return;
    std::shared_ptr<TCancelRequest> sent = Connection().Cancel();
    std::lock_guard lock(m_cancelMutex);
    m_cancelSent = std::move(sent);
}

std::shared_ptr<TCancelRequest> TSqlThread::CancelSent() const {
    std::lock_guard lock(m_cancelMutex);
    return m_cancelSent;
}

bool TSqlThread::EndedByStop(const QString& message) const {
    // After GaveUp any error text counts, but still only if a stop was requested.
    return m_cancelRequested && (m_gaveUp || IsCancelMessage(message.toStdString()));
}

void TSqlThread::ReportRunError(const QString& literal, const QString& message) {
    if (OnErrorBox && !Stopped())
        OnErrorBox();
    ReportError(literal, message);
}

void TSqlThread::Run() {
    // Tested before the dataset is touched, so rows already open stay open.
    if (m_cancelRequested) {
        m_cancelled = true;
        return;
    }
    try {
        if (m_dataSet.Active())
            m_dataSet.Close();
        m_dataSet.Open();
    } catch (...) {
        const QString message = ::ErrorMessage(std::current_exception());
        if (EndedByStop(message)) {
            m_cancelled = true;
            return;
        }
        if (message == NoResultSetMessage)
            return;
        // SQLite runs one statement at a time; the other ways to run a text
        // of several are named.
        if (message.contains(QLatin1String(MultipleStatementsMessage)))
            ReportRunError(QStringLiteral("Execute error:"),
                           message + QLatin1Char('\n') + QString::fromLatin1(MultipleStatementsHint));
        else
            ReportRunError(QStringLiteral("Execute error:"), message);
    }
}
