// Running a query tab's statement on the tab's own connection thread, against
// SQLite and the test PostgreSQL server: the result and its packets of 30
// rows, statements without rows, the "Execute error:" box shown before the end
// handler, parameters with their types, F9 while running, a responsive window
// during a slow statement, and closing a tab whose statement runs.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "query/ParamGrid.h"
#include "query/SqlThread.h"
#include "query/editor/SqlEditor.h"

#include <QTimer>
#include <QToolButton>

namespace {

struct TDatabaseCase {
    const char* Name;
    bool Postgres;
    const char* FillBig;       // fills big(id, name) with 100 rows
    const char* SlowStatement; // runs for many seconds unless cancelled
};

void PrintTo(const TDatabaseCase& c, std::ostream* os) {
    *os << c.Name;
}

const TDatabaseCase SqliteCase{
    "Sqlite", false,
    "insert into big(id, name) with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) "
    "select x, 'row ' || x from c",
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) select count(*) "
    "from c"};
const TDatabaseCase PostgresCase{
    "PostgreSQL", true, "insert into big(id, name) select x, 'row ' || x from generate_series(1, 100) x",
    "select pg_sleep(30)"};

class QueryExecutionTest : public QueryFrameTestBase, public ::testing::TestWithParam<TDatabaseCase> {
protected:
    void SetUp() override {
        if (!ConnectWithBigTable(GetParam().Postgres, GetParam().FillBig))
            GTEST_SKIP() << NoPostgres;
    }

    void Run(const QString& text) {
        frame->Editor->Lines().SetText(text);
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
    }
    int GridRows() const { return frame->DBGrid->model()->rowCount(); }
    QString Cell(int row, int column) const {
        return frame->DBGrid->model()->index(row, column).data().toString();
    }
};

TEST_P(QueryExecutionTest, SelectShowsFirstPacketAndFetchesMoreOnScrolling) {
    Run("select id, name from big\r\norder by id -- the comment is not sent");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult.Active());
    EXPECT_EQ(frame->FrameResult.FetchedCount(), 30);
    EXPECT_EQ(GridRows(), 30);
    EXPECT_EQ(Cell(0, 1), "row 1");
    EXPECT_TRUE(frame->btnExec->isEnabled());
    EXPECT_TRUE(frame->StatusText.isEmpty());
    EXPECT_TRUE(frame->btnSaveRes->isEnabled()) << "a result can be exported";

    frame->resize(800, 600);
    frame->show();
    QCoreApplication::processEvents();
    frame->DBGrid->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->FrameResult.FetchedCount(), 60) << "one more packet as the grid scrolls";
    EXPECT_EQ(GridRows(), 60);
    EXPECT_EQ(Cell(59, 1), "row 60");
}

TEST_P(QueryExecutionTest, StatusTextWhileOpeningAndStatementOnTheFramesThread) {
    QStringList statuses;
    QObject::connect(frame.get(), &TfQuery::StatusTextChanged,
                     [&](const QString& text) { statuses << text; });
    frame->Editor->Lines().SetText("select count(*) from big");
    frame->ExecuteQuery();
    EXPECT_TRUE(frame->Executing);
    EXPECT_FALSE(frame->btnExec->isEnabled());
    EXPECT_EQ(frame->StatusText, "Opening query...");
    EXPECT_NE(frame->FrameConnection.Thread(), QThread::currentThread());
    ASSERT_TRUE(WaitForStatement());
    EXPECT_EQ(statuses, QStringList({"Opening query...", ""}));
    EXPECT_EQ(Cell(0, 0), "100");
}

TEST_P(QueryExecutionTest, UpdateStatementShowsNoBoxAndLeavesGridEmpty) {
    Run("update big set name = 'changed' where id = 1");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_FALSE(frame->FrameResult.Active());
    EXPECT_EQ(GridRows(), 0);
    EXPECT_FALSE(frame->btnSaveRes->isEnabled());
    EXPECT_TRUE(frame->btnExec->isEnabled());
    Run("select name from big where id = 1");
    EXPECT_EQ(Cell(0, 0), "changed") << "the update ran";
}

TEST_P(QueryExecutionTest, ErrorBoxIsShownBeforeTheEndHandler) {
    bool executingDuringBox = false;
    QString statusDuringBox;
    Ui().OnMessageBox = [&](const TUiCall&) {
        executingDuringBox = frame->Executing;
        statusDuringBox = frame->StatusText;
    };
    Ui().PushButton(TMsgButton::OK);
    Run("select * from missing_table");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\r")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("missing_table", Qt::CaseInsensitive)) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
    EXPECT_TRUE(executingDuringBox) << "the end handler runs after the box is closed";
    EXPECT_EQ(statusDuringBox, "Opening query...");
    EXPECT_FALSE(frame->FrameResult.Active());
    EXPECT_TRUE(frame->btnExec->isEnabled());
    EXPECT_TRUE(frame->StatusText.isEmpty());
}

TEST_P(QueryExecutionTest, ParametersTakeTypeAndValueOfTheirRowIgnoringCase) {
    frame->ParamGrid->AddParameterRow("id", "Integer", "5");
    Run("select name from big where id = :ID");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_EQ(GridRows(), 1);
    EXPECT_EQ(Cell(0, 0), "row 5");

    frame->ParamGrid->ClearParameters();
    frame->ParamGrid->AddParameterRow("D", "Date", "2024-02-28");
    Run(GetParam().Postgres ? "select cast(:D as date) + 1 as d" : "select :D as d");
    EXPECT_EQ(Cell(0, 0).left(10), GetParam().Postgres ? "2024-02-29" : "2024-02-28");

    if (!GetParam().Postgres) {
        // SQLite keeps the type a value is bound with.
        for (const auto& [type, expected] :
             {std::pair{"Integer", "integer"}, std::pair{"String", "text"}, std::pair{"Float", "real"}}) {
            frame->ParamGrid->ClearParameters();
            frame->ParamGrid->AddParameterRow("P", type, "5");
            Run("select typeof(:P)");
            EXPECT_EQ(Cell(0, 0), expected) << type;
        }
    }
    EXPECT_TRUE(Ui().Calls().empty());
}

TEST_P(QueryExecutionTest, ValueTheTypeRejectsIsAnExecuteError) {
    frame->ParamGrid->AddParameterRow("ID", "Integer", "five");
    Ui().PushButton(TMsgButton::OK);
    Run("select name from big where id = :ID");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\r")) << boxes[0].text.toStdString();
    EXPECT_FALSE(frame->FrameResult.Active());
}

TEST_P(QueryExecutionTest, ExecuteIsIgnoredWhileTheStatementRuns) {
    frame->Editor->Lines().SetText(GetParam().SlowStatement);
    frame->ExecuteQuery();
    ASSERT_TRUE(frame->Executing);
    TSqlThread* worker = frame->StatementWorker();
    frame->Editor->Lines().SetText("select 1");
    frame->ExecuteQuery(); // F9 again
    EXPECT_EQ(frame->StatementWorker(), worker);
    EXPECT_EQ(frame->History().Count(), 1) << "the second text was not recorded";
    EXPECT_EQ(frame->FrameQuery.SQL().Text(), GetParam().SlowStatement);
    frame->DisconnectQuerySession(); // cancels and waits
    EXPECT_FALSE(frame->Executing);
    EXPECT_EQ(frame->StatementWorker(), nullptr);
    EXPECT_TRUE(Ui().Calls().empty()) << "a cancelled statement shows no box";

    // The frame connects again on its next run.
    Run("select count(*) from big");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_EQ(Cell(0, 0), "100");
}

TEST_P(QueryExecutionTest, WindowStaysResponsiveWhileTheStatementRuns) {
    const QString slow =
        GetParam().Postgres
            ? "select pg_sleep(2)"
            : "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000000) "
              "select count(*) from c";
    int ticks = 0;
    int ticksWhileExecuting = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (frame->Executing)
            ++ticksWhileExecuting;
    });
    timer.start();
    frame->Editor->Lines().SetText(slow);
    frame->ExecuteQuery();
    EXPECT_TRUE(frame->Executing) << "ExecuteQuery returns while the database works";
    ASSERT_TRUE(WaitForStatement());
    EXPECT_GE(ticksWhileExecuting, 5) << "the user-interface thread ran its events meanwhile";
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_TRUE(frame->FrameResult.Active());
}

TEST_P(QueryExecutionTest, ClosingWhileRunningCancelsAndWaits) {
    frame->Editor->Lines().SetText(GetParam().SlowStatement);
    frame->ExecuteQuery();
    ASSERT_TRUE(frame->Executing);
    QThread::msleep(200); // the statement has reached the database
    QElapsedTimer timer;
    timer.start();
    frame.reset();
    const qint64 elapsed = timer.elapsed();
    // The statement would run for far longer; only a cancel ends it this soon.
    EXPECT_LT(elapsed, 5000) << "closing took " << elapsed << " ms";
    EXPECT_TRUE(Ui().Calls().empty());
}

TEST_P(QueryExecutionTest, RunAfterAMinuteBeeps) {
    std::vector<QTime> times{QTime(23, 59, 30), QTime(0, 0, 10), QTime(10, 0, 0), QTime(10, 0, 59)};
    std::size_t next = 0;
    frame->Clock = [&] { return times.at(next++); };
    int beeps = 0;
    frame->Beep = [&] { ++beeps; };
    Run("select 1");
    EXPECT_EQ(beeps, 1) << "a run across midnight compares times of day";
    Run("select 2");
    EXPECT_EQ(beeps, 1);
}

TEST_P(QueryExecutionTest, DoubleColonReachesTheDatabaseUnchanged) {
    // PostgreSQL casts; in SQLite the pair inside a literal.
    const bool pg = GetParam().Postgres;
    Run(pg ? "select '5'::integer + 1 as v" : "select 'a::b' as v");
    EXPECT_EQ(Cell(0, 0), pg ? "6" : "a::b");
    frame->ParamGrid->AddParameterRow("N", pg ? "Integer" : "String", "2");
    Run(pg ? "select '5'::integer + :N as v" : "select 'a::b' || :N as v");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_EQ(Cell(0, 0), pg ? "7" : "a::b2");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QueryExecutionTest, ::testing::Values(SqliteCase));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, QueryExecutionTest, ::testing::Values(PostgresCase));

} // namespace
