// DataBase > "Import file as new table...": a CSV, text or dBase file is read whole on a
// worker (its columns' types guessed, the window answering, Esc or the status
// bar's Stop ending it), the dialog shows the table to be made, and the table
// is created and filled in one transaction on a connection of its own, on a
// worker again. The tree then shows the new table selected and the Data page
// its rows. A failure or a stop leaves no table and says why.
#include "app/DataPage.h"
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/ImportDialog.h"
#include "data/ImportFile.h"
#include "data/access/Connection.h"
#include "export/ExportFormatDialog.h"
#include "platform/codepage/Codepage.h"
#include "platform/secret/Wipe.h"
#include "platform/ui/AnsweringWait.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"

#include <QFileInfo>
#include <QLocale>
#include <QTabWidget>
#include <QTreeWidget>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Runs `job` on a thread of its own while the window answers; `stop` is what
// Esc and Stop do. The job's exception is raised here.
void RunOnWorker(const QString& text, const std::function<void()>& job, const std::function<void()>& stop) {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    const TAnsweringScope answering(text);
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        done.store(true);
    });
    WaitAnswering([&] { return done.load(); }, stop);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

void TfMain::acImportFileExecute() {
    if (!m_dm.MainSession.Connected() && !m_dm.MainSession.Lost())
        return;
    const std::optional<QString> chosen =
        Ui().OpenFileName(this, QStringLiteral("Import file as new table"), m_resDir,
                          QStringLiteral("CSV, text and dBase files (*.csv *.CSV *.txt *.dbf *.DBF);;"
                                         "CSV files (*.csv *.CSV);;Text files (*.txt);;"
                                         "dBase tables (*.dbf *.DBF);;All files (*)"));
    if (!chosen || chosen->isEmpty())
        return;
    const QString fileName = *chosen;
    if (!QFileInfo(fileName).isFile()) {
        Ui().MessageBox(this, QStringLiteral("File ") + fileName + QStringLiteral(" not exists!"),
                        QStringLiteral("Error"), TMsgIcon::Error, TMsgButton::OK);
        return;
    }
    // A dBase table says its own code page; text and CSV files are asked about.
    TImportOptions options;
    if (!fileName.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive)) {
        const std::optional<bool> dos =
            ExecuteExportFormatDialog(this, QStringLiteral("Import file as new table"));
        if (!dos)
            return;
        options.Dos = *dos;
    }
    options.OemCodePage = OemCodePage(&m_settings);
    options.AnsiCodePage = AnsiCodePageForLocale(UserLocale());
    const TDriverKind driver = m_dm.MainSession.Driver();
    const QString shortName = QFileInfo(fileName).fileName();

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> rows{0};
    TImportPlan plan;
    try {
        RunOnWorker(
            QStringLiteral("Reading %1...").arg(shortName),
            [&] { plan = ReadImportPlan(fileName.toStdString(), options, driver, stop, rows); },
            [&] { stop.store(true); });
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return;
    }
    const std::optional<TImportPlan> edited = ExecuteImportDialog(this, plan);
    if (!edited)
        return;

    const std::string connectionString = m_dm.MainSession.ConnectionString();
    const std::string user = m_dm.UserName.toStdString();
    std::string secret = SecretToUtf8(m_dm.UserPassword);
    const TWipeOnExit wipe(secret);
    // The connection a stop cancels, while it exists.
    std::mutex runningMutex;
    TConnection* running = nullptr;
    std::int64_t added = 0;
    rows.store(0);
    try {
        RunOnWorker(
            QStringLiteral("Importing %1 into %2...")
                .arg(shortName, QString::fromStdString(edited->TableName)),
            [&] {
                // A connection of the import's own, on this thread: the main
                // session's results and the window are not touched.
                TConnection connection;
                connection.SetConnectionString(connectionString);
                connection.Open(user, secret);
                const auto setRunning = [&](TConnection* c) {
                    const std::lock_guard lock(runningMutex);
                    running = c;
                };
                setRunning(&connection);
                try {
                    added = ImportIntoNewTable(connection, *edited, stop, rows);
                } catch (...) {
                    setRunning(nullptr);
                    throw;
                }
                setRunning(nullptr);
            },
            [&] {
                stop.store(true);
                const std::lock_guard lock(runningMutex);
                if (running)
                    running->Cancel();
            });
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return;
    }

    FillTreeQuietly(QString(), true);
    const QString table = QString::fromStdString(edited->TableName);
    for (int i = 0; i < m_treeView->topLevelItemCount(); ++i)
        if (m_treeView->topLevelItem(i)->text(0).compare(table, Qt::CaseInsensitive) == 0) {
            m_treeView->setCurrentItem(m_treeView->topLevelItem(i));
            m_pageControl->setCurrentIndex(DataPageIndex);
            break;
        }
    SetDataActivityText(QLocale().toString(static_cast<qlonglong>(added)) +
                        (added == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")) +
                        QStringLiteral(" imported into ") + table + QStringLiteral(" from ") + shortName);
}
