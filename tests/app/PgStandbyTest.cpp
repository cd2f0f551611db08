// The program over a PostgreSQL primary and its streaming standby
// (scripts/with-postgres.sh --standby): an alias listing the standby first
// with Target Session=read-write reaches the primary; an alias to the standby
// opens the Data page read-only with the reason; when the primary stops and
// the standby is promoted, the same alias's next statement runs on the new
// primary without a box. Skipped when the pair's variables are not set.
#include "MainWindowFixture.h"
#include "QueryTabsFixture.h"
#include "app/DataPage.h"
#include "data/access/ConnectionString.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <cstdlib>

namespace {

// Runs the main window against a PostgreSQL primary and its streaming standby, which Pair()
// describes from six environment variables; SetUp skips a test when the set is incomplete. One
// test writes on the primary, waits for the table to arrive at the standby and checks the
// read-only Data page there. The other connects through an alias listing both servers, stops the
// primary, promotes the standby and runs the same statement again. Nothing here brings the old
// primary back, so the test that needs both servers in their first roles stands before the one
// that changes them.
struct TPair {
    bool Available = false;
    std::string Primary;
    std::string Standby;
    int PrimaryPort = 0;
    int StandbyPort = 0;
    std::string User;
    std::string Password;
    std::string StopPrimary;
    std::string Promote;
};

// All or nothing: with one variable missing the result keeps its defaults, Available false and
// both ports 0. Both connection strings must name a port, because std::stoi throws on an empty or
// non-numeric text.
TPair Pair() {
    TPair p;
    const char* primary = std::getenv("QUERBIT_TEST_PG");
    const char* standby = std::getenv("QUERBIT_TEST_PG_STANDBY");
    const char* user = std::getenv("QUERBIT_TEST_PG_USER");
    const char* password = std::getenv("QUERBIT_TEST_PG_PASSWORD");
    const char* stop = std::getenv("QUERBIT_TEST_PG_STOP_PRIMARY");
    const char* promote = std::getenv("QUERBIT_TEST_PG_PROMOTE");
    if (!primary || !standby || !user || !password || !stop || !promote)
        return p;
    p.Primary = primary;
    p.Standby = standby;
    p.PrimaryPort = std::stoi(TConnectionString::Parse(primary).Port());
    p.StandbyPort = std::stoi(TConnectionString::Parse(standby).Port());
    p.User = user;
    p.Password = password;
    p.StopPrimary = stop;
    p.Promote = promote;
    p.Available = true;
    return p;
}

std::string Host(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

class PgStandbyTest : public TQueryTabsFixture {
protected:
    void SetUp() override {
        pair = Pair();
        if (!pair.Available)
            GTEST_SKIP()
                << "PostgreSQL primary and standby not available (run under scripts/with-postgres.sh "
                   "--standby)";
    }
    // Gives the first column of the first row as text, and an empty string when the statement
    // returns no row.
    static std::string Value(TConnection& connection, const std::string& sql) {
        TQuery q(&connection);
        // The promotion test sends pg_is_in_recovery()::text through here, and its colons must not
        // be taken for a parameter.
        q.SetParamCheck(false);
        q.SQL().SetText(sql);
        q.Open();
        return q.Eof() ? std::string() : q.Fields(0).AsString();
    }
    // The standby first: read-write passes over it while it is one.
    std::string PairAlias() const {
        return "Provider=PostgreSQL;Data Source=" + Host(pair.StandbyPort) + "," + Host(pair.PrimaryPort) +
               ";Initial Catalog=querbit_test;Target Session=read-write";
    }
    QString FirstCell() const { return Frame(0)->DBGrid()->model()->index(0, 0).data().toString(); }

    TPair pair;
};

TEST_F(PgStandbyTest, TheStandbyOpensReadOnly) {
    {
        TConnection primary;
        primary.SetConnectionString(pair.Primary);
        primary.Open(pair.User, pair.Password);
        // Clears what an earlier run on the same server may have left, so the create below does
        // not fail.
        Exec(primary, "drop table if exists standby_items");
        Exec(primary, "create table standby_items(id integer primary key, name text)");
        Exec(primary, "insert into standby_items values (1, 'bolt')");
    }
    Connect("Standby", pair.Standby, pair.User, pair.Password);
    // The table reaches the standby by streaming.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Asks the catalog and not the table itself, since a select from a table that has not
            // arrived yet is an error and not a count of 0. The window opens only after this wait,
            // so its tree can list the table.
            return Value(dm->MainSession,
                         "select count(*) from pg_tables where tablename = 'standby_items'") == "1";
        },
        10000));
    const TServerInUse server = dm->MainSession.ServerInUse();
    EXPECT_EQ(server.Role, "standby");
    EXPECT_EQ(server.ReadOnlyReason, "the server is a standby");
    OpenWindow();
    Select(Node("standby_items"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    EXPECT_TRUE(dm->clData.ReadOnly());
    TDataSetModel* model = window->PageData()->GridData()->DataModel();
    EXPECT_FALSE(model->setData(model->index(0, 1), "washer"));
    EXPECT_EQ(Panel(2), "read-only: the server is a standby");
    EXPECT_TRUE(window->StatusPanel(0)->toolTip().endsWith(
        ", standby; read-only: the server is a standby; not encrypted"))
        << window->StatusPanel(0)->toolTip().toStdString();
}

TEST_F(PgStandbyTest, ReadWriteFindsThePrimaryAndAfterAPromotionTheNewOne) {
    Connect("Pair", PairAlias(), pair.User, pair.Password);
    TServerInUse server = dm->MainSession.ServerInUse();
    EXPECT_EQ(server.Host, Host(pair.PrimaryPort));
    // Counted from 0: the standby, entry 0, was passed over.
    EXPECT_EQ(server.Index, 1);
    EXPECT_EQ(server.Role, "primary");
    EXPECT_EQ(server.ReadOnlyReason, "");
    OpenWindow(false);
    EXPECT_EQ(Panel(0), QString::fromStdString("querbit@Pair (" + Host(pair.PrimaryPort) + ")"));

    NewTab();
    // The server itself reports the port it was reached on, so the cell shows where the tab's own
    // connection went, apart from what the main session says.
    Type(0, "select inet_server_port()");
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    ASSERT_TRUE(Frame(0)->FrameResult().Active());
    EXPECT_EQ(FirstCell(), QString::number(pair.PrimaryPort));

    // The primary stops before the standby is promoted, so two writable servers never run side by
    // side.
    ASSERT_EQ(std::system(pair.StopPrimary.c_str()), 0);
    ASSERT_EQ(std::system(pair.Promote.c_str()), 0);
    // The same tab and the same text; the test does nothing to reconnect the frame.
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes().front().text.toStdString());
    ASSERT_TRUE(Frame(0)->FrameResult().Active());
    EXPECT_EQ(FirstCell(), QString::number(pair.StandbyPort));

    // The main session follows on its next use, and the status bar says where.
    EXPECT_EQ(Value(dm->MainSession, "select pg_is_in_recovery()::text"), "false");
    // The panel is read only after the pending events have run, so that a posted update of the
    // status bar is in.
    QApplication::processEvents();
    server = dm->MainSession.ServerInUse();
    // The host is the former standby's, now in the role of primary.
    EXPECT_EQ(server.Host, Host(pair.StandbyPort));
    EXPECT_EQ(server.Role, "primary");
    EXPECT_EQ(Panel(0), QString::fromStdString("querbit@Pair (" + Host(pair.StandbyPort) + ")"));
}

} // namespace
