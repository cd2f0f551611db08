// A query tab whose session the PostgreSQL server ended (pg_terminate_backend
// from a second session): the next F9 runs on a session opened again by
// itself, without a box; a statement cut off shows one "Execute error:" box
// saying "Connection lost: ..." and the run after it works.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "query/editor/SqlEditor.h"

#include <QToolButton>

namespace {

class QueryLostConnectionTest : public QueryFrameTestBase, public ::testing::Test {
protected:
    void SetUp() override {
        const TPgServer pg = PostgresServer();
        if (!pg.Available)
            GTEST_SKIP() << NoPostgres;
        if (!ConnectWithBigTable(true, "insert into big(id, name) values (1, 'one')"))
            GTEST_SKIP() << NoPostgres;
        killer.SetConnectionString(pg.ConnectionString);
        killer.Open(pg.User, pg.Password);
    }

    void Run(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
    }
    QString Cell(int row, int column) const {
        return frame->DBGrid()->model()->index(row, column).data().toString();
    }
    QString FramePid() {
        Run("select pg_backend_pid()");
        return Cell(0, 0);
    }
    bool Holds(const std::string& condition) {
        TQuery q(&killer);
        q.SetParamCheck(false);
        q.SQL().SetText(condition);
        q.Open();
        return q.Fields(0).Value().AsBool();
    }
    // Polls `condition` until it holds; bounded, so a server that never gets
    // there fails the test.
    void WaitUntil(const std::string& condition) {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (Holds(condition))
                return;
            QThread::msleep(5);
        }
        ADD_FAILURE() << "never held: " << condition;
    }
    void Terminate(const QString& pid) {
        ASSERT_TRUE(Holds("select pg_terminate_backend(" + pid.toStdString() + ")"));
    }

    TConnection killer;
};

TEST_F(QueryLostConnectionTest, RunAfterTheSessionEndedOpensItAgainWithoutABox) {
    const QString pid = FramePid();
    Terminate(pid);
    WaitUntil("select count(*) = 0 from pg_stat_activity where pid = " + pid.toStdString());
    Run("select name from big");
    EXPECT_TRUE(Ui().Calls(TUiCallKind::MessageBox).empty());
    EXPECT_EQ(Cell(0, 0), "one");
    EXPECT_NE(FramePid(), pid);
}

TEST_F(QueryLostConnectionTest, CutStatementSaysConnectionLostOnceAndTheNextRunWorks) {
    const QString pid = FramePid();
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText("select pg_sleep(30)");
    frame->ExecuteQuery();
    WaitUntil("select count(*) > 0 from pg_stat_activity where pid = " + pid.toStdString() +
              " and state = 'active' and query like '%pg_sleep%'");
    Terminate(pid);
    ASSERT_TRUE(WaitForStatement());
    std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0].text;
    EXPECT_TRUE(text.startsWith("Execute error:\n\rConnection lost: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("terminating connection")) << text.toStdString();
    EXPECT_FALSE(text.contains("Unable to")) << text.toStdString();
    EXPECT_FALSE(frame->FrameResult().Active());
    EXPECT_TRUE(frame->btnExec()->isEnabled());

    Run("select name from big");
    EXPECT_EQ(Ui().Calls(TUiCallKind::MessageBox).size(), 1u) << "no second box";
    EXPECT_EQ(Cell(0, 0), "one");
}

} // namespace
