// Last and Ctrl+End on the Data page over many rows: the rows are read in
// batches while the window answers, the third panel counts them, Esc stops
// the reading with the rows read so far shown (and says it was stopped), and
// opening another table or connecting elsewhere meanwhile ends it cleanly.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <string>
#include <vector>

namespace {

constexpr int ManyRows = 120000;

class DataPageFetchAll : public TMainWindowFixture {
protected:
    void SetUp() override {
        Connect("Demo", MakeSqlite("many.db", ManyTables()));
        OpenWindow();
        Select(Node("many"));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
        ASSERT_EQ(dm->clData.RecordCount(), 30);
    }
    static std::vector<std::string> ManyTables() {
        return {
            "create table many(id integer primary key, label varchar(20))",
            "insert into many with recursive c(n) as (select 1 union all select n + 1 from c where n < " +
                std::to_string(ManyRows) + ") select n, 'row ' || n from c",
            "create table few(id integer primary key)",
            "insert into few values (1), (2)",
        };
    }
    TDataPage& Page() const { return *window->PageData(); }
    TDataSetModel& Model() const { return *Page().GridData()->DataModel(); }
    void ClickLast() {
        QToolButton* last = Page().DBNavigator()->Button(TNavigateBtn::nbLast);
        ASSERT_TRUE(last->isEnabled());
        last->click();
    }
    // Lets the event loop run until `done` holds (or half a minute passed).
    static void RunUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST_F(DataPageFetchAll, LastReadsEveryRowWhileTheWindowAnswers) {
    int ticks = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    QStringList counts; // what the third panel showed meanwhile

    ClickLast();
    EXPECT_TRUE(Page().FetchingAll()) << "the click returns before the rows are read";
    EXPECT_LT(dm->clData.RecordCount(), ManyRows);
    RunUntil([&] {
        if (!counts.contains(Panel(2)))
            counts << Panel(2);
        return !Page().FetchingAll();
    });
    ASSERT_FALSE(Page().FetchingAll());
    EXPECT_GT(ticks, 3) << "the event loop ran while the rows were read";
    ASSERT_EQ(dm->clData.RecordCount(), ManyRows);
    EXPECT_EQ(Model().rowCount(), ManyRows);
    EXPECT_EQ(dm->clData.RecNo(), ManyRows - 1);
    EXPECT_EQ(Page().GridData()->currentIndex().row(), ManyRows - 1);
    EXPECT_EQ(Panel(2), "120,000 rows");
    EXPECT_EQ(window->StatusPanel(1)->toolTip(), "120,000 rows");
    // Counting up, each with an ellipsis while the reading went on.
    bool counted = false;
    for (const QString& text : counts)
        counted = counted || (text.endsWith(QChar(0x2026)) && text.contains(" rows"));
    EXPECT_TRUE(counted) << counts.join(" | ").toStdString();
    // Next to the last record Last is off now.
    EXPECT_FALSE(Page().DBNavigator()->Button(TNavigateBtn::nbLast)->isEnabled());
}

TEST_F(DataPageFetchAll, EscStopsTheReadingAndTheRowsReadSoFarStayShown) {
    // Focus in the tree: the navigator's click leaves it there.
    window->TreeView()->setFocus();
    ClickLast();
    RunUntil([&] { return dm->clData.RecordCount() > 1000; });
    ASSERT_TRUE(Page().FetchingAll());
    QTest::keyClick(window->TreeView(), Qt::Key_Escape);
    ASSERT_FALSE(Page().FetchingAll());
    const int held = dm->clData.RecordCount();
    EXPECT_LT(held, ManyRows);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(dm->clData.RecordCount(), held);
    EXPECT_EQ(Model().rowCount(), held) << "the rows read so far are shown";
    EXPECT_EQ(Model().data(Model().index(held - 1, 0)).toString(), QString::number(held));
    EXPECT_EQ(Panel(2), TDataPage::RowCountText(held) + " (stopped)") << "not taken for every row";
    EXPECT_EQ(dm->clData.RecNo(), 0) << "a stopped reading does not move the cursor";
    // Esc is the reading's only while it runs: the tree's Esc handling is back.
    QTest::keyClick(window->TreeView(), Qt::Key_Escape);
    EXPECT_EQ(dm->clData.RecordCount(), held);
}

TEST_F(DataPageFetchAll, OpeningAnotherTableEndsTheReading) {
    ClickLast();
    RunUntil([&] { return dm->clData.RecordCount() > 1000; });
    ASSERT_TRUE(Page().FetchingAll());
    Select(Node("few"));
    EXPECT_FALSE(Page().FetchingAll());
    ASSERT_TRUE(dm->clData.Active());
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(dm->clData.RecordCount(), 2) << "no batch of the old table went into the new rows";
    EXPECT_EQ(Model().rowCount(), 2);
    EXPECT_TRUE(Panel(2).isEmpty()) << Panel(2).toStdString();
}

TEST(DataPageFetchEndText, SaysWhenTheReadingWasStopped) {
    const struct {
        long long Rows;
        bool Stopped;
        const char* Text;
    } cases[] = {
        {880030, true, "880,030 rows (stopped)"},
        {880030, false, "880,030 rows"},
        {1, true, "1 row (stopped)"},
        {0, false, "0 rows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDataPage::FetchEndText(c.Rows, c.Stopped), c.Text) << c.Rows << ' ' << c.Stopped;
}

// Connecting to another alias leaves the Data page without rows: nothing
// in the panels still counts or orders the old table's rows, and the
// navigator offers nothing to do, whether the reading had ended or not.
TEST_F(DataPageFetchAll, ConnectingElsewhereLeavesNoStaleStatus) {
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "after the reading" : "during the reading");
        if (!dm->clData.Active()) {
            Select(Node("many"));
            ASSERT_TRUE(dm->clData.Active());
        }
        Page().GridDataTitleClick("label");
        ASSERT_EQ(Panel(1), "ORDER BY label");
        ClickLast();
        RunUntil([&] { return finished ? !Page().FetchingAll() : dm->clData.RecordCount() > 1000; });
        ASSERT_EQ(Page().FetchingAll(), !finished);
        ASSERT_FALSE(Panel(2).isEmpty());

        AddAlias("Other", MakeSqlite(finished ? "other1.db" : "other2.db", ManyTables()));
        AnswerLogin("Other");
        window->acConnect()->Execute();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        EXPECT_FALSE(Page().FetchingAll());
        EXPECT_FALSE(dm->clData.Active());
        EXPECT_EQ(Panel(1).toStdString(), "");
        EXPECT_EQ(Panel(2).toStdString(), "");
        EXPECT_EQ(window->StatusPanel(1)->toolTip(), "");
        for (TNavigateBtn button : {TNavigateBtn::nbFirst, TNavigateBtn::nbLast, TNavigateBtn::nbInsert,
                                    TNavigateBtn::nbDelete, TNavigateBtn::nbEdit})
            EXPECT_FALSE(Page().DBNavigator()->Button(button)->isEnabled()) << static_cast<int>(button);
        // A table of the new connection opens with its own status.
        Select(Node("many"));
        ASSERT_TRUE(dm->clData.Active());
        EXPECT_EQ(Panel(2), "");
        EXPECT_TRUE(Page().DBNavigator()->Button(TNavigateBtn::nbInsert)->isEnabled());
    }
}

TEST_F(DataPageFetchAll, CtrlEndInTheGridReadsEveryRowToo) {
    TDBGrid* grid = Page().GridData();
    grid->setFocus();
    grid->setCurrentIndex(Model().index(0, 0));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(Page().FetchingAll());
    RunUntil([&] { return !Page().FetchingAll(); });
    EXPECT_EQ(dm->clData.RecordCount(), ManyRows);
    EXPECT_EQ(grid->currentIndex().row(), ManyRows - 1);
}

} // namespace
