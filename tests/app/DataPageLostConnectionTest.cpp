// The Data page after the opening of a table failed: on PostgreSQL the server
// ends the main session while the select waits for another session's lock, on
// MariaDB it ends the idle session (KILL), on SQLite the table is gone for a
// moment. One box says why and the page holds no rows; once the cause is gone
// the same table opens by a click on its node, or by Refresh, the server's
// session opened again with the kept login.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/TableData.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <QThread>
#include <future>

namespace {

enum class TDb { Sqlite, Postgres, MariaDB };
enum class TReopen { ClickTheNodeAgain, Refresh };

struct TLostCase {
    const char* Name;
    TDb Db;
    TReopen Reopen;
};

void PrintTo(const TLostCase& c, std::ostream* os) {
    *os << c.Name;
}

const std::vector<std::string> LostTables = {
    "create table app_lost_a(id integer primary key, name varchar(20))",
    "insert into app_lost_a values (1, 'anchor')",
    "create table app_lost_b(id integer primary key, name varchar(20))",
    "insert into app_lost_b values (1, 'bolt'), (2, 'nut')",
};

class DataPageLostConnectionTest : public TMainWindowFixture,
                                   public ::testing::WithParamInterface<TLostCase> {
protected:
    void SetUp() override {
        switch (GetParam().Db) {
        case TDb::Sqlite: {
            const std::string cs = MakeSqlite("lost.db", LostTables);
            other.SetConnectionString(cs);
            other.Open("", "");
            Connect("Demo", cs);
            return;
        }
        case TDb::Postgres: {
            const TPgServer pg = PostgresServer();
            if (!pg.Available)
                GTEST_SKIP() << "PostgreSQL test server not available";
            serverCs = pg.ConnectionString;
            serverUser = pg.User;
            serverPassword = pg.Password;
            break;
        }
        case TDb::MariaDB: {
            const TMariaDbServer my = MariaDbServer();
            if (!my.Available)
                GTEST_SKIP() << "MariaDB test server not available";
            serverCs = my.ConnectionString;
            serverUser = my.User;
            serverPassword = my.Password;
            break;
        }
        }
        Connect("Server", serverCs, serverUser, serverPassword);
        other.SetConnectionString(serverCs);
        other.Open(serverUser, serverPassword);
        for (const char* table : {"app_lost_a", "app_lost_b"})
            Exec(other, std::string("drop table if exists ") + table);
        for (const std::string& sql : LostTables)
            Exec(other, sql);
    }

    void TearDown() override {
        if (locked)
            Exec(other, "rollback"); // the test stopped while the lock was held
        if (dm) {
            dm->clData.Close();
            dm->qData.Close();
        }
        if (other.Connected() && GetParam().Db != TDb::Sqlite)
            for (const char* table : {"app_lost_a", "app_lost_b"})
                Exec(other, std::string("drop table if exists ") + table);
        other.Close();
        TMainWindowFixture::TearDown();
    }

    TDataSetModel* Model() const { return window->PageData()->GridData()->DataModel(); }
    QString Cell(int row, const QString& field) const {
        return Model()->data(Model()->index(row, Model()->FieldColumn(field))).toString();
    }
    // A left click on the node's label, as the user makes it.
    void ClickLabel(QTreeWidgetItem* node) {
        ASSERT_NE(node, nullptr);
        const QRect r = window->TreeView()->visualItemRect(node);
        QTest::mouseClick(window->TreeView()->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + 30, r.center().y()));
        QApplication::processEvents();
    }
    std::string MainSessionValue(const std::string& sql) {
        TQuery query(&dm->MainSession);
        query.SQL().SetText(sql);
        query.Open();
        return query.Fields(0).AsString();
    }
    bool Holds(TConnection& connection, const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.Open();
        return query.Fields(0).Value().AsBool();
    }
    // Polls `condition` on `connection` until it holds; bounded, so that a
    // server that never gets there fails the test.
    bool WaitUntil(TConnection& connection, const std::string& condition) {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (Holds(connection, condition))
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    // Clicks app_lost_b while its opening cannot succeed, and answers the one
    // error box that says why.
    void ClickWhileTheOpeningFails() {
        ui->PushButton(TMsgButton::OK);
        switch (GetParam().Db) {
        case TDb::Sqlite:
            Exec(other, "alter table app_lost_b rename to app_lost_away");
            ClickLabel(Node("app_lost_b"));
            Exec(other, "alter table app_lost_away rename to app_lost_b");
            break;
        case TDb::MariaDB: {
            // As for PostgreSQL below: an idle session the server ended is
            // noticed before the next statement and opened again, so the
            // session is ended while its select waits for the table lock
            // held here.
            const std::string id = MainSessionValue("select connection_id()");
            Exec(other, "lock tables app_lost_b write");
            auto watcher = std::async(std::launch::async, [this, id] {
                TConnection own;
                own.SetConnectionString(serverCs);
                own.Open(serverUser, serverPassword);
                const bool waiting = WaitUntil(own, "select count(*) > 0 from information_schema.processlist "
                                                    "where id = " +
                                                        id + " and state like 'Waiting for table%'");
                if (waiting)
                    Exec(own, "kill " + id);
                own.Close();
                return waiting;
            });
            ClickLabel(Node("app_lost_b"));
            EXPECT_TRUE(watcher.get()) << "the main session was not ended while it waited";
            Exec(other, "unlock tables");
            break;
        }
        case TDb::Postgres: {
            // An idle session the server ended is noticed before the next
            // statement and opened again; the loss that fails the opening
            // comes while the select runs. It waits for the lock held here,
            // and a watcher on a session of its own ends the main session then.
            const std::string pid = MainSessionValue("select pg_backend_pid()");
            Exec(other, "begin");
            locked = true;
            Exec(other, "lock table app_lost_b in access exclusive mode");
            auto watcher = std::async(std::launch::async, [this, pid] {
                TConnection own;
                own.SetConnectionString(serverCs);
                own.Open(serverUser, serverPassword);
                const bool ended =
                    WaitUntil(own, "select count(*) > 0 from pg_stat_activity where pid = " + pid +
                                       " and wait_event_type = 'Lock'") &&
                    Holds(own, "select pg_terminate_backend(" + pid + ")");
                own.Close();
                return ended;
            });
            ClickLabel(Node("app_lost_b"));
            EXPECT_TRUE(watcher.get()) << "the main session was not ended while it waited";
            Exec(other, "rollback");
            locked = false;
            break;
        }
        }
    }

    TConnection other;   // the second session (SQLite: a second connection to the file)
    bool locked = false; // PostgreSQL: `other` holds the lock on app_lost_b
    std::string serverCs;
    std::string serverUser;
    std::string serverPassword;
};

TEST_P(DataPageLostConnectionTest, TheTableOpensAgainAfterAFailedOpening) {
    const TLostCase& c = GetParam();
    OpenWindow();
    ShowPage(TfMain::DataPageIndex);
    ClickLabel(Node("app_lost_a"));
    ASSERT_TRUE(dm->clData.Active());
    ASSERT_EQ(Cell(0, "name"), "anchor");

    ASSERT_NO_FATAL_FAILURE(ClickWhileTheOpeningFails());
    const auto boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    const char* says = c.Db == TDb::Sqlite ? "no such table" : "Connection lost: ";
    EXPECT_TRUE(boxes[0].text.contains(says)) << boxes[0].text.toStdString();
    if (!serverPassword.empty()) {
        EXPECT_FALSE(boxes[0].text.contains(QString::fromStdString(serverPassword)))
            << "no password in the box";
    }
    EXPECT_FALSE(dm->clData.Active());
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(window->SelectedNode(), Node("app_lost_b"));

    if (c.Reopen == TReopen::ClickTheNodeAgain) {
        ClickLabel(Node("app_lost_b"));
    } else {
        window->Commands()->UpdateAll();
        ASSERT_TRUE(window->acRefreshData()->Enabled()) << "Refresh reads the table that failed to open";
        window->acRefreshData()->Action()->trigger();
    }
    EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 1u) << "no second box";
    ASSERT_TRUE(dm->clData.Active());
    EXPECT_EQ(DataTableName(*dm), "app_lost_b");
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Cell(0, "name"), "bolt");
    EXPECT_EQ(Cell(1, "name"), "nut");
    EXPECT_TRUE(dm->MainSession.Connected());
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acRefreshData()->Enabled());
}

const TLostCase LostCases[] = {
    {"SqliteClick", TDb::Sqlite, TReopen::ClickTheNodeAgain},
    {"SqliteRefresh", TDb::Sqlite, TReopen::Refresh},
    {"PostgresClick", TDb::Postgres, TReopen::ClickTheNodeAgain},
    {"PostgresRefresh", TDb::Postgres, TReopen::Refresh},
    {"MariaDBClick", TDb::MariaDB, TReopen::ClickTheNodeAgain},
    {"MariaDBRefresh", TDb::MariaDB, TReopen::Refresh},
};

INSTANTIATE_TEST_SUITE_P(Databases, DataPageLostConnectionTest, ::testing::ValuesIn(LostCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
