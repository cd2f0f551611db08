// The query frame's export: btnSaveResClick asks for the file and starts a
// TSaveThread job on the frame's connection thread over the whole result;
// ExportFinished restores the tool bar on the user-interface thread.
#include "data/access/Identifier.h"
#include "export/ExportFileDialog.h"
#include "export/ResultSource.h"
#include "export/SaveThread.h"
#include "platform/codepage/Codepage.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "query/QueryFrame.h"

#include <QFileInfo>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// How often the status text counts the rows written.
constexpr int ExportProgressMs = 250;

} // namespace

void TfQuery::btnSaveResClick() {
    if (m_exportWorker || Executing || m_closing || !FrameQuery.Active() || !FrameResult.Active())
        return;
    const QString proposal = TabCaption ? TabCaption() : QString();
    const QString startDir =
        ExportStartDir ? ExportStartDir() : QString::fromStdString(Settings().Read(SettingsKeys::ResDir));
    const std::optional<TExportChoice> choice = ChooseExportFile(this, proposal, startDir);
    if (!choice || !FrameQuery.Active() || !FrameResult.Active())
        return;

    // The table name of the script is the file's name without its folder and
    // extension, quoted when it would not stand as a name on its own.
    const std::string baseName = QFileInfo(choice->FileName).completeBaseName().toStdString();
    TExportTarget target;
    try {
        const TDriverKind driver = FrameConnection.OpenDriver();
        target = ExportTargetFor(driver, choice->FileName.toStdString(), QuoteIdentifier(driver, baseName),
                                 choice->Dos, OemCodePage(&Settings()));
        // From here the rows the grid does not hold yet go to the file.
        if (!FrameResult.AllFetched())
            m_resultConsumed = true;
        m_exportSource = std::make_unique<TResultSource>(FrameResult, FrameQuery);
        FrameResult.StopFetching();
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return;
    }

    btnSaveRes->setEnabled(false);
    btnStopSave->setEnabled(true);
    m_stopSaveAction->setVisible(true);
    btnExec->setEnabled(false);
    SetStatusText(ExportStatusText(0));

    auto worker = std::make_shared<TSaveThread>(*m_exportSource, FrameConnection, std::move(target),
                                                &Settings(), m_threadContext.get(), this, this);
    const quint64 run = ++m_exportNumber;
    worker->OnTerminate = [this, run] { ExportFinishedFor(run); };
    m_exportWorker = worker;
    ExportWorker = worker.get();
    if (!m_exportProgress) {
        m_exportProgress = new QTimer(this);
        m_exportProgress->setInterval(ExportProgressMs);
        connect(m_exportProgress, &QTimer::timeout, this, [this] {
            if (m_exportWorker)
                SetStatusText(ExportStatusText(m_exportWorker->RowsWritten()));
        });
    }
    m_exportProgress->start();
    worker->Start();
}

void TfQuery::btnStopSaveClick() {
    if (m_exportWorker)
        m_exportWorker->StopRequested = true;
}

void TfQuery::ExportFinished() {
    ExportFinishedFor(m_exportNumber);
}

void TfQuery::ExportFinishedFor(quint64 run) {
    // A late call for an export that was already handled (a stopped export
    // is finished at once) does nothing.
    if (!m_exportWorker || run != m_exportNumber)
        return;
    m_exportWorker.reset();
    ExportWorker = nullptr;
    if (m_exportProgress)
        m_exportProgress->stop();
    try {
        m_exportSource.reset();
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    SetStatusText(QString());
    m_stopSaveAction->setVisible(false);
    btnExec->setEnabled(!Executing);
    UpdateExportButton();
}

void TfQuery::StopExport() {
    if (!m_exportWorker)
        return;
    std::shared_ptr<TSaveThread> worker = m_exportWorker;
    worker->WaitFor();
    ExportFinishedFor(m_exportNumber);
}

void TfQuery::UpdateExportButton() {
    btnSaveRes->setEnabled(!m_exportWorker && !Executing && !m_resultConsumed && FrameQuery.Active() &&
                           FrameResult.Active());
}
