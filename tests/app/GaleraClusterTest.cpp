// The program over a three-node MariaDB Galera cluster (scripts/with-galera.sh):
// Data page edits applied through node 1 are there when read through node 3;
// an alias listing several nodes passes over one out of Synced; when the node
// in use is killed while idle, the next statement runs on another listed node
// without a box and pending Data page edits go there; a node that dies while a
// query tab's statement runs on it gives one "Connection lost" box, after
// which the tab's next statement runs on another listed node and a login to an
// alias of another node works at once. The tests run in this order: nodes 1
// and 2 are killed, node 3 (which keeps the quorum alone) stays. Skipped when
// the cluster's variables are not set.
#include "MainWindowFixture.h"
#include "QueryTabsFixture.h"
#include "app/DataPage.h"
#include "data/access/ConnectionString.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/core/Exception.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <iostream>

namespace {

struct TCluster {
    bool Available = false;
    std::string Node[3];
    std::string User;
    std::string Password;
    std::string StopNode;   // a command; the node's number is appended
    std::string DesyncNode; // a command; the node's number and ON or OFF are appended
    int Port[3] = {};
};

TCluster Cluster() {
    TCluster c;
    const char* user = std::getenv("QUERBIT_TEST_GALERA_USER");
    const char* password = std::getenv("QUERBIT_TEST_GALERA_PASSWORD");
    const char* stop = std::getenv("QUERBIT_TEST_GALERA_STOP_NODE");
    if (!user || !password || !stop)
        return c;
    for (int i = 0; i < 3; ++i) {
        const char* node = std::getenv(("QUERBIT_TEST_GALERA_" + std::to_string(i + 1)).c_str());
        if (!node || !*node)
            return c;
        c.Node[i] = node;
    }
    c.User = user;
    c.Password = password;
    c.StopNode = stop;
    const char* desync = std::getenv("QUERBIT_TEST_GALERA_DESYNC_NODE");
    c.DesyncNode = desync ? desync : "";
    for (int i = 0; i < 3; ++i)
        c.Port[i] = std::stoi(TConnectionString::Parse(c.Node[i]).Port());
    c.Available = true;
    return c;
}

// The node's place in a list of hosts: "127.0.0.1:<port>".
std::string NodeHost(const TCluster& c, int node) {
    return "127.0.0.1:" + std::to_string(c.Port[node - 1]);
}

// An alias naming the nodes in this order.
std::string Listed(const TCluster& c, std::initializer_list<int> nodes) {
    std::string hosts;
    for (int node : nodes)
        hosts += (hosts.empty() ? "" : ",") + NodeHost(c, node);
    return "Provider=MySQL;Data Source=" + hosts + ";Initial Catalog=querbit_test";
}

constexpr char NoCluster[] = "Galera test cluster not available (run under scripts/with-galera.sh)";

class GaleraClusterTest : public TQueryTabsFixture {
protected:
    void SetUp() override {
        cluster = Cluster();
        if (!cluster.Available)
            GTEST_SKIP() << NoCluster;
    }

    TDataSetModel* Model() const { return window->PageData()->GridData()->DataModel(); }

    // A session of its own on a node.
    std::unique_ptr<TConnection> Session(int node) const {
        auto connection = std::make_unique<TConnection>();
        connection->SetConnectionString(cluster.Node[node - 1]);
        connection->Open(cluster.User, cluster.Password);
        return connection;
    }
    static std::string Value(TConnection& connection, const std::string& sql) {
        TQuery q(&connection);
        q.SetParamCheck(false);
        q.SQL().SetText(sql);
        q.Open();
        return q.Eof() ? std::string() : q.Fields(0).AsString();
    }

    TCluster cluster;
};

TEST_F(GaleraClusterTest, DataPageEditsAppliedThroughNode1AreReadThroughNode3) {
    Connect("Node1", cluster.Node[0], cluster.User, cluster.Password);
    for (const std::string& sql :
         {std::string("drop table if exists galera_orders"),
          std::string("create table galera_orders(id integer primary key, name varchar(20) not null, "
                      "price decimal(10,2))"),
          std::string("insert into galera_orders values (1, 'bolt', 2.50), (2, 'nut', 0.75)")})
        Exec(dm->MainSession, sql);
    OpenWindow();
    Select(Node("galera_orders"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "washer"));
    ASSERT_TRUE(Model()->setData(Model()->index(1, Model()->FieldColumn("price")), "1.25"));
    window->Commands()->UpdateAll();
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(dm->clData.ChangeCount(), 0);

    // A read that waits until the node has applied every write the cluster
    // committed before it.
    auto node3 = Session(3);
    Exec(*node3, "set session wsrep_sync_wait = 1");
    EXPECT_EQ(Value(*node3, "select name from galera_orders where id = 1"), "washer");
    EXPECT_EQ(Value(*node3, "select price from galera_orders where id = 2"), "1.25");
    EXPECT_EQ(Value(*node3, "select @@wsrep_node_name"), "node3");

    dm->clData.Close();
    dm->qData.Close();
    Exec(dm->MainSession, "drop table galera_orders");
}

TEST_F(GaleraClusterTest, AListedNodeOutOfSyncIsPassedOverAndTheStatusBarNamesTheNodeInUse) {
    if (cluster.DesyncNode.empty())
        GTEST_SKIP() << "the cluster script gives no way to take a node out of Synced";
    ASSERT_EQ(std::system((cluster.DesyncNode + " 1 ON").c_str()), 0);
    struct TBackInSync {
        std::string Command;
        ~TBackInSync() { (void)std::system(Command.c_str()); }
    } backInSync{cluster.DesyncNode + " 1 OFF"};
    auto node1 = Session(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Value(*node1, "select variable_value from information_schema.global_status "
                                 "where variable_name = 'wsrep_local_state'") != "4";
        },
        10000));

    Connect("Shop", Listed(cluster, {1, 3}), cluster.User, cluster.Password);
    EXPECT_EQ(Value(dm->MainSession, "select @@wsrep_node_name"), "node3");
    const TServerInUse server = dm->MainSession.ServerInUse();
    EXPECT_EQ(server.Host, NodeHost(cluster, 3));
    EXPECT_EQ(server.Index, 1);
    EXPECT_EQ(server.Count, 2);
    EXPECT_EQ(server.Role, "Galera node, Synced");
    OpenWindow(false);
    EXPECT_EQ(Panel(0), QString::fromStdString("querbit@Shop (" + NodeHost(cluster, 3) + ")"));
    EXPECT_EQ(window->StatusPanel(0)->toolTip(),
              QString::fromStdString("Connected to " + NodeHost(cluster, 3) +
                                     " (host 2 of 2), Galera node, Synced; not encrypted"));

    // Back in sync, the first listed node is taken again.
    ASSERT_EQ(std::system((cluster.DesyncNode + " 1 OFF").c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Value(*node1, "select variable_value from information_schema.global_status "
                                 "where variable_name = 'wsrep_local_state'") == "4";
        },
        10000));
    TConnection again;
    again.SetConnectionString(Listed(cluster, {1, 3}));
    again.Open(cluster.User, cluster.Password);
    EXPECT_EQ(Value(again, "select @@wsrep_node_name"), "node1");
    EXPECT_EQ(again.ServerInUse().Host, NodeHost(cluster, 1));

    // Every listed node out of reach: each named with its reason.
    TConnection none;
    none.SetConnectionString(
        "Provider=MySQL;Data Source=127.0.0.1:1,127.0.0.1:2;Initial Catalog=querbit_test");
    try {
        none.Open(cluster.User, cluster.Password);
        ADD_FAILURE() << "connected to nothing";
    } catch (const Exception& e) {
        const std::string message = e.Message();
        EXPECT_EQ(message.rfind("Cannot connect to any of the hosts: 127.0.0.1:1: ", 0), 0u) << message;
        EXPECT_NE(message.find("; 127.0.0.1:2: "), std::string::npos) << message;
        EXPECT_EQ(message.find(cluster.Password), std::string::npos);
    }
}

TEST_F(GaleraClusterTest, NodeInUseKilledWhileIdleTheNextStatementRunsOnAnotherNodeWithoutABox) {
    Connect("Shop", Listed(cluster, {1, 3}), cluster.User, cluster.Password);
    for (const std::string& sql :
         {std::string("drop table if exists galera_failover"),
          std::string("create table galera_failover(id integer primary key, name varchar(20) not null)"),
          std::string("insert into galera_failover values (1, 'bolt'), (2, 'nut')")})
        Exec(dm->MainSession, sql);
    OpenWindow();
    EXPECT_EQ(Panel(0), QString::fromStdString("querbit@Shop (" + NodeHost(cluster, 1) + ")"));
    // A change waits on the Data page while the node goes.
    Select(Node("galera_failover"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "washer"));
    EXPECT_EQ(dm->clData.ChangeCount(), 1);

    NewTab();
    Type(0, "select @@wsrep_node_name as node");
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    ASSERT_TRUE(Frame(0)->FrameResult().Active());
    EXPECT_EQ(Frame(0)->DBGrid()->model()->index(0, 0).data().toString(), "node1");

    ASSERT_EQ(std::system((cluster.StopNode + " 1").c_str()), 0);
    QElapsedTimer sinceKill;
    sinceKill.start();
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    const qint64 failoverMs = sinceKill.elapsed();
    std::cout << "[ figures  ] from kill -9 of the node in use to the next statement's result: " << failoverMs
              << " ms\n";
    RecordProperty("FailoverMilliseconds", static_cast<int>(failoverMs));
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text.toStdString();
    ASSERT_TRUE(Frame(0)->FrameResult().Active());
    EXPECT_EQ(Frame(0)->DBGrid()->model()->index(0, 0).data().toString(), "node3");

    // The pending change goes to the node now in use.
    ShowPage(TfMain::DataPageIndex);
    window->Commands()->UpdateAll();
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes().front().text.toStdString());
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    QApplication::processEvents();
    EXPECT_EQ(Panel(0), QString::fromStdString("querbit@Shop (" + NodeHost(cluster, 3) + ")"));
    auto node3 = Session(3);
    Exec(*node3, "set session wsrep_sync_wait = 1");
    EXPECT_EQ(Value(*node3, "select name from galera_failover where id = 1"), "washer");

    dm->clData.Close();
    dm->qData.Close();
    Exec(*node3, "drop table galera_failover");
}

TEST_F(GaleraClusterTest, NodeDyingUnderARunningStatementGivesOneConnectionLostAndAnotherNodeWorks) {
    AddAlias("Node3", cluster.Node[2], cluster.User);
    Connect("Node2", Listed(cluster, {2, 3}), cluster.User, cluster.Password);
    OpenWindow(false);
    NewTab();
    Type(0, "select sleep(30) as slept");
    window->acExec()->Execute();
    ASSERT_TRUE(Frame(0)->Executing());

    // The statement has reached the server before the node goes.
    auto watcher = Session(2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Value(*watcher, "select count(*) from information_schema.processlist "
                                   "where info = 'select sleep(30) as slept'") == "1";
        },
        20000));
    watcher.reset();

    ui->PushButton(TMsgButton::OK); // the one error box
    ASSERT_EQ(std::system((cluster.StopNode + " 2").c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\rConnection lost: "))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains("Unable to")) << boxes[0].text.toStdString();
    EXPECT_FALSE(Frame(0)->FrameResult().Active());

    // The tab's next statement runs on the other listed node, and only once.
    Editor(0).Lines().SetText("select @@wsrep_node_name as node");
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    EXPECT_EQ(Boxes().size(), 1u) << "no second box";
    ASSERT_TRUE(Frame(0)->FrameResult().Active());
    EXPECT_EQ(Frame(0)->DBGrid()->model()->index(0, 0).data().toString(), "node3");

    // A login to the alias of another node, and the tab runs there at once:
    // on a session of node 3, not one of the dead node it had before.
    AnswerLogin("Node3", QString::fromStdString(cluster.Password));
    window->acConnect()->Execute();
    ASSERT_TRUE(dm->MainSession.Connected());
    Editor(0).Lines().SetText(
        "select @@wsrep_node_name, variable_value from information_schema.global_status "
        "where variable_name = 'wsrep_cluster_status'");
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 20000));
    EXPECT_EQ(Boxes().size(), 1u) << "no second box";
    EXPECT_TRUE(Panel(2).endsWith(" · 1 row")) << Panel(2).toStdString();
    ASSERT_TRUE(Frame(0)->FrameResult().Active());
    EXPECT_EQ(Frame(0)->DBGrid()->model()->index(0, 0).data().toString(), "node3");
    EXPECT_EQ(Frame(0)->DBGrid()->model()->index(0, 1).data().toString(), "Primary");
}

} // namespace
