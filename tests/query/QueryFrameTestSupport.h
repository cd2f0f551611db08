#pragma once
// What the query frame tests share: a settings file and a data module in a
// temporary folder, a scripted Ui that also notes the frame's state at every
// message box (so a test sees what the frame looked like while a box was up),
// databases to run statements on (SQLite files, the test PostgreSQL server),
// and waiting for a statement to end while the event loop runs.

#include "data/DataModule.h"
#include "data/access/Connection.h"
#include "data/access/Query.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedUi.h"
#include "query/QueryFrame.h"
#include "support/TestDatabases.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A scripted Ui that runs OnMessageBox (with the call as recorded) before it
// answers a box.
class TObservingUi : public TScriptedUi {
public:
    std::function<void(const TUiCall&)> OnMessageBox;

    TMsgButton MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) override {
        if (OnMessageBox) {
            TUiCall call;
            call.text = text;
            call.caption = caption;
            call.icon = icon;
            OnMessageBox(call);
        }
        return TScriptedUi::MessageBox(parent, text, caption, icon, buttons, defaultButton);
    }
};

// Runs statements on a connection of its own (test set-up, outside the frame).
inline void ExecStatements(const std::string& connectionString, const std::string& user,
                           const std::string& password, const std::vector<std::string>& statements) {
    TConnection connection;
    connection.SetConnectionString(connectionString);
    connection.Open(user, password);
    TQuery query(&connection);
    query.SetParamCheck(false);
    for (const std::string& statement : statements) {
        query.SQL().SetText(statement);
        query.ExecSQL();
    }
    connection.Close();
}

class QueryFrameTestBase {
protected:
    QueryFrameTestBase() {
        auto ui = std::make_unique<TObservingUi>();
        m_ui = ui.get();
        m_uiScope = std::make_unique<TUiScope>(std::move(ui));
        settings = std::make_unique<TSettings>(dir.filePath("querbit.ini").toStdString());
        dm = std::make_unique<TDM>(*settings);
    }
    ~QueryFrameTestBase() {
        frame.reset();
        dm.reset();
        const std::vector<QString> failures = m_ui->TakeFailures();
        for (const QString& failure : failures)
            ADD_FAILURE() << failure.toStdString();
        m_uiScope.reset();
    }

    TObservingUi& Ui() { return *m_ui; }

    // The data module logs into the database; the frame is created, prepared
    // and connected as a new tab does it.
    void Login(const std::string& connectionString, const QString& user = {}, const QString& password = {}) {
        dm->MainSession.SetConnectionString(connectionString);
        dm->UserName = user;
        dm->UserPassword = password;
    }
    TfQuery& MakeFrame() {
        frame = std::make_unique<TfQuery>(*dm);
        frame->InitQueryFrame();
        return *frame;
    }
    TfQuery& MakeConnectedFrame() {
        MakeFrame();
        EXPECT_TRUE(frame->ConnectQuerySession());
        return *frame;
    }

    enum class TServer { Sqlite, Postgres, MariaDB };
    // Logs into a new SQLite file, or the test PostgreSQL or MariaDB server,
    // holding a table big(id, name) filled by `fillBig`, and makes a connected
    // frame. False when a server is wanted and it is not running.
    bool ConnectWithBigTable(bool postgres, const std::string& fillBig) {
        return ConnectWithBigTable(postgres ? TServer::Postgres : TServer::Sqlite, fillBig);
    }
    bool ConnectWithBigTable(TServer server, const std::string& fillBig) {
        std::string cs, user, password;
        if (server == TServer::MariaDB) {
            const TMariaDbServer my = MariaDbServer();
            if (!my.Available)
                return false;
            cs = my.ConnectionString;
            user = my.User;
            password = my.Password;
        } else if (server == TServer::Postgres) {
            const TPgServer pg = PostgresServer();
            if (!pg.Available)
                return false;
            cs = pg.ConnectionString;
            user = pg.User;
            password = pg.Password;
        } else {
            cs = "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString();
        }
        ExecStatements(cs, user, password,
                       {"drop table if exists big",
                        "create table big(id integer primary key, name varchar(20))", fillBig});
        Login(cs, QString::fromStdString(user), QString::fromStdString(password));
        MakeConnectedFrame();
        return true;
    }
    static constexpr char NoPostgres[] =
        "the test PostgreSQL server is not running (run under scripts/with-postgres.sh)";
    static constexpr char NoMariaDb[] =
        "the test MariaDB server is not running (run under scripts/with-mariadb.sh)";

    // Runs the event loop until the frame's statement has ended; false when it
    // has not ended within `timeoutMs`.
    bool WaitForStatement(int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (frame->Executing() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        return !frame->Executing();
    }

    QTemporaryDir dir;
    std::unique_ptr<TSettings> settings;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfQuery> frame;

private:
    TObservingUi* m_ui = nullptr;
    std::unique_ptr<TUiScope> m_uiScope;
};
