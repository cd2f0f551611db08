/*
 * Runs the opening of one dataset as a job and sorts its end into completed, cancelled or failed.
 * RequestCancel and Run meet in an atomic flag, so a stop may come before, during or after the
 * open.
 */
#include "query/SqlThread.h"

#include "data/access/Connection.h"
#include "platform/dataset/DataSet.h"
#include "platform/ui/Application.h"

const QString TSqlThread::NoResultSetMessage = QStringLiteral("CommandText does not return a result set");

bool IsCancelMessage(const std::string& message) {
    return message.find("interrupted") != std::string::npos || message.find("57014") != std::string::npos ||
           message.find("HY008") != std::string::npos;
}

TSqlThread::TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext,
                       QObject* uiReceiver, QWidget* boxParent)
    : TConnectionJob(connection, threadContext, uiReceiver, boxParent), m_dataSet(dataSet) {}

void TSqlThread::RequestCancel() {
    // Set before the interrupt, so that Run's catch block already sees the request when the
    // interrupted statement throws.
    m_cancelRequested = true;
    if (!Finished())
        Connection().Cancel();
}

void TSqlThread::Run() {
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
        // Both conditions are needed: a different error after a stop is still reported.
        if (m_cancelRequested && IsCancelMessage(message.toStdString())) {
            m_cancelled = true;
            return;
        }
        if (message != NoResultSetMessage)
            ReportError(QStringLiteral("Execute error:"), message);
    }
}
