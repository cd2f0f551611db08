// Last and Ctrl+End in a query tab's result grid over many rows: the rest of
// the result is read from the tab's connection thread in batches while the
// window answers, Esc stops it with the rows read so far shown, and the grid
// ends on the last row when every row came.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "query/editor/SqlEditor.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Fills a table with more rows than the first fetch brings, shows it in a connected frame, then
// asks for the last row by button or by key. SetUp leaves an active, partly read result, which
// both tests need as their starting point. Each test starts the reading, lets events run through
// RunUntil until the state it wants is reached, and then compares the data set's count and
// position with what the grid's model holds. The bool parameter picks SQLite (false) or PostgreSQL
// (true).
constexpr int ManyRows = 50000;

class QueryGridFetchAll : public QueryFrameTestBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const bool postgres = GetParam();
        // Both inserts number the rows 1 to 50000 inclusive: the recursive query stops adding once
        // x has reached the limit, and generate_series includes its upper end.
        const std::string rows = std::to_string(ManyRows);
        if (!ConnectWithBigTable(
                postgres, postgres ? "insert into big(id, name) select x, 'row ' || x from "
                                     "generate_series(1, " +
                                         rows + ") x"
                                   : "insert into big(id, name) with recursive c(x) as (select 1 union "
                                     "all select x + 1 from c where x < " +
                                         rows + ") select x, 'row ' || x from c"))
            GTEST_SKIP() << NoPostgres;
        frame->resize(800, 600);
        frame->show();
        frame->Editor()->Lines().SetText("select id, name from big order by id");
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
        ASSERT_TRUE(frame->FrameResult().Active());
        // Rows must still be unread here, otherwise Last and Ctrl+End would have nothing to fetch.
        ASSERT_LT(frame->FrameResult().RecordCount(), ManyRows);
    }
    // Gives up silently after 60 seconds, so a caller has to check the awaited state itself
    // afterwards.
    static void RunUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    TDataSetModel& Model() const { return *frame->DBGrid()->DataModel(); }
};

TEST_P(QueryGridFetchAll, LastReadsTheRestWhileTheWindowAnswersAndEndsOnTheLastRow) {
    int ticks = 0;
    QTimer tick;
    // A zero interval fires whenever the event loop gets round to it, so the count stays near zero
    // if the reading blocks the window's thread.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    frame->DBNavigator()->Button(TNavigateBtn::nbLast)->click();
    EXPECT_TRUE(frame->FetchingAll()) << "the click returns before the rows are read";
    RunUntil([&] { return !frame->FetchingAll(); });
    EXPECT_GT(ticks, 3);
    ASSERT_EQ(frame->FrameResult().RecordCount(), ManyRows);
    EXPECT_EQ(Model().rowCount(), ManyRows);
    // RecNo and model rows count from 0: the last of 50000 rows is 49999, and with the order by id
    // it holds id 50000 and the name "row 50000".
    EXPECT_EQ(frame->FrameResult().RecNo(), ManyRows - 1);
    EXPECT_EQ(frame->DBGrid()->currentIndex().row(), ManyRows - 1);
    EXPECT_EQ(Model().data(Model().index(ManyRows - 1, 1)).toString(), "row " + QString::number(ManyRows));
    // The status follows the rows the grid holds.
    EXPECT_TRUE(frame->StatusText().contains(QString::number(ManyRows))) << frame->StatusText().toStdString();
}

TEST_P(QueryGridFetchAll, EscInTheGridStopsTheReadingWithTheRowsSoFarShown) {
    frame->DBGrid()->setFocus();
    frame->DBGrid()->setCurrentIndex(Model().index(0, 0));
    QTest::keyClick(frame->DBGrid(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(frame->FetchingAll());
    RunUntil([&] { return frame->FrameResult().RecordCount() > 1000; });
    // Esc has to arrive while rows are still coming, or the test would prove nothing about
    // stopping.
    ASSERT_TRUE(frame->FetchingAll());
    QTest::keyClick(frame->DBGrid(), Qt::Key_Escape);
    EXPECT_FALSE(frame->FetchingAll());
    const int held = frame->FrameResult().RecordCount();
    EXPECT_LT(held, ManyRows);
    // Gives a batch that was already under way when Esc came the chance to be delivered; the count
    // must not grow from it.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(frame->FrameResult().RecordCount(), held);
    EXPECT_EQ(Model().rowCount(), held);
    EXPECT_EQ(frame->FrameResult().RecNo(), 0) << "a stopped reading does not move to the last row";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QueryGridFetchAll, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Postgres, QueryGridFetchAll, ::testing::Values(true));

} // namespace
