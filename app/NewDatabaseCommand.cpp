// DataBase > "New SQLite database...": the user names a file, an empty
// database is made in it, an alias named after the file reaches it, and the
// session moves to it. Nothing is made when the user cancels at any question,
// pending changes of the Data page included.
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/LoginDialog.h"
#include "data/NewDatabase.h"
#include "data/access/ConnectionString.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The file of the session's own SQLite database, or empty.
QString SessionDatabaseFile(TDM& dm) {
    try {
        // Parse may throw on text it cannot read; the catch below turns that into an empty result,
        // the same answer as for another driver.
        const TConnectionString cs = TConnectionString::Parse(dm.MainSession.ConnectionString());
        if (cs.Driver() != TDriverKind::SQLite)
            return QString();
        // The canonical path resolves links and "..", so two spellings of one file compare equal.
        // It is empty when the file does not exist.
        return QFileInfo(QString::fromStdString(cs.DataSource())).canonicalFilePath();
    } catch (...) {
        return QString();
    }
}

} // namespace

// Asks every question first, then makes the file, writes the alias and switches the session last,
// so each early return leaves the current session in place.
void TfMain::acNewSqliteDatabaseExecute() {
    const std::optional<QString> chosen =
        Ui().SaveFileName(this, QStringLiteral("New SQLite database"), m_resDir,
                          QStringLiteral("SQLite databases (*.db *.sqlite);;All files (*)"));
    if (!chosen || chosen->isEmpty())
        return;
    QString fileName = QFileInfo(*chosen).absoluteFilePath();
    // Completed before the existence check, so the replace question concerns the final name:
    // "sales" becomes "sales.db", while "sales.v2" counts as having an extension and stays.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".db");
    const QFileInfo file(fileName);
    if (file.exists()) {
        // A folder cannot be replaced by a file, and the session's own database must not be
        // emptied while in use. Both are refused before the replace question.
        if (file.isDir() ||
            (!SessionDatabaseFile(m_dm).isEmpty() && file.canonicalFilePath() == SessionDatabaseFile(m_dm))) {
            Ui().MessageBox(this,
                            file.isDir()
                                ? fileName + QStringLiteral(" is a folder.")
                                : fileName + QStringLiteral(" is the database of this session: it stays."),
                            QStringLiteral("Error"), TMsgIcon::Error, TMsgButton::OK);
            return;
        }
        if (AskConfirm(this, QStringLiteral("File ") + fileName +
                                 QStringLiteral(" already exists! Replace?")) != TMsgButton::Yes)
            return;
    }
    if (!SettlePendingChanges())
        return;

    TLoginFacts login;
    try {
        CreateEmptySqliteDatabase(fileName.toStdString());
        // Sections without a fixed name are taken as existing aliases, which NewAliasName receives
        // along with the file's name: "sales.2024.db" gives "sales.2024".
        std::vector<std::string> aliases;
        for (const std::string& section : m_settings.ReadSections())
            if (!SettingsKeys::IsFixedSectionName(section))
                aliases.push_back(section);
        const std::string alias = NewAliasName(file.completeBaseName().toStdString(), aliases);
        const std::string connection = SqliteConnectionString(fileName.toStdString());
        m_settings.Write(SettingsKeys::AliasConnection(alias), connection);
        m_settings.Write(SettingsKeys::AliasUser(alias), std::string());
        m_settings.Write(SettingsKeys::LoginAlias, alias);
        login.AliasName = QString::fromStdString(alias);
        login.ConnectionString = QString::fromStdString(connection);
    } catch (...) {
        // An exception from the file or the settings ends here, before the session is touched.
        ShowDefaultError(std::current_exception());
        return;
    }
    SwitchSession(login);
}
