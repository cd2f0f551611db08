// Reading every row in batches while the event loop goes on: over a
// connection on the test's thread (the Data page's main connection) and over
// one bound to a worker thread (a query tab's), on each database.
#include "data/access/FetchAllRun.h"

#include "AccessTestDb.h"
#include "data/access/ClientDataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Reads a table far larger than the first fetch through TFetchAllRun, and checks that the rows
// arrive complete and in order while the event loop keeps turning. The fixture fills the table,
// opens the data set on it with its first 30 rows, and leaves the rest to the run. Each test
// connects to Progress and Finished, calls Start and then turns the loop in WaitFor, since without
// it no scheduled batch would be read. Finished carries true when the run was cut short and false
// when every row is held.
constexpr int TableRows = 60000;

struct TParam {
    TTestDbKind Kind;
    bool OnWorker; // the connection lives on a worker thread
};

void PrintTo(const TParam& p, std::ostream* out) {
    PrintTo(p.Kind, out);
    *out << (p.OnWorker ? "_Worker" : "_SameThread");
}

class FetchAll : public ::testing::TestWithParam<TParam> {
protected:
    void SetUp() override {
        m_db = std::make_unique<TAccessTestDb>(GetParam().Kind);
        if (!m_db->Unavailable().empty())
            GTEST_SKIP() << m_db->Unavailable();
        {
            auto setup = m_db->Connect();
            Exec(*setup, "create table big(n integer, label varchar(20))");
            setup->Run([&] { setup->Database().transaction(); });
            // Both forms number the rows from 1 to TableRows, so the row at index 30 holds 31 and
            // "row 31"; the tests compute their expected values from this. MariaDB takes the
            // numbers from its sequence engine, the others from a recursive query.
            Exec(*setup,
                 GetParam().Kind == TTestDbKind::MariaDB
                     ? "insert into big select seq, concat('row ', seq) from seq_1_to_" +
                           std::to_string(TableRows)
                     : "insert into big with recursive c(n) as (select 1 union all select n + 1 from c "
                       "where n < " +
                           std::to_string(TableRows) + ") select n, 'row ' || n from c");
            setup->Run([&] { setup->Database().commit(); });
        }
        // Must come before Open, because Qt allows a database connection to be used only from the
        // thread that created it.
        if (GetParam().OnWorker)
            m_connection.MoveToThread(m_worker.Thread());
        m_connection.SetConnectionString(m_db->ConnectionString());
        m_connection.Open(m_db->User(), m_db->Password());
        m_db->UseTestSchema(m_connection);
        m_query.SetConnection(&m_connection);
        m_query.SQL().SetText("select n, label from big order by n");
        m_data.SetQuery(&m_query);
        m_data.Open();
    }
    void TearDown() override {
        // Closed from the user down to the connection it reads through. GoogleTest calls TearDown
        // after a skipped SetUp too, so these calls also meet objects that were not opened.
        m_data.Close();
        m_query.Close();
        m_connection.Close();
    }

    // Runs the event loop until the run finishes (or a minute has passed).
    static void WaitFor(const TFetchAllRun& run) {
        QElapsedTimer clock;
        clock.start();
        // The time limit keeps a run that hangs from blocking the whole suite; the caller's check
        // of Finished then fails instead.
        while (run.Running() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Members are destroyed in reverse order, so the data set goes first and the worker thread and
    // test database outlive the connection that uses them.
    std::unique_ptr<TAccessTestDb> m_db;
    TWorker m_worker;
    TConnection m_connection;
    TQuery m_query;
    TClientDataSet m_data;
};

TEST_P(FetchAll, ReadsEveryRowInOrderWhileTheEventLoopAnswers) {
    TFetchAllRun run(m_data);
    std::vector<int> progress;
    std::vector<bool> finished;
    QObject::connect(&run, &TFetchAllRun::Progress, [&](int rows) { progress.push_back(rows); });
    QObject::connect(&run, &TFetchAllRun::Finished, [&](bool stopped) { finished.push_back(stopped); });
    // Stands for painting and the other tabs: a timer that fires meanwhile.
    int ticks = 0;
    QTimer tick;
    // With interval 0 the timer fires each time the loop has handled its waiting events.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();

    run.Start();
    EXPECT_TRUE(run.Running());
    EXPECT_EQ(m_data.RecordCount(), 30) << "Start only schedules the reading";
    WaitFor(run);

    ASSERT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(run.Error(), nullptr);
    EXPECT_TRUE(m_data.AllFetched());
    ASSERT_EQ(m_data.RecordCount(), TableRows);
    EXPECT_EQ(run.RowsHeld(), TableRows);
    ASSERT_GE(progress.size(), 2u) << "the rows came in several batches";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), TableRows);
    // Between n batches lie n - 1 gaps, and the timer should have fired at least once for each.
    EXPECT_GE(ticks, static_cast<int>(progress.size()) - 1) << "the event loop ran between batches";
    // Indexes 29 and 30 lie on either side of the join between the first fetch and the run's first
    // batch, where a lost or repeated row would show.
    for (int row : {0, 29, 30, TableRows / 2, TableRows - 1}) {
        EXPECT_EQ(m_data.ValueAt(row, 0), TValue::FromInt(row + 1));
        EXPECT_EQ(m_data.ValueAt(row, 1), TValue::FromText("row " + std::to_string(row + 1)));
    }
    // The cursor was not moved; Last is now only a move.
    EXPECT_EQ(m_data.RecNo(), 0);
    m_data.Last();
    EXPECT_EQ(m_data.RecNo(), TableRows - 1);
}

TEST_P(FetchAll, StopKeepsTheRowsReadSoFarAndNothingMoreArrives) {
    TFetchAllRun run(m_data);
    int finishedCount = 0;
    bool stoppedFlag = false;
    QObject::connect(&run, &TFetchAllRun::Finished, [&](bool stopped) {
        ++finishedCount;
        stoppedFlag = stopped;
    });
    // The connection is kept so that it can be cut before the second Start; otherwise that run
    // would be stopped at its first batch as well.
    const QMetaObject::Connection esc = QObject::connect(
        &run, &TFetchAllRun::Progress, [&](int) { run.Stop(); }); // Esc after the first batch
    run.Start();
    WaitFor(run);
    ASSERT_EQ(finishedCount, 1);
    EXPECT_TRUE(stoppedFlag);
    const int held = m_data.RecordCount();
    EXPECT_GT(held, 30);
    EXPECT_LT(held, TableRows);
    EXPECT_EQ(run.RowsHeld(), held);
    // Gives a batch that was already on its way the chance to arrive, so that the count below
    // would catch it.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(m_data.RecordCount(), held) << "nothing was appended after Stop";
    EXPECT_EQ(m_data.ValueAt(held - 1, 0), TValue::FromInt(held));
    EXPECT_FALSE(m_data.AllFetched());

    // Started again, it reads on from there; the grid's own fetching meanwhile
    // is no obstacle.
    EXPECT_TRUE(m_data.EnsureFetched(held + 40));
    QObject::disconnect(esc);
    run.Start();
    WaitFor(run);
    EXPECT_EQ(finishedCount, 2);
    EXPECT_FALSE(stoppedFlag);
    ASSERT_EQ(m_data.RecordCount(), TableRows);
    // The first row read after the stop must follow directly on the last one held, with no gap and
    // no repeat.
    EXPECT_EQ(m_data.ValueAt(held, 0), TValue::FromInt(held + 1));
    EXPECT_EQ(m_data.ValueAt(TableRows - 1, 0), TValue::FromInt(TableRows));
}

TEST_P(FetchAll, ClosingOrReopeningTheDataSetEndsTheRun) {
    struct TCase {
        const char* Name;
        bool Reopen;
    };
    for (const TCase c : {TCase{"close", false}, TCase{"reopen", true}}) {
        SCOPED_TRACE(c.Name);
        if (!m_data.Active())
            m_data.Open();
        TFetchAllRun run(m_data);
        std::vector<bool> finished;
        QObject::connect(&run, &TFetchAllRun::Finished, [&](bool stopped) { finished.push_back(stopped); });
        QObject::connect(&run, &TFetchAllRun::Progress, [&](int) {
            // Acts only in the middle of a run: once the last batch is in, the run would end
            // normally and not as stopped.
            if (!finished.empty() || !m_data.Active() || m_data.RecordCount() >= TableRows)
                return;
            // With its controls disabled the dataset sends nothing while it
            // closes: the run must see the reopening at its next batch.
            m_data.DisableControls();
            m_data.Close();
            if (c.Reopen)
                m_data.Open();
            m_data.EnableControls();
        });
        run.Start();
        WaitFor(run);
        EXPECT_EQ(finished, std::vector<bool>{true});
        if (c.Reopen) {
            ASSERT_TRUE(m_data.Active());
            // These are the first fetch of the reopened query; a late batch from the old run would
            // raise the count.
            EXPECT_EQ(m_data.RecordCount(), 30) << "no batch went into the reopened rows";
        }
    }
}

TEST_P(FetchAll, DataSetThatHoldsEveryRowFinishesAtOnce) {
    m_data.FetchAll();
    TFetchAllRun run(m_data);
    std::vector<bool> finished;
    int batches = 0;
    QObject::connect(&run, &TFetchAllRun::Finished, [&](bool stopped) { finished.push_back(stopped); });
    QObject::connect(&run, &TFetchAllRun::Progress, [&](int) { ++batches; });
    run.Start();
    WaitFor(run);
    // Having nothing left to read counts as completed, not as stopped.
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(batches, 0);
    EXPECT_EQ(m_data.RecordCount(), TableRows);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, FetchAll,
                         ::testing::Values(TParam{TTestDbKind::Sqlite, false},
                                           TParam{TTestDbKind::Sqlite, true}));
INSTANTIATE_TEST_SUITE_P(Postgres, FetchAll,
                         ::testing::Values(TParam{TTestDbKind::Postgres, false},
                                           TParam{TTestDbKind::Postgres, true}));
INSTANTIATE_TEST_SUITE_P(MariaDB, FetchAll, ::testing::Values(TParam{TTestDbKind::MariaDB, true}));

} // namespace
