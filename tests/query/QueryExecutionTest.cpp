// Running a query tab's statement on the tab's own connection thread, against
// SQLite and the test PostgreSQL server: the result and its packets of 30
// rows, statements without rows, the "Execute error:" box shown before the end
// handler, parameters with their types, F9 while running, a responsive window
// during a slow statement, closing a tab whose statement runs, stopping a
// statement (Stop button, Esc) and the run's time and counts in the status.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/core/ThreadHandOff.h"
#include "query/ParamGrid.h"
#include "query/SqlThread.h"
#include "query/editor/SqlEditor.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sqlite3.h>

namespace {

// Generous: only a statement that hangs comes near it.
constexpr int HangGuardMs = 20000;

// SQLite's entered(x): returns x and notes that SQLite is computing the
// statement that calls it, as a server's list of running statements shows it
// for the other databases.
void EnteredFunction(sqlite3_context* context, int, sqlite3_value** values) {
    static_cast<std::atomic<bool>*>(sqlite3_user_data(context))->store(true);
    sqlite3_result_value(context, values[0]);
}

// Holds a thread's event loop in a job of its own until Release(), so that a
// job queued to that thread meanwhile has not begun. The hold ends by itself
// after HangGuardMs, so that a caller that needs the thread meanwhile fails
// instead of hanging.
class TThreadHold {
public:
    explicit TThreadHold(QThread* thread) : m_state(std::make_shared<TState>()) {
        auto* context = new QObject;
        context->moveToThread(thread);
        QMetaObject::invokeMethod(context, HandedOff([state = m_state, context] {
                                      std::unique_lock lock(state->Mutex);
                                      state->Holding = true;
                                      state->Changed.notify_all();
                                      state->InTime = state->Changed.wait_for(
                                          lock, std::chrono::milliseconds(HangGuardMs),
                                          [&] { return state->Released; });
                                      state->Done = true;
                                      state->Changed.notify_all();
                                      context->deleteLater();
                                  }),
                                  Qt::QueuedConnection);
        std::unique_lock lock(m_state->Mutex);
        m_state->Changed.wait(lock, [&] { return m_state->Holding; });
    }
    ~TThreadHold() { Release(); }
    TThreadHold(const TThreadHold&) = delete;
    TThreadHold& operator=(const TThreadHold&) = delete;

    // Lets the thread go on; false when the hold had already ended by itself.
    bool Release() {
        std::unique_lock lock(m_state->Mutex);
        m_state->Released = true;
        m_state->Changed.notify_all();
        m_state->Changed.wait(lock, [&] { return m_state->Done; });
        return m_state->InTime;
    }

private:
    struct TState {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Holding = false;
        bool Released = false;
        bool Done = false;
        bool InTime = false;
    };
    std::shared_ptr<TState> m_state;
};

struct TDatabaseCase {
    const char* Name;
    bool Postgres;
    const char* FillBig;       // fills big(id, name) with 100 rows
    const char* SlowStatement; // runs for many seconds unless cancelled; SQLite's calls entered()
    bool MariaDB = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name with a
// failure; without it the struct would appear as raw bytes.
void PrintTo(const TDatabaseCase& c, std::ostream* os) {
    *os << c.Name;
}

const TDatabaseCase SqliteCase{
    "Sqlite", false,
    "insert into big(id, name) with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) "
    "select x, 'row ' || x from c",
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) select "
    "count(entered(x)) from c"};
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

    void Run(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
    }
    bool OnSqlite() const { return !GetParam().Postgres && !GetParam().MariaDB; }
    // Makes the frame's next statement observable in the database, while the
    // frame is idle: SQLite gets entered() on the frame's connection, and a
    // server's own number of the frame's session is read.
    void WatchNextStatement() {
        entered = false;
        if (OnSqlite()) {
            TConnection& connection = frame->FrameConnection();
            const int made = connection.Run([&] {
                return sqlite3_create_function_v2(connection.SqliteHandle(), "entered", 1, SQLITE_UTF8,
                                                  &entered, &EnteredFunction, nullptr, nullptr, nullptr);
            });
            ASSERT_EQ(made, SQLITE_OK);
            return;
        }
        frameSession = Value(frame->FrameConnection(),
                             GetParam().Postgres ? "select pg_backend_pid()" : "select connection_id()");
        if (!watcher) {
            watcher = std::make_unique<TConnection>();
            watcher->SetConnectionString(dm->MainSession.ConnectionString());
            watcher->Open(dm->UserName.toStdString(), dm->UserPassword.toStdString());
        }
    }
    // Runs the slow statement as F9 does, watched (WatchNextStatement).
    void StartSlowStatement() {
        WatchNextStatement();
        frame->Editor()->Lines().SetText(GetParam().SlowStatement);
        frame->ExecuteQuery();
    }
    // The database computes the frame's slow statement: SQLite has called
    // entered() for it, or the server lists the frame's session running it.
    bool SlowStatementInDatabase() {
        if (OnSqlite())
            return entered.load();
        const std::string statement = GetParam().SlowStatement;
        return Value(*watcher, GetParam().Postgres
                                   ? "select count(*) from pg_stat_activity where pid = " + frameSession +
                                         " and state = 'active' and query = '" + statement + "'"
                                   : "select count(*) from information_schema.processlist where id = " +
                                         frameSession + " and info = '" + statement + "'") == "1";
    }
    static std::string Value(TConnection& connection, const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.Open();
        return query.Eof() ? std::string() : query.Fields(0).AsString();
    }

    int GridRows() const { return frame->DBGrid()->model()->rowCount(); }
    QString Cell(int row, int column) const {
        return frame->DBGrid()->model()->index(row, column).data().toString();
    }

    std::atomic<bool> entered{false};     // SQLite: entered() was called
    std::string frameSession;             // a server's number of the frame's session
    std::unique_ptr<TConnection> watcher; // a server: a session of its own that lists the running statements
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
    Ui().OnMessageBox = [&](const TUiCall&) {
        executingDuringBox = frame->Executing();
        statusDuringBox = frame->StatusText();
    };
    Ui().PushButton(TMsgButton::OK);
    Run("select * from missing_table");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\r")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("missing_table", Qt::CaseInsensitive)) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
    EXPECT_TRUE(executingDuringBox) << "the end handler runs after the box is closed";
    EXPECT_EQ(statusDuringBox, "Opening query...");
    EXPECT_FALSE(frame->FrameResult().Active());
    EXPECT_TRUE(frame->btnExec()->isEnabled());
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
    ASSERT_NO_FATAL_FAILURE(StartSlowStatement());
    ASSERT_TRUE(frame->Executing());
    TSqlThread* worker = frame->StatementWorker();
    frame->Editor()->Lines().SetText("select 1");
    frame->ExecuteQuery(); // F9 again
    EXPECT_EQ(frame->StatementWorker(), worker);
    EXPECT_EQ(frame->History().Count(), 1) << "the second text was not recorded";
    EXPECT_EQ(frame->FrameQuery().SQL().Text(), GetParam().SlowStatement);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SlowStatementInDatabase(); }, HangGuardMs));
    frame->DisconnectQuerySession(); // cancels the running statement and waits
    EXPECT_FALSE(frame->Executing());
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
    ASSERT_NO_FATAL_FAILURE(StartSlowStatement());
    ASSERT_TRUE(frame->Executing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return SlowStatementInDatabase(); }, HangGuardMs));
    const auto worker = std::static_pointer_cast<TSqlThread>(frame->StatementWorker()->shared_from_this());
    frame.reset();
    // The close waited for the statement, which the database cancelled: it
    // did not run to its end, and the connection was not given up on.
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(IsCancelMessage(worker->ErrorMessage().toStdString()))
        << worker->ErrorMessage().toStdString();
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
// A stop that comes before the run has begun (the connection's thread is held
// until the stop was made) runs nothing; one that comes once the database
// computes the statement interrupts it there.
TEST_P(QueryExecutionTest, StopCancelsTheRunningStatement) {
    struct TCase {
        const char* Name;
        bool EscKey;         // Esc in the editor, else the Stop button
        bool InsideDatabase; // stopped once the database computes it, else before the run begins
    };
    const TCase cases[] = {
        {"button before the run begins", false, false},
        {"button inside the database", false, true},
        {"Esc before the run begins", true, false},
        {"Esc inside the database", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(WatchNextStatement());
        std::optional<TThreadHold> hold;
        if (!c.InsideDatabase) {
            // The run would close the last result on the connection's thread
            // before it begins; closed now, it needs that thread no more.
            frame->FrameResult().Close();
            frame->FrameQuery().Close();
            hold.emplace(frame->FrameConnection().Thread());
        }
        frame->Editor()->Lines().SetText(GetParam().SlowStatement);
        EXPECT_FALSE(frame->btnStop()->isEnabled()) << "nothing to stop before the run";
        frame->ExecuteQuery();
        ASSERT_TRUE(frame->Executing());
        EXPECT_TRUE(frame->btnStop()->isEnabled());
        if (c.InsideDatabase) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return SlowStatementInDatabase(); }, HangGuardMs));
        }
        if (c.EscKey)
            QTest::keyClick(frame->Editor()->TextWidget(), Qt::Key_Escape);
        else
            frame->btnStop()->click();
        if (hold) {
            EXPECT_FALSE(SlowStatementInDatabase()) << "the stop came before the run began";
            ASSERT_TRUE(hold->Release()) << "the run needed the connection's thread before it began";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, HangGuardMs));
        EXPECT_EQ(frame->StatusText(), "Statement cancelled.");
        EXPECT_TRUE(Ui().Calls().empty()) << "a stop is the user's choice, not an error";
        EXPECT_FALSE(frame->FrameResult().Active());
        EXPECT_FALSE(frame->btnStop()->isEnabled());
        EXPECT_TRUE(frame->btnExec()->isEnabled());
        EXPECT_EQ(frame->Editor()->Lines().Text().trimmed().toStdString(), GetParam().SlowStatement)
            << "Esc did not reach the text";
        if (!c.InsideDatabase && OnSqlite()) {
            EXPECT_FALSE(entered.load()) << "a run stopped before it began runs nothing";
        }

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
