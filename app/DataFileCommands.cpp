// The Data page's file commands: "Export to file" writes the shown table,
// read anew on the export connection SSess in the page's current order, on
// that connection's own thread; "Stop exporting" asks it to stop; "Load from
// file" adds the rows of a text, CSV or dBase file to the page's cached rows
// as pending changes.
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/LoadFile.h"
#include "data/TableData.h"
#include "export/ExportFileDialog.h"
#include "export/ExportFormatDialog.h"
#include "export/SaveThread.h"
#include "platform/codepage/Codepage.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"

#include <QFileInfo>
#include <QTimer>

namespace {

constexpr char LoadFileFilter[] = "Text files (*.txt);;Dbf files (*.dbf);;CSV files (*.csv);;All files (*.*)";
constexpr int ExportProgressMs = 250;

} // namespace

void TfMain::SetDataExportStatusText(const QString& text) {
    DataExportStatusText = text;
    if (DataPageActive())
        SetStatusText(2, text);
}

void TfMain::acSaveResultExecute() {
    if (m_dataExportWorker || !m_dm.clData.Active())
        return;
    QString proposal = DataTableName(m_dm);
    proposal.replace(QLatin1Char('.'), QLatin1Char('_'));
    const std::optional<TExportChoice> choice = ChooseExportFile(this, proposal, ResDir);
    if (!choice)
        return;

    acSaveResult->SetEnabled(false);
    acStopSaveRes->SetVisible(true);
    SetDataExportStatusText(ExportStatusText(0));
    const auto restore = [this] {
        acStopSaveRes->SetVisible(false);
        SetDataExportStatusText(QString());
        Commands->ScheduleUpdate();
    };

    // The export reads the table anew on its own connection, so pending
    // edits of the page are not in the file and the page's rows are not
    // touched. The line with the table name is already in its quoted form.
    TExportTarget target;
    try {
        TBusyCursor busy;
        m_dm.ExportThreadContext(); // SSess lives on the export thread from here on
        m_dm.SQuery.Close();
        m_dm.SSess.SetConnectionString(m_dm.MainSession.ConnectionString());
        m_dm.SSess.SetProvider(m_dm.MainSession.Provider());
        m_dm.SSess.Open(m_dm.UserName.toStdString(), m_dm.UserPassword.toStdString());
        m_dm.SQuery.SQL().Assign(m_dm.qData.SQL().Lines());
        const std::string tableName = m_dm.qData.SQL().Count() > 1 ? m_dm.qData.SQL()[1] : std::string();
        target = ExportTargetFor(m_dm.SSess.OpenDriver(), choice->FileName.toStdString(), tableName,
                                 choice->Dos, OemCodePage(&m_settings));
    } catch (...) {
        try {
            m_dm.SSess.Close();
        } catch (...) {
        }
        restore();
        ShowDefaultError(std::current_exception());
        return;
    }

    auto worker = std::make_shared<TSaveThread>(m_dm.SQuery, m_dm.SSess, std::move(target), &m_settings,
                                                m_dm.ExportThreadContext(), this, this);
    const quint64 run = ++m_dataExportNumber;
    worker->OnTerminate = [this, run] { DataExportFinishedFor(run); };
    m_dataExportWorker = worker;
    DataExportWorker = worker.get();
    if (!m_dataExportProgress) {
        m_dataExportProgress = new QTimer(this);
        m_dataExportProgress->setInterval(ExportProgressMs);
        connect(m_dataExportProgress, &QTimer::timeout, this, [this] {
            if (m_dataExportWorker)
                SetDataExportStatusText(ExportStatusText(m_dataExportWorker->RowsWritten()));
        });
    }
    m_dataExportProgress->start();
    worker->Start();
}

void TfMain::DataExportFinished() {
    DataExportFinishedFor(m_dataExportNumber);
}

void TfMain::DataExportFinishedFor(quint64 run) {
    if (!m_dataExportWorker || run != m_dataExportNumber)
        return;
    m_dataExportWorker.reset();
    DataExportWorker = nullptr;
    if (m_dataExportProgress)
        m_dataExportProgress->stop();
    Guarded([this] {
        m_dm.SQuery.Close();
        m_dm.SSess.Close();
    });
    acStopSaveRes->SetVisible(false);
    SetDataExportStatusText(QString());
    Commands->ScheduleUpdate();
}

void TfMain::acStopSaveResExecute() {
    if (m_dataExportWorker)
        m_dataExportWorker->StopRequested = true;
}

void TfMain::StopDataExport() {
    if (!m_dataExportWorker)
        return;
    std::shared_ptr<TSaveThread> worker = m_dataExportWorker;
    worker->WaitFor();
    DataExportFinishedFor(m_dataExportNumber);
}

void TfMain::acLoadFromFileExecute() {
    std::optional<QString> chosen = Ui().OpenFileName(this, QStringLiteral("Load from file"), ResDir,
                                                      QString::fromLatin1(LoadFileFilter));
    if (!chosen || chosen->isEmpty())
        return;
    QString fileName = *chosen;
    // The default extension, for a name typed without one that is no file.
    if (!QFileInfo(fileName).isFile() && QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    const std::optional<bool> dos =
        ExecuteExportFormatDialog(this, QStringLiteral("Load data from text file"));
    if (!dos)
        return;
    if (!QFileInfo(fileName).isFile()) {
        Ui().MessageBox(this, QStringLiteral("File ") + fileName + QStringLiteral(" not exists!"),
                        QStringLiteral("Error!"), TMsgIcon::Error, TMsgButton::OK);
        return;
    }
    LoadFileIntoTable(m_dm.clData, fileName.toStdString(), *dos, OemCodePage(&m_settings));
    Commands->ScheduleUpdate();
}
