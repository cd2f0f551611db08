#pragma once
// A main window over a database of the test's own, headless: a settings file
// and SQLite files in a temporary folder (or the throwaway PostgreSQL server),
// a connected data module, the scripted Ui playing the user, and the window
// shown and active so that focus and idle-time rules behave as on a desktop.

#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "data/LoginDialog.h"
#include "data/access/Query.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Command.h"
#include "platform/ui/ScriptedUi.h"
#include "support/TestDatabases.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The statements of the tests' own SQLite database.
inline const std::vector<std::string> SampleTables = {
    "create table orders(id integer primary key, name varchar(20) not null, price numeric(10,2), note text)",
    "insert into orders values (1, 'bolt', 2.50, 'short'), (2, 'anchor', 7.25, 'first line\nsecond line'),"
    " (3, 'cable', 1.10, null)",
    "create table customers(id integer primary key, city varchar(30))",
    "insert into customers values (1, 'Riga'), (2, 'Oslo')",
    "create index ix_customers_city on customers(city)",
};

class TMainWindowFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TSettings settings{(dir.path() + "/querbit.ini").toStdString()};
    TSecretBox secrets{(dir.path() + "/secret.key").toStdString()};
    TScriptedUiScope ui; // outlives the window
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfMain> window;

    void TearDown() override {
        window.reset();
        dm.reset();
        const auto failures = ui->TakeFailures();
        for (const QString& f : failures)
            ADD_FAILURE() << f.toStdString();
        EXPECT_EQ(ui->PendingAnswers(), 0u) << "answers left unused";
    }

    // Makes an SQLite file with the given statements and returns its connection string.
    std::string MakeSqlite(const QString& name, const std::vector<std::string>& statements) {
        const QString path = CreateSqliteFile(dir.path(), name);
        const std::string cs = "Provider=SQLite;Data Source=" + path.toStdString();
        TConnection connection;
        connection.SetConnectionString(cs);
        connection.Open("", "");
        Exec(connection, "drop table t");
        for (const std::string& sql : statements)
            Exec(connection, sql);
        connection.Close();
        return cs;
    }

    static void Exec(TConnection& connection, const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.ExecSQL();
    }

    // Writes an alias to the settings.
    void AddAlias(const std::string& alias, const std::string& connection, const std::string& user = "") {
        settings.WriteString(alias, "Connection", connection);
        settings.WriteString(alias, "User", user);
    }

    // Connects the data module as a login would.
    void Connect(const std::string& alias, const std::string& connection, const std::string& user = "",
                 const std::string& password = "") {
        dm = std::make_unique<TDM>(settings);
        ASSERT_TRUE(dm->ConnectMainSession(QString::fromStdString(alias), QString::fromStdString(user),
                                           QString::fromStdString(password),
                                           QString::fromStdString(connection)));
    }

    void ConnectSample() { Connect("Demo", MakeSqlite("sample.db", SampleTables), "scott"); }

    // Creates, shows and activates the window; fills the tree as start-up does.
    void OpenWindow(bool loadTree = true) {
        window = std::make_unique<TfMain>(*dm, settings);
        window->SetSecrets(&secrets);
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QApplication::processEvents();
        if (loadTree)
            window->LoadTableTreeIfWanted();
    }

    QTreeWidgetItem* Node(const QString& text) const {
        for (int i = 0; i < window->TreeView()->topLevelItemCount(); ++i)
            if (window->TreeView()->topLevelItem(i)->text(0) == text)
                return window->TreeView()->topLevelItem(i);
        return nullptr;
    }
    QStringList TopLevelNames() const {
        QStringList names;
        for (int i = 0; i < window->TreeView()->topLevelItemCount(); ++i)
            names << window->TreeView()->topLevelItem(i)->text(0);
        return names;
    }
    void Select(QTreeWidgetItem* node) {
        window->TreeView()->setCurrentItem(node);
        if (!node)
            window->TreeView()->clearSelection();
        QApplication::processEvents();
    }
    void ShowPage(int index) {
        window->PageControl()->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // The user answers the login dialog: picks `alias` and confirms (or cancels).
    void AnswerLogin(const QString& alias, const QString& password = QString()) {
        ui->PushDialog([alias, password](QDialog& d) {
            auto& login = dynamic_cast<TfLogin&>(d);
            login.LoadAliases(alias);
            login.PassEdit->setText(password);
            return QDialog::Accepted;
        });
    }
    QString Panel(int index) const { return window->StatusPanel(index)->text(); }
};
