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
    if (m_exportWorker || m_executing || m_closing || !m_frameQuery.Active() || !m_frameResult.Active())
        return;
    const QString proposal = m_tabCaption ? m_tabCaption() : QString();
    const QString startDir =
        m_exportStartDir ? m_exportStartDir() : QString::fromStdString(Settings().Read(SettingsKeys::ResDir));
    const std::optional<TExportChoice> choice = ChooseExportFile(this, proposal, startDir);
    if (!choice || !m_frameQuery.Active() || !m_frameResult.Active())
        return;
    // The export reads the rest of the query itself: a fetch of all rows for
    // the chart ends here, before the export takes the query over.
    StopFetchAll();

    // The table name of the script is the file's name without its folder and
    // extension, quoted when it would not stand as a name on its own.
    const std::string baseName = QFileInfo(choice->FileName).completeBaseName().toStdString();
    TExportTarget target;
    try {
        const TDriverKind driver = m_frameConnection.OpenDriver();
        target = ExportTargetFor(driver, choice->FileName.toStdString(), QuoteIdentifier(driver, baseName),
                                 choice->Dos, OemCodePage(&Settings()));
        target.DbfCodePage = choice->DbfCodePage;
        // From here the rows the grid does not hold yet go to the file.
        if (!m_frameResult.AllFetched())
            m_resultConsumed = true;
        m_exportSource = std::make_unique<TResultSource>(m_frameResult, m_frameQuery);
        m_frameResult.StopFetching();
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return;
    }

    m_btnSaveRes->setEnabled(false);
    m_btnStopSave->setEnabled(true);
    m_btnExec->setEnabled(false);
    auto worker = std::make_shared<TSaveThread>(*m_exportSource, m_frameConnection, std::move(target),
                                                &Settings(), m_threadContext.get(), this, this);
    m_exportWorker = worker.get();
    m_export->Start(std::move(worker));
}

void TfQuery::btnStopSaveClick() {
    m_export->RequestStop();
}

void TfQuery::ExportFinished() {
    m_export->Finish();
}

void TfQuery::ExportEnded() {
    m_exportWorker = nullptr;
    try {
        m_exportSource.reset();
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    SetStatusText(m_export->EndText());
    m_btnStopSave->setEnabled(false);
    m_btnExec->setEnabled(!m_executing);
    UpdateExportButton();
}

void TfQuery::StopExport() {
    m_export->StopAndWait();
}

void TfQuery::UpdateExportButton() {
    m_btnSaveRes->setEnabled(!m_exportWorker && !m_executing && !m_resultConsumed && m_frameQuery.Active() &&
                             m_frameResult.Active());
}
