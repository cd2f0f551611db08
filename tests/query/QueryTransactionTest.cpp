// A query tab with auto-commit off, on every driver: its statements run in
// one transaction that another connection sees only after Commit and never
// after Rollback; the question asked before the tab closes, answered each
// way; the tool bar's count and age; a PostgreSQL session ended by the server
// while the transaction is open is reported as rolled back and the next
// statement does not run outside the transaction.
#include "QueryFrameTestSupport.h"
#include "data/access/ConnectionString.h"
#include "query/RunStatus.h"
#include "query/editor/SqlEditor.h"

#include <QLabel>
#include <QToolButton>

namespace {

// Runs statements through a connected query tab on real databases and checks its transaction from
// two sides: the frame's own state, and the row count that a second connection sees. The main
// fixture picks the database from the case's kind, makes an empty table, logs in and connects the
// frame. The connection string and login it stores are shared with the helpers, so setup has to
// finish before rows are counted. A separate fixture covers a PostgreSQL session that is ended
// from the server side while its transaction is open.
struct TTransactionCase {
    const char* Name;
    enum { Sqlite, Postgres, MariaDB, Odbc } Kind;
};

class QueryTransactionTest : public QueryFrameTestBase, public ::testing::TestWithParam<TTransactionCase> {
protected:
    // Fills cs first, since the table setup, the login and the later counts use the same string;
    // for SQLite and ODBC the user and password stay empty. A skip returns before Login, and
    // GoogleTest then leaves out the test body.
    void SetUp() override {
        switch (GetParam().Kind) {
        case TTransactionCase::Sqlite:
            cs = "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString();
            break;
        case TTransactionCase::Odbc: {
            TConnectionString odbc;
            odbc.Set("Provider", "ODBC");
            // The value holds ';' and '=' itself, so TConnectionString builds the outer string
            // here instead of the plain concatenation used for SQLite.
            odbc.Set("Data Source", "Driver=SQLite3;Database=" + CreateSqliteFile(dir.path()).toStdString());
            cs = odbc.ToString();
            break;
        }
        case TTransactionCase::Postgres: {
            const TPgServer pg = PostgresServer();
            if (!pg.Available)
                GTEST_SKIP() << NoPostgres;
            cs = pg.ConnectionString;
            user = pg.User;
            password = pg.Password;
            break;
        }
        case TTransactionCase::MariaDB: {
            const TMariaDbServer my = MariaDbServer();
            if (!my.Available)
                GTEST_SKIP() << NoMariaDb;
            cs = my.ConnectionString;
            user = my.User;
            password = my.Password;
            break;
        }
        }
        // The table is made anew over a separate connection, so counts start from 0 even if a
        // server still holds rows from an earlier run.
        ExecStatements(cs, user, password,
                       {"drop table if exists txn_rows", "create table txn_rows(id integer)"});
        Login(cs, QString::fromStdString(user), QString::fromStdString(password));
        MakeConnectedFrame();
    }

    // Waits for the statement to end, so the caller can look at the frame at once. A failed ASSERT
    // leaves just this helper; the calling test goes on.
    void Run(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
    }
    // The rows another connection sees.
    int CountSeenByOthers() {
        // The count needs its own connection, because the frame's session would also see its
        // uncommitted rows.
        TConnection other;
        other.SetConnectionString(cs);
        other.Open(user, password);
        TQuery query(&other);
        query.SQL().SetText("select count(*) as n from txn_rows");
        query.Open();
        const int n = std::stoi(query.FieldByName("n").AsString());
        query.Close();
        other.Close();
        return n;
    }
    // Leaves a transaction open with two rows in it. Call it with an empty table and no
    // transaction open: earlier statements would push the count past 2.
    void InsertTwoWithAutoCommitOff() {
        ASSERT_TRUE(frame->SetAutoCommit(false));
        Run("insert into txn_rows(id) values (1)");
        Run("insert into txn_rows(id) values (2)");
        ASSERT_TRUE(frame->TransactionOpen());
        EXPECT_EQ(frame->TransactionStatements(), 2);
        // Just the start of the label is compared, as the age that follows depends on how long the
        // inserts took.
        EXPECT_TRUE(frame->lblTransaction()->text().startsWith("Transaction open · 2 statements · "))
            << frame->lblTransaction()->text().toStdString();
        EXPECT_TRUE(frame->btnCommit()->isEnabled());
        EXPECT_EQ(CountSeenByOthers(), 0) << "the rows were committed before Commit";
    }

    std::string cs, user, password;
};

TEST_P(QueryTransactionTest, AutoCommitOnCommitsEachStatementAtOnce) {
    EXPECT_TRUE(frame->AutoCommit());
    Run("insert into txn_rows(id) values (1)");
    EXPECT_FALSE(frame->TransactionOpen());
    EXPECT_FALSE(frame->btnCommit()->isEnabled());
    EXPECT_EQ(CountSeenByOthers(), 1);
}

TEST_P(QueryTransactionTest, CommitMakesTheRowsSeenAndRollbackDropsThem) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "Commit" : "Rollback");
        // Clears the two rows that the Commit round left. This is another connection, so the
        // frame's transaction must be closed by now, or the delete could meet its locks; the
        // rollback at the end of the round sees to that.
        ExecStatements(cs, user, password, {"delete from txn_rows"});
        InsertTwoWithAutoCommitOff();
        (commit ? frame->btnCommit() : frame->btnRollback())->click();
        EXPECT_FALSE(frame->TransactionOpen());
        EXPECT_FALSE(frame->btnCommit()->isEnabled());
        EXPECT_EQ(CountSeenByOthers(), commit ? 2 : 0);
        // The next run opens a new transaction.
        Run("insert into txn_rows(id) values (3)");
        EXPECT_TRUE(frame->TransactionOpen());
        // The count belongs to the transaction and not to the tab: after two statements and a
        // commit it is 1 again, not 3.
        EXPECT_EQ(frame->TransactionStatements(), 1);
        ASSERT_TRUE(frame->RollbackTransaction());
        EXPECT_EQ(CountSeenByOthers(), commit ? 2 : 0);
    }
    EXPECT_EQ(Ui().Calls(TUiCallKind::MessageBox).size(), 0u);
}

TEST_P(QueryTransactionTest, TheQuestionBeforeClosingIsAnsweredEachWay) {
    // Settled is the expected result of SettleTransaction, false when the user cancels. Seen is
    // the row count on another connection afterwards.
    struct TAnswer {
        TMsgButton Button;
        bool Settled;
        int Seen;
    };
    // The order matters. Cancel leaves two uncommitted rows, so 0 are seen; Yes commits that same
    // transaction, so 2 are seen; No finds none open, so the table is emptied, two new rows are
    // inserted and rolled back, and 0 are seen.
    for (const TAnswer& answer : {TAnswer{TMsgButton::Cancel, false, 0}, TAnswer{TMsgButton::Yes, true, 2},
                                  TAnswer{TMsgButton::No, true, 0}}) {
        SCOPED_TRACE(MsgButtonName(answer.Button).toStdString());
        // After Cancel the transaction stays open and is answered again.
        if (!frame->TransactionOpen()) {
            ExecStatements(cs, user, password, {"delete from txn_rows"});
            InsertTwoWithAutoCommitOff();
        }
        // Earlier boxes are dropped so that exactly one can be expected below. The answer is
        // queued beforehand, because the box needs it while SettleTransaction is still running.
        Ui().ClearCalls();
        Ui().PushButton(answer.Button);
        EXPECT_EQ(frame->SettleTransaction("Query2"), answer.Settled);
        const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith("Commit the open transaction of Query2?"))
            << boxes[0].text.toStdString();
        EXPECT_EQ(frame->TransactionOpen(), !answer.Settled);
        EXPECT_EQ(CountSeenByOthers(), answer.Seen);
    }
}

TEST_P(QueryTransactionTest, AutoCommitBackOnAsksFirstAndCancelKeepsItOff) {
    InsertTwoWithAutoCommitOff();
    Ui().PushButton(TMsgButton::Cancel);
    // After Cancel the switch returns false and changes nothing. The second call asks again, and
    // Yes commits both rows before auto-commit is on.
    EXPECT_FALSE(frame->SetAutoCommit(true, "Query1"));
    EXPECT_FALSE(frame->AutoCommit());
    EXPECT_TRUE(frame->TransactionOpen());
    Ui().PushButton(TMsgButton::Yes);
    EXPECT_TRUE(frame->SetAutoCommit(true, "Query1"));
    EXPECT_TRUE(frame->AutoCommit());
    EXPECT_EQ(CountSeenByOthers(), 2);
}

TEST_P(QueryTransactionTest, DisconnectingRollsTheTransactionBack) {
    InsertTwoWithAutoCommitOff();
    frame->DisconnectQuerySession();
    EXPECT_FALSE(frame->TransactionOpen());
    EXPECT_EQ(CountSeenByOthers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, QueryTransactionTest,
                         ::testing::Values(TTransactionCase{"Sqlite", TTransactionCase::Sqlite},
                                           TTransactionCase{"PostgreSQL", TTransactionCase::Postgres},
                                           TTransactionCase{"MariaDB", TTransactionCase::MariaDB},
                                           TTransactionCase{"Odbc", TTransactionCase::Odbc}),
                         [](const auto& info) { return std::string(info.param.Name); });

class QueryTransactionLostTest : public QueryFrameTestBase, public ::testing::Test {};

TEST_F(QueryTransactionLostTest, ASessionEndedByTheServerIsReportedAsRolledBack) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << NoPostgres;
    ExecStatements(pg.ConnectionString, pg.User, pg.Password,
                   {"drop table if exists txn_lost", "create table txn_lost(id integer)"});
    Login(pg.ConnectionString, QString::fromStdString(pg.User), QString::fromStdString(pg.Password));
    MakeConnectedFrame();
    ASSERT_TRUE(frame->SetAutoCommit(false));
    frame->Editor()->Lines().SetText("insert into txn_lost(id) values (1)");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    ASSERT_TRUE(frame->TransactionOpen());
    // The process id has to come through the frame, as its session is the one to end. This select
    // also runs in the open transaction, hence the count of 2 below.
    frame->Editor()->Lines().SetText("select pg_backend_pid() as pid");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    const std::string pid = frame->FrameResult().FieldByName("pid").AsString();
    ASSERT_EQ(frame->TransactionStatements(), 2);
    // pg_terminate_backend returns once the signal is sent, so the pause after it gives the server
    // process time to exit.
    ExecStatements(pg.ConnectionString, pg.User, pg.Password, {"select pg_terminate_backend(" + pid + ")"});
    QThread::msleep(200);

    // The next run finds the session gone: the transaction is reported as
    // rolled back, whether the frame notices it before or by the statement.
    Ui().ClearCalls();
    Ui().PushButton(TMsgButton::OK);
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText("insert into txn_lost(id) values (2)");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    EXPECT_FALSE(frame->TransactionOpen());
    bool told = false;
    for (const TUiCall& box : Ui().Calls(TUiCallKind::MessageBox))
        told = told || box.text.contains("The server has rolled it back");
    EXPECT_TRUE(told);
    // Neither row is there: the statement did not run in a fresh session.
    TConnection other;
    other.SetConnectionString(pg.ConnectionString);
    other.Open(pg.User, pg.Password);
    TQuery query(&other);
    query.SQL().SetText("select count(*) as n from txn_lost");
    query.Open();
    // Row 1 went with the lost session. A 1 here would mean that row 2 had been committed on a new
    // connection.
    EXPECT_EQ(query.FieldByName("n").AsString(), "0");
    query.Close();
    other.Close();
}

} // namespace
