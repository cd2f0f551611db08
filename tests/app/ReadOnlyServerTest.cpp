// A PostgreSQL session that takes no changes (read-only transactions, as on a
// standby): the Data page opens the table read-only with the reason in the
// status bar, and statements still run and show the server's own message.
// Skipped when the PostgreSQL test server is not running.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/access/ConnectionString.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/core/Exception.h"

namespace {

class ReadOnlyServerTest : public TMainWindowFixture {};

TEST_F(ReadOnlyServerTest, ReadOnlyTransactionsOpenTheDataPageReadOnlyWithTheReason) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    {
        TConnection writer;
        writer.SetConnectionString(pg.ConnectionString);
        writer.Open(pg.User, pg.Password);
        Exec(writer, "drop table if exists app_read_only_items");
        Exec(writer, "create table app_read_only_items(id integer primary key, name text)");
        Exec(writer, "insert into app_read_only_items values (1, 'bolt')");
    }
    // The same login, its session's transactions read-only.
    TConnectionString cs = TConnectionString::Parse(pg.ConnectionString);
    std::string options = cs.ExtendedProperties();
    const std::size_t quote = options.find("options='");
    ASSERT_NE(quote, std::string::npos) << options;
    options.insert(quote + 9, "-c default_transaction_read_only=on ");
    cs.Set("Extended Properties", options);
    Connect("Pg", cs.ToString(), pg.User, pg.Password);
    const TServerInUse server = dm->MainSession.ServerInUse();
    EXPECT_EQ(server.Role, "primary");
    EXPECT_EQ(server.ReadOnlyReason,
              "the session's transactions are read-only (default_transaction_read_only)");

    OpenWindow();
    Select(Node("app_read_only_items"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    EXPECT_TRUE(dm->clData.ReadOnly());
    TDataSetModel* model = window->PageData()->GridData()->DataModel();
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->setData(model->index(0, 1), "washer"));
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(Panel(2),
              "read-only: the session's transactions are read-only (default_transaction_read_only)");

    // A statement runs as usual and fails with the server's own words.
    try {
        Exec(dm->MainSession, "insert into app_read_only_items values (2, 'nut')");
        ADD_FAILURE() << "the read-only session took an insert";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("read-only transaction"), std::string::npos) << e.Message();
    }

    dm->clData.Close();
    dm->qData.Close();
    dm->MainSession.Close();
    TConnection writer;
    writer.SetConnectionString(pg.ConnectionString);
    writer.Open(pg.User, pg.Password);
    Exec(writer, "drop table app_read_only_items");
}

} // namespace
