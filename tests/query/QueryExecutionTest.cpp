// Running a query tab's statement on the tab's own connection thread, against
// SQLite and the test PostgreSQL server: the result and its packets of 30
// rows, statements without rows, the "Execute error:" box shown before the end
// handler, parameters with their types, F9 while running, a responsive window
// during a slow statement, closing a tab whose statement runs, stopping a
// statement (Stop button, Esc) and the run's time and counts in the status.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "query/ParamGrid.h"
#include "query/SqlThread.h"
#include "query/editor/SqlEditor.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Drives a query frame through its calls and widgets, once for each database, and checks what the
// user would see after a run. A case supplies the dialect's way to fill the table big and a
// statement slow enough to be interrupted. The fixture connects and fills the table; Run puts a
// text in the editor, executes it and waits; the tests then read the grid, the status text, the
// buttons and the recorded message boxes. A test that expects a box queues its answer before the
// run, because the box opens while the run is being waited for.
struct TDatabaseCase {
    const char* Name;
    // With both flags false the case is SQLite.
    bool Postgres;
    const char* FillBig;       // fills big(id, name) with 100 rows
    const char* SlowStatement; // runs for many seconds unless cancelled
    // Has a default so that the other two cases can leave it out of their initialisers.
    bool MariaDB = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name with a
// failure; without it the struct would appear as raw bytes.
void PrintTo(const TDatabaseCase& c, std::ostream* os) {
    *os << c.Name;
}

// SQL in SQLite has no sleep function, so the slow statement counts a recursive sequence up to
// 4,000,000,000 instead.
const TDatabaseCase SqliteCase{
    "Sqlite", false,
    "insert into big(id, name) with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) "
    "select x, 'row ' || x from c",
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) select count(*) "
    "from c"};
const TDatabaseCase PostgresCase{
    "PostgreSQL", true, "insert into big(id, name) select x, 'row ' || x from generate_series(1, 100) x",
    "select pg_sleep(30)"};
// seq_1_to_100 is a virtual table of MariaDB's Sequence engine. concat is needed because || means
// a logical or in MariaDB's default mode.
const TDatabaseCase MariaDbCase{"MariaDB", false,
                                "insert into big(id, name) select seq, concat('row ', seq) from seq_1_to_100",
                                "select sleep(30)", true};

class QueryExecutionTest : public QueryFrameTestBase, public ::testing::TestWithParam<TDatabaseCase> {
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so the tests may rely on a
    // connected frame and a filled table.
    void SetUp() override {
        const TServer server = GetParam().MariaDB    ? TServer::MariaDB
                               : GetParam().Postgres ? TServer::Postgres
                                                     : TServer::Sqlite;
        if (!ConnectWithBigTable(server, GetParam().FillBig))
            GTEST_SKIP() << (GetParam().MariaDB ? NoMariaDb : NoPostgres);
    }

    // Returns only once the statement has ended, so the grid and the status can be read right
    // after it. The ASSERT needs a void function and leaves only this helper: after a timeout the
    // calling test carries on with the failure recorded.
    void Run(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
    }
    // Counts the rows the grid's model holds now, not the rows of the whole result: 30 of 100
    // after the first packet.
    int GridRows() const { return frame->DBGrid()->model()->rowCount(); }
    // Row and column count from zero, so Cell(59, 1) is the name in the 60th row.
    QString Cell(int row, int column) const {
        return frame->DBGrid()->model()->index(row, column).data().toString();
    }
};

// The statement has a line break and a trailing comment, and still has to run without a box. The
// table holds 100 rows, so the first packet leaves more to fetch.
TEST_P(QueryExecutionTest, SelectShowsFirstPacketAndFetchesMoreOnScrolling) {
    Run("select id, name from big\r\norder by id -- the comment is not sent");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(frame->FrameResult().FetchedCount(), 30);
    EXPECT_EQ(GridRows(), 30);
    EXPECT_EQ(Cell(0, 1), "row 1");
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    EXPECT_TRUE(frame->btnSaveRes()->isEnabled()) << "a result can be exported";

    // The grid needs a size and a finished layout before it has anything to scroll, hence the show
    // and the event processing first. The second round of events lets the scrolling take effect,
    // which brings exactly one packet: 30 + 30 = 60.
    frame->resize(800, 600);
    frame->show();
    QCoreApplication::processEvents();
    frame->DBGrid()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->FrameResult().FetchedCount(), 60) << "one more packet as the grid scrolls";
    EXPECT_EQ(GridRows(), 60);
    EXPECT_EQ(Cell(59, 1), "row 60");
}

// The checks between ExecuteQuery and WaitForStatement see the frame in the middle of a run,
// because the test has not gone back to the event loop yet.
TEST_P(QueryExecutionTest, StatusTextWhileOpeningAndStatementOnTheFramesThread) {
    QStringList statuses;
    QObject::connect(frame.get(), &TfQuery::StatusTextChanged,
                     [&](const QString& text) { statuses << text; });
    frame->Editor()->Lines().SetText("select count(*) from big");
    frame->ExecuteQuery();
    EXPECT_TRUE(frame->Executing());
    EXPECT_FALSE(frame->btnExec()->isEnabled());
    EXPECT_EQ(frame->StatusText(), "Opening query...");
    // The test runs on the user-interface thread; the connection must live on another one, or a
    // statement would block the window.
    EXPECT_NE(frame->FrameConnection().Thread(), QThread::currentThread());
    ASSERT_TRUE(WaitForStatement());
    // One change at the start and one at the end, nothing in between. The time in the second text
    // varies, so only its ending is compared.
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0], "Opening query...");
    EXPECT_TRUE(statuses[1].endsWith(" s · 1 row")) << statuses[1].toStdString();
    EXPECT_EQ(Cell(0, 0), "100");
}

// An empty grid alone would not show that the update did anything, so a second run reads the
// changed row back.
TEST_P(QueryExecutionTest, UpdateStatementShowsNoBoxAndLeavesGridEmpty) {
    Run("update big set name = 'changed' where id = 1");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_FALSE(frame->FrameResult().Active());
    EXPECT_EQ(GridRows(), 0);
    EXPECT_FALSE(frame->btnSaveRes()->isEnabled());
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    Run("select name from big where id = 1");
    EXPECT_EQ(Cell(0, 0), "changed") << "the update ran";
}

TEST_P(QueryExecutionTest, ErrorBoxIsShownBeforeTheEndHandler) {
    bool executingDuringBox = false;
    QString statusDuringBox;
    // Called while the box is open. It copies the state of that moment, since by the time Run
    // returns the run has ended and both values are different.
    Ui().OnMessageBox = [&](const TUiCall&) {
        executingDuringBox = frame->Executing();
        statusDuringBox = frame->StatusText();
    };
    // The queued OK closes the box, which lets the end handler run and Run return.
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
    EXPECT_FALSE(frame->FrameResult().Active());
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    // A failed run leaves no time or row count: the opening text is replaced by an empty status.
    EXPECT_TRUE(frame->StatusText().isEmpty());
}

TEST_P(QueryExecutionTest, ParametersTakeTypeAndValueOfTheirRowIgnoringCase) {
    // The row is named id and the statement says :ID; they must still meet. Value 5 then selects
    // the name "row 5".
    frame->ParamGrid()->AddParameterRow("id", "Integer", "5");
    Run("select name from big where id = :ID");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_EQ(GridRows(), 1);
    EXPECT_EQ(Cell(0, 0), "row 5");

    frame->ParamGrid()->ClearParameters();
    // 2024 is a leap year, so adding one day to 28 February gives 29 February. The servers do this
    // sum on the bound value, while SQLite just hands the value back.
    frame->ParamGrid()->AddParameterRow("D", "Date", "2024-02-28");
    const bool server = GetParam().Postgres || GetParam().MariaDB;
    Run(GetParam().Postgres  ? "select cast(:D as date) + 1 as d"
        : GetParam().MariaDB ? "select cast(:D as date) + interval 1 day as d"
                             : "select :D as d");
    // Ten characters are the yyyy-mm-dd part; a time of day that a driver may append is cut off.
    EXPECT_EQ(Cell(0, 0).left(10), server ? "2024-02-29" : "2024-02-28");

    if (!server) {
        // SQLite keeps the type a value is bound with.
        for (const auto& [type, expected] :
             {std::pair{"Integer", "integer"}, std::pair{"String", "text"}, std::pair{"Float", "real"}}) {
            // Removes the row of the previous type, so that P has a single definition. The value
            // stays "5" in each round and only the declared type changes what typeof reports.
            frame->ParamGrid()->ClearParameters();
            frame->ParamGrid()->AddParameterRow("P", type, "5");
            Run("select typeof(:P)");
            EXPECT_EQ(Cell(0, 0), expected) << type;
        }
    }
    EXPECT_TRUE(Ui().Calls().empty());
}

// The text "five" is no integer. The refusal has to reach the user in the same box as a database
// error, once, and leave no result open.
TEST_P(QueryExecutionTest, ValueTheTypeRejectsIsAnExecuteError) {
    frame->ParamGrid()->AddParameterRow("ID", "Integer", "five");
    Ui().PushButton(TMsgButton::OK);
    Run("select name from big where id = :ID");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\r")) << boxes[0].text.toStdString();
    EXPECT_FALSE(frame->FrameResult().Active());
}

TEST_P(QueryExecutionTest, ExecuteIsIgnoredWhileTheStatementRuns) {
    frame->Editor()->Lines().SetText(GetParam().SlowStatement);
    frame->ExecuteQuery();
    ASSERT_TRUE(frame->Executing());
    // Remembered to show that the second ExecuteQuery keeps the running worker and does not
    // replace it.
    TSqlThread* worker = frame->StatementWorker();
    frame->Editor()->Lines().SetText("select 1");
    frame->ExecuteQuery(); // F9 again
    EXPECT_EQ(frame->StatementWorker(), worker);
    EXPECT_EQ(frame->History().Count(), 1) << "the second text was not recorded";
    // The editor already holds "select 1" here, but the query object must keep the text that is
    // being executed.
    EXPECT_EQ(frame->FrameQuery().SQL().Text(), GetParam().SlowStatement);
    frame->DisconnectQuerySession(); // cancels and waits
    EXPECT_FALSE(frame->Executing());
    // Read straight after the disconnect, with no events processed in between, so the call itself
    // must have waited for the worker and dropped it.
    EXPECT_EQ(frame->StatementWorker(), nullptr);
    EXPECT_TRUE(Ui().Calls().empty()) << "a cancelled statement shows no box";

    // The frame connects again on its next run.
    Run("select count(*) from big");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_EQ(Cell(0, 0), "100");
}

// The timer belongs to the test's thread and ticks only when that thread handles events. Ticks
// counted while Executing is true therefore prove that the database work does not hold the thread
// up.
TEST_P(QueryExecutionTest, WindowStaysResponsiveWhileTheStatementRuns) {
    const QString slow =
        GetParam().Postgres ? "select pg_sleep(2)"
        : GetParam().MariaDB
            ? "select sleep(2)"
            : "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000000) "
              "select count(*) from c";
    int ticks = 0;
    int ticksWhileExecuting = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (frame->Executing())
            ++ticksWhileExecuting;
    });
    timer.start();
    frame->Editor()->Lines().SetText(slow);
    frame->ExecuteQuery();
    EXPECT_TRUE(frame->Executing()) << "ExecuteQuery returns while the database works";
    ASSERT_TRUE(WaitForStatement());
    // Two seconds leave room for up to about 200 ticks of 10 ms. Five need only some 50 ms, which
    // allows for a loaded machine or a quick end of SQLite's count.
    EXPECT_GE(ticksWhileExecuting, 5) << "the user-interface thread ran its events meanwhile";
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_TRUE(frame->FrameResult().Active());
}

TEST_P(QueryExecutionTest, ClosingWhileRunningCancelsAndWaits) {
    frame->Editor()->Lines().SetText(GetParam().SlowStatement);
    frame->ExecuteQuery();
    ASSERT_TRUE(frame->Executing());
    // Blocks this thread without handling events; the statement still advances because it runs on
    // the connection's own thread.
    QThread::msleep(200); // the statement has reached the database
    QElapsedTimer timer;
    timer.start();
    // Destroys the frame in the middle of its run. The pointer is null from here on, so nothing
    // below may use it.
    frame.reset();
    const qint64 elapsed = timer.elapsed();
    // The statement would run for far longer; only a cancel ends it this soon.
    EXPECT_LT(elapsed, 5000) << "closing took " << elapsed << " ms";
    EXPECT_TRUE(Ui().Calls().empty());
}

// The fake clock gives its times in order, a start and an end for each run. The first pair is 40
// seconds apart in real time but crosses midnight and beeps; the second is 59 seconds apart and
// stays silent. at() throws if the clock is read more often than there are times.
TEST_P(QueryExecutionTest, RunAfterAMinuteBeeps) {
    std::vector<QTime> times{QTime(23, 59, 30), QTime(0, 0, 10), QTime(10, 0, 0), QTime(10, 0, 59)};
    std::size_t next = 0;
    frame->SetClock([&] { return times.at(next++); });
    int beeps = 0;
    frame->SetBeep([&] { ++beeps; });
    Run("select 1");
    EXPECT_EQ(beeps, 1) << "a run across midnight compares times of day";
    Run("select 2");
    EXPECT_EQ(beeps, 1);
}

// The parameter parser has to leave :: alone and still replace a real :N in the same statement.
// PostgreSQL gives 5 + 1 = 6 and then 5 + 2 = 7; SQLite joins 'a::b' and the string 2 to "a::b2".
TEST_P(QueryExecutionTest, DoubleColonReachesTheDatabaseUnchanged) {
    // PostgreSQL casts; in SQLite and MariaDB the pair inside a literal.
    if (GetParam().MariaDB) {
        // With || unfit for joining text here, the parameter goes into the where clause instead:
        // id 2 in the second column shows that it was bound.
        frame->ParamGrid()->AddParameterRow("N", "Integer", "2");
        Run("select 'a::b' as v, id from big where id = :N");
        EXPECT_TRUE(Ui().Calls().empty());
        EXPECT_EQ(Cell(0, 0), "a::b");
        EXPECT_EQ(Cell(0, 1), "2");
        return;
    }
    const bool pg = GetParam().Postgres;
    Run(pg ? "select '5'::integer + 1 as v" : "select 'a::b' as v");
    EXPECT_EQ(Cell(0, 0), pg ? "6" : "a::b");
    frame->ParamGrid()->AddParameterRow("N", pg ? "Integer" : "String", "2");
    Run(pg ? "select '5'::integer + :N as v" : "select 'a::b' || :N as v");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_EQ(Cell(0, 0), pg ? "7" : "a::b2");
}

// The run's time and what it gave: "<seconds> s · <what>"; the time's value
// is not looked at, only its form.
TEST_P(QueryExecutionTest, StatusTellsTimeAndRowsFetchedOrChanged) {
    struct TCase {
        const char* Statement;
        const char* What; // after "<time> · "; empty: only the time
    };
    // The order matters, as all cases work on the same table. The inserts add ids 1001, 2001 and
    // 2002, which are the 3 rows the later delete counts. The first select gives "30 rows, more"
    // because only one packet of the 100 rows has been fetched.
    const TCase cases[] = {
        {"select id from big order by id", "30 rows, more"},
        {"select id from big where id <= 3", "3 rows"},
        {"select id from big where id = 1", "1 row"},
        {"select id from big where id < 0", "0 rows"},
        {"update big set name = 'x' where id <= 3", "3 rows affected"},
        {"insert into big(id, name) values (1001, 'a')", "1 row affected"},
        {"insert into big(id, name) select id + 2000, name from big where id <= 2", "2 rows affected"},
        {"delete from big where id > 1000", "3 rows affected"},
        {"update big set name = 'y' where id < 0", "0 rows affected"},
        // No rows changed by a definition, whatever count the driver still holds.
        {"drop table if exists other", ""},
        {"create table other(x integer)", ""},
    };
    // Accepts times such as "0.05 s" or "2 min 07 s". Group 3 is the text after the dot; when that
    // part is missing it is captured as an empty string, which matches the empty What of the
    // definitions.
    const QRegularExpression form(QStringLiteral("^(\\d+\\.\\d\\d s|\\d+ min \\d\\d s)( · (.*))?$"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Statement);
        Run(c.Statement);
        EXPECT_TRUE(Ui().Calls().empty());
        const QRegularExpressionMatch match = form.match(frame->StatusText());
        ASSERT_TRUE(match.hasMatch()) << frame->StatusText().toStdString();
        EXPECT_EQ(match.captured(3).toStdString(), c.What) << frame->StatusText().toStdString();
    }
}

TEST_P(QueryExecutionTest, StatusFollowsTheRowsTheGridFetches) {
    Run("select id, name from big order by id");
    EXPECT_TRUE(frame->StatusText().endsWith(" · 30 rows, more")) << frame->StatusText().toStdString();
    // Rows come in whole packets of 30, so asking for 45 fetches up to 60.
    frame->FrameResult().EnsureFetched(45);
    EXPECT_TRUE(frame->StatusText().endsWith(" · 60 rows, more")) << frame->StatusText().toStdString();
    // The packets end at 100 rows (30 + 30 + 30 + 10), and ", more" disappears once the end is
    // known.
    frame->FrameResult().FetchAll();
    EXPECT_TRUE(frame->StatusText().endsWith(" · 100 rows")) << frame->StatusText().toStdString();
}

// Stopping a running statement from the frame: the database cancels it, the
// run ends as cancelled without a box, and the frame runs the next statement.
// A stop right after the start meets a statement that may not have reached
// the database yet; a later one meets it inside the database.
TEST_P(QueryExecutionTest, StopCancelsTheRunningStatement) {
    struct TCase {
        const char* Name;
        bool EscKey;      // Esc in the editor, else the Stop button
        int MsBeforeStop; // how long the statement runs before the stop
    };
    // Crosses both ways of stopping with both moments. The cases share one frame, so each also
    // starts from what the stop before it left behind.
    const TCase cases[] = {
        {"button at once", false, 0},
        {"button inside the database", false, 300},
        {"Esc at once", true, 0},
        {"Esc inside the database", true, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        frame->Editor()->Lines().SetText(GetParam().SlowStatement);
        EXPECT_FALSE(frame->btnStop()->isEnabled()) << "nothing to stop before the run";
        frame->ExecuteQuery();
        ASSERT_TRUE(frame->Executing());
        EXPECT_TRUE(frame->btnStop()->isEnabled());
        // qWait handles events while it waits, so the frame lives on as it would for a user. With
        // 0 the stop comes before the event loop has had a turn.
        if (c.MsBeforeStop > 0)
            QTest::qWait(c.MsBeforeStop);
        if (c.EscKey)
            QTest::keyClick(frame->Editor()->TextWidget(), Qt::Key_Escape);
        else
            frame->btnStop()->click();
        // Generous: the statement would otherwise run far longer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 20000));
        EXPECT_EQ(frame->StatusText(), "Statement cancelled.");
        EXPECT_TRUE(Ui().Calls().empty()) << "a stop is the user's choice, not an error";
        EXPECT_FALSE(frame->FrameResult().Active());
        EXPECT_FALSE(frame->btnStop()->isEnabled());
        EXPECT_TRUE(frame->btnExec()->isEnabled());
        EXPECT_EQ(frame->Editor()->Lines().Text().trimmed().toStdString(), GetParam().SlowStatement)
            << "Esc did not reach the text";

        // Runs on the same frame to show that the connection survived the stop and that no late
        // cancel hits the next statement.
        Run("select count(*) from big");
        EXPECT_TRUE(Ui().Calls().empty());
        EXPECT_EQ(Cell(0, 0), "100");
        EXPECT_TRUE(frame->StatusText().endsWith(" · 1 row")) << frame->StatusText().toStdString();
    }
}

// Tries the direct call and the Esc key on an idle frame; neither may touch the finished run's
// status or its open result.
TEST_P(QueryExecutionTest, StopAfterTheRunEndedChangesNothing) {
    Run("select id from big where id <= 3");
    const QString status = frame->StatusText();
    frame->CancelQuery();
    QTest::keyClick(frame->Editor()->TextWidget(), Qt::Key_Escape);
    EXPECT_EQ(frame->StatusText(), status);
    EXPECT_TRUE(frame->FrameResult().Active());
    Run("select count(*) from big");
    EXPECT_EQ(Cell(0, 0), "100") << "no interrupt was left behind for the next statement";
}

// A cancel the user did not ask for (another session cancelled the backend)
// is a failure: it is reported as one.
TEST_P(QueryExecutionTest, CancelFromElsewhereIsAnError) {
    // The skip returns from the test body, so the lines below run on PostgreSQL only.
    if (!GetParam().Postgres)
        GTEST_SKIP() << "only a PostgreSQL backend can be cancelled by another session";
    Ui().PushButton(TMsgButton::OK);
    // The backend cancels itself: the signal goes to its own process id and interrupts the sleep.
    // The frame never asked for it, so to the frame it looks like a cancel from another session.
    Run("select pg_cancel_backend(pg_backend_pid()), pg_sleep(20)");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\r")) << boxes[0].text.toStdString();
    // 57014 is PostgreSQL's SQLSTATE for a cancelled query. The box must appear although the code
    // is the one for a cancel.
    EXPECT_TRUE(boxes[0].text.contains("57014")) << boxes[0].text.toStdString();
    EXPECT_NE(frame->StatusText(), "Statement cancelled.");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QueryExecutionTest, ::testing::Values(SqliteCase));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, QueryExecutionTest, ::testing::Values(PostgresCase));
INSTANTIATE_TEST_SUITE_P(MariaDB, QueryExecutionTest, ::testing::Values(MariaDbCase));

} // namespace
