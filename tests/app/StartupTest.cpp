// Start-up from the login to the main window, headless, with a scripted Ui
// playing the user and real settings files and databases in a temporary folder.
#include "app/Startup.h"

#include "UnwritableFolder.h"
#include "app/MainWindow.h"
#include "data/AddAliasDialog.h"
#include "data/LoginDialog.h"
#include "data/access/Connection.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedUi.h"
#include "support/TestDatabases.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

// Plays whole program starts with queued user answers and checks what the user would see. A test
// writes an alias into the settings, queues its dialog and message box answers, and then calls
// RunStartup, which uses them up in order. The callback given to RunStartup runs with the main
// window and has to close it, as the message loop ends only then. Afterwards the test reads the
// calls that the scripted Ui recorded; tests that loop over cases clear this record between
// rounds. The settings, key file and SQLite databases sit in a temporary folder, and cases that
// need a database server are left out when none is available.
class StartupTest : public ::testing::Test {
protected:
    // Has to stay the first member: the paths of the settings and the key file are built from it,
    // and members are destroyed in reverse order, so the folder goes last.
    QTemporaryDir dir;
    TSettings settings{(dir.path() + "/querbit.ini").toStdString()};
    TSecretBox secrets{(dir.path() + "/secret.key").toStdString()};
    TScriptedUiScope ui;

    // Also makes the alias the one the login dialog starts with. A second call with the same alias
    // overwrites its connection and user, which the loop over failing connections relies on.
    void AddAlias(const std::string& alias, const std::string& connection, const std::string& user = "") {
        settings.WriteString(alias, "Connection", connection);
        settings.WriteString(alias, "User", user);
        settings.WriteString("Login", "Alias", alias);
    }
    // The user presses OK after typing `password`.
    void LoginWith(const QString& password) {
        // The password is captured by value because the handler runs later, inside RunStartup,
        // when the argument of LoginWith may be gone.
        ui->PushDialog([password](QDialog& d) {
            // A cast to a reference throws std::bad_cast if some other dialog comes up here, so a
            // wrong order of dialogs cannot pass unnoticed.
            dynamic_cast<TfLogin&>(d).PassEdit->setText(password);
            return QDialog::Accepted;
        });
    }
    // topLevelWidgets lists hidden windows too, so this also finds a main window that was built
    // but not shown, or closed but not destroyed.
    static bool AnyMainWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfMain*>(w))
                return true;
        return false;
    }
};

TEST_F(StartupTest, CancelledLoginEndsWithoutWindow) {
    AddAlias("Demo", "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString());
    ui->PushDialogReject();
    bool shown = false;
    // Cancel is a normal end, so the exit code is 0 just as after a successful run; only `shown`
    // tells the two apart.
    EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain&) { shown = true; }}), 0);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(AnyMainWindow());
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

// The message, then the login dialog again: its Cancel ends the program.
TEST_F(StartupTest, FailedFirstConnectionShowsOneErrorAndTheLoginAgain) {
    struct Case {
        const char* name;
        std::string connection;
        std::string expectedInMessage;
        std::string user = {}; // empty: the PostgreSQL server's user
    };
    std::vector<Case> cases = {
        {"unknown provider", "Provider=Nonsense;Data Source=x", "Unknown provider 'Nonsense'"},
        {"malformed string", "Provider", "Invalid connection string"},
        {"missing SQLite file", "Provider=SQLite;Data Source=" + (dir.path() + "/none.db").toStdString(),
         "Database file not found"},
    };
    const TPgServer pg = PostgresServer();
    // Without a server its case is left out and the rest still run, so the test needs no server to
    // be useful.
    if (pg.Available)
        cases.push_back({"wrong PostgreSQL password", pg.ConnectionString, "password authentication failed"});
    const TMariaDbServer my = MariaDbServer();
    if (my.Available)
        cases.push_back({"wrong MariaDB password", my.ConnectionString,
                         "Access denied for user '" + my.User + "'", my.User});
    for (const Case& c : cases) {
        // The same alias is rewritten in each round. A case without a user of its own takes the
        // PostgreSQL one, the SQLite cases included; only the MariaDB case brings its own.
        AddAlias("Demo", c.connection, c.user.empty() ? pg.User : c.user);
        LoginWith("definitely-wrong");
        // Answers for one round, in order: OK in the login, OK in the error box, Cancel in the
        // login that comes back.
        ui->PushButton(TMsgButton::OK);
        ui->PushDialogReject();
        bool shown = false;
        EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain&) { shown = true; }}), 0) << c.name;
        EXPECT_FALSE(shown) << c.name;
        // Two dialogs: the first login and the one shown again after the error box.
        EXPECT_EQ(ui->Calls(TUiCallKind::ExecDialog).size(), 2u) << c.name;
        const auto boxes = ui->Calls(TUiCallKind::MessageBox);
        // ASSERT rather than EXPECT, since the lines below read boxes[0], which an empty list does
        // not have. A failure here leaves the test, so the remaining cases do not run.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
        EXPECT_TRUE(boxes[0].text.startsWith("Connect error:\n\r")) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(c.expectedInMessage)))
            << c.name << ": " << boxes[0].text.toStdString();
        EXPECT_FALSE(boxes[0].text.contains("definitely-wrong")) << "the password must never be shown";
        // The record of calls grows from round to round. Without this the second case would count
        // four dialogs and two boxes instead of two and one.
        ui->ClearCalls();
    }
}

TEST_F(StartupTest, SuccessfulLoginShowsCaptionAndLoginPanel) {
    AddAlias("Demo", "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString(), "scott");
    LoginWith("");
    // Copied inside the callback, because the window no longer exists once RunStartup has
    // returned.
    QString caption, panel;
    EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain& w) {
                             caption = w.windowTitle();
                             panel = w.StatusPanel(0)->text();
                             EXPECT_TRUE(w.isVisible());
                             w.close(); // closing the window ends the message loop
                         }}),
              0);
    EXPECT_EQ(caption, "Querbit v2.1 ADO - Demo");
    // The panel joins the user and the alias with "@": "scott" and "Demo" give "scott@Demo".
    EXPECT_EQ(panel, "scott@Demo");
    EXPECT_FALSE(AnyMainWindow());
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

TEST_F(StartupTest, AFailedFirstConnectionThenTheRightPasswordOpensTheWindow) {
    // later.db does not exist yet, so the first connection fails.
    AddAlias("Demo", "Provider=SQLite;Data Source=" + (dir.path() + "/later.db").toStdString());
    LoginWith("");
    // The missing file's box; meanwhile the file appears, and the second OK opens it.
    ui->PushButton(TMsgButton::OK);
    // The file is made when this second login is answered, not when the answer is queued. Made any
    // earlier, it would let the first connection succeed and the error box would never come.
    ui->PushDialog([this](QDialog&) {
        CreateSqliteFile(dir.path(), "later.db");
        return QDialog::Accepted;
    });
    bool shown = false;
    EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain& w) {
                             shown = true;
                             w.close();
                         }}),
              0);
    EXPECT_TRUE(shown);
    // One box belongs to the first failure; the second OK must not add another.
    EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 1u);
}

TEST_F(StartupTest, PostgresLoginWithRightPassword) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    AddAlias("PgDemo", pg.ConnectionString, pg.User);
    LoginWith(QString::fromStdString(pg.Password));
    QString caption;
    RunStartup(settings, secrets, {[&](TfMain& w) {
                   caption = w.windowTitle();
                   w.close();
               }});
    // The caption is set only if the main window opened, so a refused login leaves it empty and
    // fails here.
    EXPECT_EQ(caption, "Querbit v2.1 ADO - PgDemo");
}

// ---- Where a relative SQLite Data Source is taken from

TEST_F(StartupTest, RelativeDatabasePathIsTakenFromTheSettingsFolder) {
    // The settings live in a folder of their own, away from the test program.
    const QString folder = dir.path() + "/config";
    // Makes the settings folder and the one below it in one call. The "dot segments" case needs
    // `sub` too, as its path goes through that folder and back.
    QDir().mkpath(folder + "/sub");
    CreateSqliteFile(folder, "demo.db");
    CreateSqliteFile(folder + "/sub", "nested.db");
    // Used in place of the fixture's settings, whose file lies directly in the temporary folder,
    // where no database is put in this test.
    TSettings caseSettings((folder + "/querbit.ini").toStdString());
    struct Case {
        const char* Name;
        std::string DataSource;
        QString MissingPath; // empty: the main window opens
    };
    const std::vector<Case> cases = {
        {"file beside the settings", "demo.db", {}},
        {"file in a folder below", "sub/nested.db", {}},
        {"dot segments", "./sub/../demo.db", {}},
        {"not beside the executable either", "querbit_app_tests-none.db",
         folder + "/querbit_app_tests-none.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        caseSettings.WriteString("Demo", "Connection", "Provider=SQLite;Data Source=" + c.DataSource);
        caseSettings.WriteString("Login", "Alias", "Demo");
        LoginWith("");
        // A missing file costs two more answers: OK in the error box and Cancel in the login that
        // follows. Queued for the other cases, they would be left over for the next round.
        if (!c.MissingPath.isEmpty()) {
            ui->PushButton(TMsgButton::OK);
            ui->PushDialogReject(); // the login dialog again: Cancel
        }
        bool shown = false;
        EXPECT_EQ(RunStartup(caseSettings, secrets, {[&](TfMain& w) {
                                 shown = true;
                                 w.close();
                             }}),
                  0);
        // Holds in both directions: the window opens exactly when no missing path is expected.
        EXPECT_EQ(shown, c.MissingPath.isEmpty());
        const auto boxes = ui->Calls(TUiCallKind::MessageBox);
        if (c.MissingPath.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // The alias holds only the bare file name, so the absolute path in the message shows
            // which folder it was joined to.
            EXPECT_TRUE(boxes[0].text.endsWith("Database file not found: " + c.MissingPath))
                << boxes[0].text.toStdString();
        }
        ui->ClearCalls();
        // The folder is state outside the test's own objects, so each round checks that RunStartup
        // has put it back before the next one starts.
        EXPECT_EQ(DatabaseFolder(), "") << "the executable's folder again once start-up is over";
    }
}

// ---- Settings writes that fail during the login

std::string FileText(const QString& path) {
    // Read as binary so that line ends compare exactly. A file that cannot be opened gives an
    // empty string, not an error.
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Where the program's files live

void PutFile(const std::filesystem::path& path, const std::string& text) {
    // An ofstream does not create folders, so the missing parents are made first.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file when
    // the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    // Names only, without a descent into subfolders.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting makes the result comparable with a written
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// An installed program keeps nothing but programs in bin/, even when bin/ can
// be written (~/.local/bin); a build folder keeps everything beside the
// executable; settings an earlier version left in bin/ move along.
TEST(StartupFileLayout, InstalledUsesTheXdgFoldersABuildFolderItsOwn) {
    namespace fs = std::filesystem;
    using Opt = std::optional<std::string>;
    struct Case {
        const char* Name;
        bool Installed;    // the prefix has share/querbit
        bool OldSettings;  // a querbit.ini (and demo.db) of an earlier version in bin/
        Opt XdgConfigHome; // relative to the case's folder
        Opt XdgDataHome;
        const char* Settings; // expected, relative to the case's folder
        const char* Database;
        const char* DemoFrom; // where the placed demo database came from
    };
    const Case cases[] = {
        {"installed, XDG folders given", true, false, "cfg", "data", "cfg/querbit/querbit.ini",
         "data/querbit", "share"},
        {"installed, XDG folders unset", true, false, std::nullopt, std::nullopt,
         "home/.config/querbit/querbit.ini", "home/.local/share/querbit", "share"},
        {"installed, relative XDG_DATA_HOME ignored", true, false, "cfg", "", "cfg/querbit/querbit.ini",
         "home/.local/share/querbit", "share"},
        {"installed, settings of an earlier version in bin/", true, true, "cfg", "data",
         "cfg/querbit/querbit.ini", "data/querbit", "bin"},
        {"build folder", false, false, "cfg", "data", "prefix/bin/querbit.ini", "prefix/bin", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir temp;
        const fs::path root = temp.path().toStdString();
        const fs::path bin = root / "prefix" / "bin";
        PutFile(bin / "querbit", "program");
        // The share/querbit folder is all that sets an installed program apart from a build folder
        // here. Its demo.db holds just the word "share", and the one in bin/ the word "bin", so
        // the contents of the placed copy tell where it came from.
        if (c.Installed) {
            PutFile(root / "prefix/share/querbit/querbit.ini", "[Login]\nAlias=Demo\n");
            PutFile(root / "prefix/share/querbit/demo.db", "share");
        }
        if (c.OldSettings) {
            PutFile(bin / "querbit.ini", "[Login]\nAlias=Mine\n");
            PutFile(bin / "demo.db", "bin");
        }
        // Unset and empty values go through unchanged, so that FileLayoutFor sees both forms; any
        // other value becomes an absolute path in the case's folder, as "cfg" becomes root/cfg.
        const auto below = [&](const Opt& value) -> Opt {
            if (!value || value->empty())
                return value;
            return (root / *value).string();
        };
        // The program path, both XDG values and the home folder are passed as arguments, so the
        // cases run without touching the environment of the test process.
        const TFileLayout layout = FileLayoutFor((bin / "querbit").string(), below(c.XdgConfigHome),
                                                 below(c.XdgDataHome), (root / "home").string());
        EXPECT_EQ(layout.Installed, c.Installed);
        EXPECT_EQ(fs::path(layout.SettingsPath), root / c.Settings);
        EXPECT_EQ(fs::path(layout.DatabaseFolder), root / c.Database);

        TSettings::PlaceDefaults(layout.SettingsPath, layout.DefaultsFolder, layout.DatabaseFolder);
        // DemoFrom is null only for the build folder, where there is nothing to copy.
        if (c.DemoFrom) {
            EXPECT_EQ(
                FileText(QString::fromStdString((fs::path(layout.DatabaseFolder) / "demo.db").string())),
                c.DemoFrom);
            // Settings found in bin/ win over the installed defaults. They are copied, not moved:
            // the list of bin/ expected below still holds both old files.
            EXPECT_EQ(FileText(QString::fromStdString(layout.SettingsPath)),
                      c.OldSettings ? "[Login]\nAlias=Mine\n" : "[Login]\nAlias=Demo\n");
            // Nothing new beside the executable.
            EXPECT_EQ(FolderEntries(bin),
                      c.OldSettings ? (std::vector<std::string>{"demo.db", "querbit", "querbit.ini"})
                                    : std::vector<std::string>{"querbit"});
        } else {
            EXPECT_FALSE(fs::exists(layout.SettingsPath)) << "a build folder has no defaults to copy";
        }
    }
}

// An installed program's alias `Data Source=demo.db` finds the demo database
// in its data folder, away from the settings.
TEST_F(StartupTest, RelativeDatabasePathOfAnInstalledProgramIsTakenFromItsDataFolder) {
    const QString config = dir.path() + "/cfg";
    const QString data = dir.path() + "/data";
    QDir().mkpath(config);
    QDir().mkpath(data);
    // The database is only in the data folder, so the window can open only if the relative path is
    // not taken from the settings folder.
    CreateSqliteFile(data, "demo.db");
    TSettings caseSettings((config + "/querbit.ini").toStdString());
    caseSettings.WriteString("Demo", "Connection", "Provider=SQLite;Data Source=demo.db");
    caseSettings.WriteString("Login", "Alias", "Demo");
    LoginWith("");
    bool shown = false;
    EXPECT_EQ(RunStartup(caseSettings, secrets, {[&](TfMain& w) {
                             shown = true;
                             // Checked inside the callback because the folder given to RunStartup
                             // holds only while it runs; after the return it is empty again.
                             EXPECT_EQ(DatabaseFolder(), data.toStdString());
                             w.close();
                         }},
                         nullptr, data.toStdString()),
              0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
    EXPECT_EQ(DatabaseFolder(), "");
}

TEST_F(StartupTest, FailedSettingsWriteAtLoginShowsOneErrorAndCancelEndsQuietly) {
    const QString folder = dir.path() + "/cfg";
    const QString iniPath = folder + "/querbit.ini";
    const QString keyPath = dir.path() + "/keys/secret.key";
    const std::string connection =
        "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString();
    struct Case {
        // A shared_ptr<void> can hold a guard of whatever type and still runs that type's own
        // destructor. Cases that are undone in another way return a null pointer.
        const char* Name;
        // Breaks the settings or the key file; what it returns lives until the case ends.
        std::function<std::shared_ptr<void>()> Break;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"read-only settings folder",
         [&] { return std::static_pointer_cast<void>(std::make_shared<TUnwritableFolder>(folder)); },
         "Unable to write to " + iniPath.toStdString()},
        {"read-only settings file",
         [&] {
             ::chmod(iniPath.toLocal8Bit().constData(), 0444);
             return std::shared_ptr<void>();
         },
         "Unable to write to " + iniPath.toStdString() + ": the file is read-only"},
        {"key file of the wrong size",
         [&] {
             QDir().mkpath(dir.path() + "/keys");
             QFile key(keyPath);
             key.open(QIODevice::WriteOnly);
             // One byte short of the 32 that the message asks for.
             key.write(QByteArray(31, 'k'));
             return std::shared_ptr<void>();
         },
         "The key file " + keyPath.toStdString() + " has the wrong size (31 bytes instead of 32)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from an empty settings folder. The key file lies outside that folder,
        // so it is removed separately.
        QDir(folder).removeRecursively();
        QFile::remove(keyPath);
        QDir().mkpath(folder);
        TSettings caseSettings(iniPath.toStdString());
        // The settings are written before Break runs, since afterwards the same writes could fail.
        caseSettings.WriteString("Demo", "Connection", connection);
        caseSettings.WriteString("Login", "Alias", "Demo");
        const std::string before = FileText(iniPath);
        TSecretBox caseSecrets(keyPath.toStdString());
        ui->ClearCalls();
        {
            // The guard lives to the end of this block, past RunStartup. It is released before the
            // file is read again below for the comparison with `before`.
            const std::shared_ptr<void> broken = c.Break();
            bool stayedOpen = false;
            ui->PushDialog([&](QDialog& dialog) {
                auto& login = dynamic_cast<TfLogin&>(dialog);
                // The settings may not be readable any more: the user types the login.
                login.edConnectStr->setText(QString::fromStdString(connection));
                login.PassEdit->setText("pw-not-shown");
                login.cbSavePass->setChecked(true);
                // Queued before the click, because the error box opens and wants its answer while
                // click() is still running.
                ui->PushButton(TMsgButton::OK);
                login.btnOK->click();
                // The result has to be read before Cancel is pressed, as after that it would say
                // "not accepted" in either case.
                stayedOpen = login.result() != QDialog::Accepted;
                login.btnCancel->click();
                return login.result();
            });
            bool shown = false;
            EXPECT_EQ(RunStartup(caseSettings, caseSecrets, {[&](TfMain&) { shown = true; }}), 0);
            EXPECT_TRUE(stayedOpen) << "the login dialog stays open after the error";
            EXPECT_FALSE(shown);
            EXPECT_FALSE(AnyMainWindow());
        }
        const auto boxes = ui->Calls(TUiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
        // The whole text is compared, so unlike a failed connection this error carries no "Connect
        // error:" in front.
        EXPECT_EQ(boxes[0].text.toStdString(), c.Message);
        EXPECT_FALSE(boxes[0].text.contains("pw-not-shown"));
        ::chmod(iniPath.toLocal8Bit().constData(), 0644);
        EXPECT_EQ(FileText(iniPath), before) << "the refused login wrote nothing";
    }
}

TEST_F(StartupTest, AliasNameTheSettingsCannotKeepIsRefusedAndTheLoginGoesOn) {
    AddAlias("Demo", "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString(), "scott");
    QString problem;
    ui->PushDialog([&](QDialog& dialog) {
        auto& login = dynamic_cast<TfLogin&>(dialog);
        // Queued while the login dialog is already being played, so it is the Add dialog opened by
        // btnAddClick below that takes it.
        ui->PushDialog([&](QDialog& add) {
            auto& alias = dynamic_cast<TfrmAddAlias&>(add);
            // In an ini file "]" ends a section name: a header written as [a]b] could not be read
            // back as the alias "a]b".
            alias.edAN->setText("a]b");
            problem = alias.lbProblem->text();
            EXPECT_FALSE(alias.btnOK->isEnabled());
            // click() on a disabled button does nothing, so the dialog's result stays short of
            // Accepted.
            alias.btnOK->click();
            return alias.result(); // not accepted
        });
        login.btnAddClick();
        // The refused name must leave the chosen alias alone, so that the OK that follows still
        // connects to Demo.
        EXPECT_EQ(login.AliasEdit->currentText(), "Demo");
        login.btnOK->click();
        return login.result();
    });
    bool shown = false;
    EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain& w) {
                             shown = true;
                             w.close();
                         }}),
              0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(problem, "An alias name cannot hold \"]\"");
    EXPECT_EQ(settings.ReadString("Login", "Alias", ""), "Demo");
    // No section came from the refused name, not even a cut-off "a". "States" is not written by
    // this test but during the run.
    EXPECT_EQ(settings.ReadSections(), (std::vector<std::string>{"Demo", "Login", "States"}));
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

} // namespace
