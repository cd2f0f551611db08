#include "query/SqlThread.h"

#include "platform/dataset/DataSet.h"
#include "platform/ui/Application.h"

const QString TSqlThread::NoResultSetMessage = QStringLiteral("CommandText does not return a result set");

TSqlThread::TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext,
                       QObject* uiReceiver, QWidget* boxParent)
    : TConnectionJob(connection, threadContext, uiReceiver, boxParent), m_dataSet(dataSet) {}

void TSqlThread::Run() {
    try {
        if (m_dataSet.Active())
            m_dataSet.Close();
        m_dataSet.Open();
    } catch (...) {
        const QString message = ::ErrorMessage(std::current_exception());
        if (message != NoResultSetMessage)
            ReportError(QStringLiteral("Execute error:"), message);
    }
}
