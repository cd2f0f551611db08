// Lost connections on the test PostgreSQL server: the test connection's
// session is ended from a second session (pg_terminate_backend), between
// statements, during a statement, while a result streams and during an
// apply. A statement that was cut off says "Connection lost: ..." and is not
// run again; the next statement, catalog read or apply opens the connection
// again by itself, and pending changes survive.
#include "AccessTestDb.h"
#include "data/access/Catalog.h"
#include "data/access/ClientDataSet.h"
#include "data/access/DriverError.h"
#include "data/access/SchemaRowset.h"
#include "platform/core/Exception.h"

#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

class LostConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = std::make_unique<TAccessTestDb>(TTestDbKind::Postgres);
        if (!m_db->Unavailable().empty())
            GTEST_SKIP() << m_db->Unavailable();
        victim = m_db->Connect();
        killer = m_db->Connect();
    }
    void TearDown() override {
        victim.reset();
        killer.reset();
        m_db.reset();
    }

    static std::int64_t Pid(TConnection& connection) {
        return Scalar(connection, "select pg_backend_pid()").AsInt();
    }

    // Ends the victim's session (`pid`, by default asked of the victim) and
    // waits until the server has let it go.
    void EndVictimsSession(std::int64_t pid = 0) {
        if (pid == 0)
            pid = Pid(*victim);
        ASSERT_TRUE(Scalar(*killer, "select pg_terminate_backend(" + std::to_string(pid) + ")").AsBool());
        WaitUntil(*killer, "select count(*) = 0 from pg_stat_activity where pid = " + std::to_string(pid));
    }

    // Runs `statement` on the victim while a thread of its own ends the
    // victim's session once the statement is seen running; returns the
    // victim's error ("(ran)" when it ran to its end).
    std::string CutOff(const std::function<void()>& statement, const std::string& runningCondition) {
        const std::int64_t pid = Pid(*victim);
        const std::string connectionString = m_db->ConnectionString();
        const std::string user = m_db->User();
        const std::string password = m_db->Password();
        std::atomic<bool> terminated{false};
        std::thread thread([&] {
            TConnection own;
            own.SetConnectionString(connectionString);
            own.Open(user, password);
            WaitUntil(own, "select count(*) > 0 from pg_stat_activity where pid = " + std::to_string(pid) +
                               " and state = 'active' and " + runningCondition);
            terminated = Scalar(own, "select pg_terminate_backend(" + std::to_string(pid) + ")").AsBool();
            own.Close();
        });
        std::string error = "(ran)";
        try {
            statement();
        } catch (const Exception& e) {
            error = e.Message();
        }
        thread.join();
        EXPECT_TRUE(terminated);
        return error;
    }

    // Polls `condition` (a query giving one boolean) until it holds; the loop
    // is bounded, so a server that never gets there fails the test.
    static void WaitUntil(TConnection& connection, const std::string& condition) {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (Scalar(connection, condition).AsBool())
                return;
            QThread::msleep(5);
        }
        ADD_FAILURE() << "never held: " << condition;
    }

    static void ExpectLost(const std::string& message, const TConnection& connection) {
        EXPECT_EQ(message.rfind("Connection lost: ", 0), 0u) << message;
        EXPECT_EQ(message.find("Unable to"), std::string::npos) << message;
        EXPECT_EQ(message.find("Unknown database error"), std::string::npos) << message;
        EXPECT_FALSE(connection.Connected());
        EXPECT_TRUE(connection.Lost());
    }

    std::unique_ptr<TConnection> victim;
    std::unique_ptr<TConnection> killer;

private:
    std::unique_ptr<TAccessTestDb> m_db;
};

TEST_F(LostConnectionTest, SessionEndedBetweenStatementsOpensAgainBeforeTheNext) {
    Exec(*killer, "create table lost_b(id integer primary key, name varchar(20))");
    struct TNextUse {
        const char* Name;
        std::function<void(TConnection&)> Use;
    };
    const TNextUse uses[] = {
        {"query", [](TConnection& c) { EXPECT_EQ(Scalar(c, "select 41 + 1").AsInt(), 42); }},
        {"statement without rows", [](TConnection& c) { Exec(c, "insert into lost_b values (1, 'a')"); }},
        {"table definition", [](TConnection& c) { EXPECT_EQ(ReadTableFieldDefs(c, "lost_b").Count(), 2); }},
        {"index definitions", [](TConnection& c) { EXPECT_FALSE(ReadTableIndexDefs(c, "lost_b").empty()); }},
        {"table list", [](TConnection& c) { EXPECT_GT(OpenTableSchema(c)->RecordCount(), 0); }},
    };
    for (const TNextUse& use : uses) {
        SCOPED_TRACE(use.Name);
        const std::int64_t before = Pid(*victim);
        EndVictimsSession();
        EXPECT_NO_THROW(use.Use(*victim));
        EXPECT_TRUE(victim->Connected());
        EXPECT_FALSE(victim->Lost());
        EXPECT_NE(Pid(*victim), before) << "a new session";
    }
    EXPECT_EQ(Scalar(*killer, "select count(*) from lost_b").AsInt(), 1);
}

TEST_F(LostConnectionTest, StatementCutOffIsReportedAndNotRunAgain) {
    Exec(*killer, "create sequence lost_s");
    const std::string error =
        CutOff([&] { Scalar(*victim, "select nextval('lost_s'), pg_sleep(30)"); }, "query like '%pg_sleep%'");
    ExpectLost(error, *victim);
    EXPECT_NE(error.find("terminating connection"), std::string::npos) << error;
    // The next statement reconnects; the cut one has run exactly once.
    EXPECT_EQ(Scalar(*victim, "select last_value from lost_s").AsInt(), 1);
    EXPECT_TRUE(victim->Connected());
}

TEST_F(LostConnectionTest, StreamingResultCutOffEndsWithTheLossNotSilently) {
    // Another statement on the victim would first read the rest of the
    // result into memory: the session is asked for its process beforehand.
    const std::int64_t pid = Pid(*victim);
    TQuery query(victim.get());
    query.SetParamCheck(false);
    query.SQL().SetText("select g from generate_series(1, 3000000) g");
    query.Open();
    EXPECT_EQ(query.ReadRows(30).size(), 30u);
    EndVictimsSession(pid);
    std::string error = "(read to the end)";
    try {
        while (!query.Eof())
            query.ReadRows(10000);
    } catch (const Exception& e) {
        error = e.Message();
    }
    ExpectLost(error, *victim);
    EXPECT_EQ(Scalar(*victim, "select 1").AsInt(), 1);
}

class LostDuringApplyTest : public LostConnectionTest {
protected:
    void SetUp() override {
        LostConnectionTest::SetUp();
        if (IsSkipped())
            return;
        Exec(*killer, "create table lost_a(id integer primary key, name varchar(20))");
        Exec(*killer, "insert into lost_a values (1, 'one'), (2, 'two')");
        query = std::make_unique<TQuery>(victim.get());
        query->SetParamCheck(false);
        query->SQL().SetText("select id, name from lost_a order by id");
        data = std::make_unique<TClientDataSet>(query.get());
        data->Open();
        data->FetchAll();
        data->Edit();
        data->FieldByName("name").SetValue(TValue::FromText("changed"));
        data->Post();
        data->GoTo(1);
        data->Delete();
        ASSERT_EQ(data->ChangeCount(), 2);
    }
    void TearDown() override {
        data.reset();
        query.reset();
        LostConnectionTest::TearDown();
    }
    void ExpectApplied() {
        EXPECT_EQ(data->ChangeCount(), 0);
        EXPECT_EQ(
            Scalar(*killer, "select string_agg(id || '=' || name, ',' order by id) from lost_a").ToText(),
            "1=changed");
    }

    std::unique_ptr<TQuery> query;
    std::unique_ptr<TClientDataSet> data;
};

TEST_F(LostDuringApplyTest, SessionEndedBeforeTheApplyIsOpenedAgainAndTheChangesGo) {
    EndVictimsSession();
    EXPECT_NO_THROW(data->ApplyUpdates());
    ExpectApplied();
}

TEST_F(LostDuringApplyTest, ApplyCutOffKeepsTheChangesForTheNextApply) {
    Exec(*killer, "create function lost_slow() returns trigger language plpgsql as "
                  "$$ begin perform pg_sleep(30); return new; end $$");
    Exec(*killer,
         "create trigger lost_slow before update on lost_a for each row execute function lost_slow()");
    // Qt's driver runs the prepared UPDATE as EXECUTE.
    const std::string error = CutOff([&] { data->ApplyUpdates(); }, "query ilike 'execute%'");
    ExpectLost(error, *victim);
    EXPECT_EQ(data->ChangeCount(), 2) << "the changes stay pending";
    EXPECT_EQ(Scalar(*killer, "select count(*) from lost_a where name = 'changed'").AsInt(), 0);

    Exec(*killer, "drop trigger lost_slow on lost_a");
    EXPECT_NO_THROW(data->ApplyUpdates());
    ExpectApplied();
}

} // namespace
