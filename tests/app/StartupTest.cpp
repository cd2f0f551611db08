// Start-up from the login to the main window, headless, with a scripted Ui
// playing the user and real settings files and databases in a temporary folder.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "data/LoginDialog.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedUi.h"
#include "support/TestDatabases.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TSettings settings{(dir.path() + "/querbit.ini").toStdString()};
    TSecretBox secrets{(dir.path() + "/secret.key").toStdString()};
    TScriptedUiScope ui;

    void AddAlias(const std::string& alias, const std::string& connection, const std::string& user = "") {
        settings.WriteString(alias, "Connection", connection);
        settings.WriteString(alias, "User", user);
        settings.WriteString("Login", "Alias", alias);
    }
    // The user presses OK after typing `password`.
    void LoginWith(const QString& password) {
        ui->PushDialog([password](QDialog& d) {
            dynamic_cast<TfLogin&>(d).PassEdit->setText(password);
            return QDialog::Accepted;
        });
    }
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
    EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain&) { shown = true; }}), 0);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(AnyMainWindow());
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

TEST_F(StartupTest, FailedFirstConnectionShowsOneErrorAndEnds) {
    struct Case {
        const char* name;
        std::string connection;
        std::string expectedInMessage;
    };
    std::vector<Case> cases = {
        {"unknown provider", "Provider=Nonsense;Data Source=x", "Unknown provider 'Nonsense'"},
        {"malformed string", "Provider", "Invalid connection string"},
        {"missing SQLite file", "Provider=SQLite;Data Source=" + (dir.path() + "/none.db").toStdString(),
         "Database file not found"},
    };
    const TPgServer pg = PostgresServer();
    if (pg.Available)
        cases.push_back({"wrong PostgreSQL password", pg.ConnectionString, "password authentication failed"});
    for (const Case& c : cases) {
        AddAlias("Demo", c.connection, pg.User);
        LoginWith("definitely-wrong");
        ui->PushButton(TMsgButton::OK);
        bool shown = false;
        EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain&) { shown = true; }}), 0) << c.name;
        EXPECT_FALSE(shown) << c.name;
        const auto boxes = ui->Calls(TUiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
        EXPECT_TRUE(boxes[0].text.startsWith("Connect error:\n\r")) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(c.expectedInMessage)))
            << c.name << ": " << boxes[0].text.toStdString();
        EXPECT_FALSE(boxes[0].text.contains("definitely-wrong")) << "the password must never be shown";
        ui->ClearCalls();
    }
}

TEST_F(StartupTest, SuccessfulLoginShowsCaptionAndLoginPanel) {
    AddAlias("Demo", "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString(), "scott");
    LoginWith("");
    QString caption, panel;
    EXPECT_EQ(RunStartup(settings, secrets,
                         {[&](TfMain& w) {
                             caption = w.windowTitle();
                             panel = w.StatusPanel(0)->text();
                             EXPECT_TRUE(w.isVisible());
                             w.close(); // closing the window ends the message loop
                         }}),
              0);
    EXPECT_EQ(caption, "Querbit v2.1 ADO - Demo");
    EXPECT_EQ(panel, "scott@Demo");
    EXPECT_FALSE(AnyMainWindow());
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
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
    EXPECT_EQ(caption, "Querbit v2.1 ADO - PgDemo");
}

} // namespace
