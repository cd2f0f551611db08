// The Data page's file commands: "Export to file" writes the shown table,
// read anew on the export connection SSess in the page's current order, on
// that connection's own thread; "Stop exporting" asks it to stop; "Load from
// file" shows the table of the tree's selected node on the page and adds the
// rows of a text, CSV or dBase file to its cached rows as pending changes:
// all of them, or none with the error that stopped the load. The file is read
// on a worker while the window answers (LoadRun.h), the third status panel
// counting the rows read, the status bar's busy indicator showing Stop (Esc
// stops too); a stopped load adds nothing and says so. At the end the panel
// gives the count, and one information box says when the file was read in
// the ANSI code page or lacked columns of the table.
#include "app/DataPage.h"
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/LoadFile.h"
#include "data/LoadRun.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "export/ExportFileDialog.h"
#include "export/ExportFormatDialog.h"
#include "export/ExportRun.h"
#include "export/SaveThread.h"
#include "platform/codepage/Codepage.h"
#include "platform/secret/Wipe.h"
#include "platform/ui/AnsweringWait.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"
#include "query/QueryFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <sys/stat.h>

namespace {

constexpr char LoadFileFilter[] = "Text files (*.txt);;Dbf files (*.dbf);;CSV files (*.csv);;All files (*.*)";

// A file the load can read: a regular file, or a named pipe (the rows of a
// program's output, `mkfifo rows.csv; zcat big.csv.gz > rows.csv`). Folders
// and devices are not.
bool IsLoadableFile(const QString& fileName) {
    struct stat info {};
    return stat(QFile::encodeName(fileName).constData(), &info) == 0 &&
           (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

} // namespace

void TfMain::SetDataActivityText(const QString& text) {
    m_dataActivityText = text;
    if (DataPageActive())
        SetStatusText(2, text);
}

TDataPageCommands TfMain::DataPageCommands() const {
    return {m_acRefreshData,  m_acSaveResult,    m_acStopSaveRes,
            m_acApplyUpdates, m_acCancelUpdates, m_acShowMemoView};
}

void TfMain::acSaveResultExecute() {
    if (m_dataExportWorker || !m_dm.clData.Active())
        return;
    QString proposal = DataTableName(m_dm);
    proposal.replace(QLatin1Char('.'), QLatin1Char('_'));
    const std::optional<TExportChoice> choice = ChooseExportFile(this, proposal, m_resDir);
    if (!choice)
        return;

    m_acSaveResult->SetEnabled(false);
    m_acStopSaveRes->SetEnabled(true);

    // The export reads the table anew on its own connection, so pending
    // edits of the page are not in the file and the page's rows are not
    // touched. The line with the table name is already in its quoted form.
    TExportTarget target;
    QObject* exportThread = nullptr;
    try {
        TBusyCursor busy;
        exportThread = m_dm.ExportThreadContext(); // SSess lives on the export thread from here on
        m_dm.SQuery.Close();
        m_dm.SSess.SetConnectionString(m_dm.MainSession.ConnectionString());
        m_dm.SSess.SetProvider(m_dm.MainSession.Provider());
        std::string secret = SecretToUtf8(m_dm.UserPassword);
        const TWipeOnExit wipe(secret);
        m_dm.SSess.Open(m_dm.UserName.toStdString(), secret);
        m_dm.SQuery.SQL().Assign(m_dm.qData.SQL().Lines());
        const std::string tableName = m_dm.qData.SQL().Count() > 1 ? m_dm.qData.SQL()[1] : std::string();
        target = ExportTargetFor(m_dm.SSess.OpenDriver(), choice->FileName.toStdString(), tableName,
                                 choice->Dos, OemCodePage(&m_settings));
        target.DbfCodePage = choice->DbfCodePage;
    } catch (...) {
        // Nothing started: the page is restored as at the end of an export.
        DataExportEnded();
        ShowDefaultError(std::current_exception());
        return;
    }

    auto worker = std::make_shared<TSaveThread>(m_dm.SQuery, m_dm.SSess, std::move(target), &m_settings,
                                                exportThread, this, this);
    m_dataExportWorker = worker.get();
    DataExport()->Start(std::move(worker));
}

void TfMain::DataExportFinished() {
    if (m_dataExport)
        m_dataExport->Finish();
}

void TfMain::DataExportEnded(const QString& endText) {
    m_dataExportWorker = nullptr;
    Guarded([this] {
        m_dm.SQuery.Close();
        m_dm.SSess.Close();
    });
    m_acStopSaveRes->SetEnabled(false);
    SetDataActivityText(endText);
    m_commands->ScheduleUpdate();
}

void TfMain::acStopSaveResExecute() {
    if (m_dataExport)
        m_dataExport->RequestStop();
}

void TfMain::StopDataExport() {
    if (m_dataExport)
        m_dataExport->StopAndWait();
}

TExportRun* TfMain::DataExport() {
    if (!m_dataExport)
        m_dataExport = new TExportRun(
            this, [this](const QString& text) { SetDataActivityText(text); },
            [this] { DataExportEnded(m_dataExport->EndText()); });
    return m_dataExport;
}

void TfMain::acLoadFromFileExecute() {
    // The rows go into the table whose node the command came from: the Data
    // page shows it first (asking about the pending changes of another
    // table as usual), so they never land in the table shown before.
    QTreeWidgetItem* node = SelectedNode();
    QTreeWidgetItem* table = node ? TableNodeOf(node) : nullptr;
    if (!table)
        return;
    if (!DataPageActive())
        m_pageControl->setCurrentIndex(DataPageIndex); // opens the node's rows
    else if (!m_dm.clData.Active() || table->text(0) != DataTableName(m_dm))
        m_pageData->OpenRows(node, QString());
    if (!m_dm.clData.Active() || table->text(0) != DataTableName(m_dm))
        return; // the user kept the other table's changes, or it did not open
    std::optional<QString> chosen = Ui().OpenFileName(this, QStringLiteral("Load from file"), m_resDir,
                                                      QString::fromLatin1(LoadFileFilter));
    if (!chosen || chosen->isEmpty())
        return;
    QString fileName = *chosen;
    // The default extension, for a name typed without one that is no file.
    if (!IsLoadableFile(fileName) && QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    const std::optional<bool> dos = ExecuteExportFormatDialog(this, QStringLiteral("Load from file"));
    if (!dos)
        return;
    if (!IsLoadableFile(fileName)) {
        Ui().MessageBox(this, QStringLiteral("File ") + fileName + QStringLiteral(" not exists!"),
                        QStringLiteral("Error"), TMsgIcon::Error, TMsgButton::OK);
        return;
    }
    TLoadOptions options;
    options.Dos = *dos;
    options.OemCodePage = OemCodePage(&m_settings);
    options.Driver = m_dm.MainSession.OpenDriver();
    options.AnsiCodePage = AnsiCodePageForLocale(UserLocale());
    // The file is read on a worker while the window answers; the third panel
    // counts the rows read (unless an export of the page speaks there), and
    // the busy indicator's Stop or Esc ends the reading with nothing added.
    const QString shown = QFileInfo(fileName).fileName();
    const QString before = m_dataActivityText;
    const auto showActivity = [this](const QString& text) {
        if (!m_dataExportWorker)
            SetDataActivityText(text);
    };
    TLoadResult result;
    try {
        const TAnsweringScope answering(QStringLiteral("Loading %1...").arg(shown));
        result = LoadFileAnswering(m_dm.clData, fileName.toStdString(), options, [&](std::size_t rows) {
            showActivity(QStringLiteral("Loading %1: %2 read")
                             .arg(shown, TDataPage::RowCountText(static_cast<long long>(rows))));
        });
    } catch (...) {
        // Nothing was added.
        showActivity(before);
        m_commands->ScheduleUpdate();
        ShowDefaultError(std::current_exception());
        return;
    }
    m_commands->ScheduleUpdate();
    if (result.Stopped) {
        showActivity(QStringLiteral("Load stopped: nothing was added"));
        return;
    }
    showActivity(QString::number(result.Rows) + (result.Rows == 1 ? " row" : " rows") + " loaded from " +
                 fileName);
    QStringList notes;
    if (result.CodePage != 0)
        notes.append("The file " + fileName + " is not UTF-8; it was read in the code page " +
                     CodePageDisplayName(result.CodePage) + ".");
    if (!result.MissingColumns.empty()) {
        QStringList names;
        for (const std::string& name : result.MissingColumns)
            names.append(QString::fromStdString(name));
        notes.append("The file " + fileName + " has no column " + names.join(QStringLiteral(", ")) +
                     (names.size() == 1 ? ": it stays" : ": they stay") + " NULL in the loaded rows.");
    }
    if (!notes.isEmpty())
        ShowInformation(this, notes.join(QStringLiteral("\n")));
}
