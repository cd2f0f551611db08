// The query frame's export: btnSaveResClick asks for the file and starts a
// TSaveThread job on the frame's connection thread over the whole result;
// ExportFinished restores the tool bar on the user-interface thread.
#include "data/access/Identifier.h"
#include "export/ExportFileDialog.h"
#include "export/ExportRun.h"
#include "export/ResultSource.h"
#include "export/SaveThread.h"
#include "platform/codepage/Codepage.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "query/QueryFrame.h"

#include <QFileInfo>
#include <QToolBar>
#include <QToolButton>

void TfQuery::btnSaveResClick() {
    if (ExportWorker || Executing || m_closing || !FrameQuery.Active() || !FrameResult.Active())
        return;
    const QString proposal = TabCaption ? TabCaption() : QString();
    const QString startDir =
        ExportStartDir ? ExportStartDir() : QString::fromStdString(Settings().Read(SettingsKeys::ResDir));
    const std::optional<TExportChoice> choice = ChooseExportFile(this, proposal, startDir);
    if (!choice || !FrameQuery.Active() || !FrameResult.Active())
        return;
    // The export reads the rest of the query itself: a fetch of all rows for
    // the chart ends here, before the export takes the query over.
    StopFetchAll();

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
    auto worker = std::make_shared<TSaveThread>(*m_exportSource, FrameConnection, std::move(target),
                                                &Settings(), m_threadContext.get(), this, this);
    ExportWorker = worker.get();
    m_export->Start(std::move(worker));
}

void TfQuery::btnStopSaveClick() {
    m_export->RequestStop();
}

void TfQuery::ExportFinished() {
    m_export->Finish();
}

void TfQuery::ExportEnded() {
    ExportWorker = nullptr;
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
    m_export->StopAndWait();
}

void TfQuery::UpdateExportButton() {
    btnSaveRes->setEnabled(!ExportWorker && !Executing && !m_resultConsumed && FrameQuery.Active() &&
                           FrameResult.Active());
}
