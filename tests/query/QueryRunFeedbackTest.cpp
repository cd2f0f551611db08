// What a running statement tells the user: its time in the status, counted
// each second; Stop disabled while the run's error box is open; SQLite's
// refusal of several statements names Ctrl+F9 and Ctrl+Enter.
#include "QueryFrameTestSupport.h"
#include "query/RunStatus.h"
#include "query/editor/SqlEditor.h"

#include <QTest>
#include <QToolButton>

namespace {

// Starts statements on a SQLite table through the frame and reads what the user would see while
// they run and after they end. ExecuteQuery returns with the statement still running, so a test
// can read the status at once and WaitForStatement comes before the final checks. The button that
// answers an error box is queued before the run that opens the box.
class QueryRunFeedbackTest : public QueryFrameTestBase, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ConnectWithBigTable(TServer::Sqlite, "insert into big(id, name) values (1, 'one')"));
    }
};

TEST_F(QueryRunFeedbackTest, TheRunningTimeIsCountedEachSecond) {
    // Counting up to 4000000000 takes far longer than the 5 s wait below, so the statement is
    // still running when its first second is shown and when it is cancelled.
    frame->Editor()->Lines().SetText(
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < "
        "4000000000) select count(*) from c");
    frame->ExecuteQuery();
    EXPECT_EQ(frame->StatusText(), "Opening query...");
    // Kept in a variable and checked only after the cancel, so a missing tick still ends the long
    // statement first.
    const bool ticked =
        QTest::qWaitFor([&] { return frame->StatusText().startsWith("Opening query... 1 s"); }, 5000);
    frame->CancelQuery();
    ASSERT_TRUE(WaitForStatement(20000));
    EXPECT_TRUE(ticked) << frame->StatusText().toStdString();
    EXPECT_EQ(frame->StatusText(), QString::fromLatin1(StatementCancelledText));
}

TEST_F(QueryRunFeedbackTest, StopIsDisabledWhileTheErrorBoxIsOpen) {
    std::vector<bool> stopEnabled;
    // Runs while the box is open; one entry per box, so the size checked below also proves that
    // just one was shown.
    Ui().OnMessageBox = [&](const TUiCall&) { stopEnabled.push_back(frame->btnStop()->isEnabled()); };
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText("select * from no_such_table");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    ASSERT_EQ(stopEnabled.size(), 1u);
    EXPECT_FALSE(stopEnabled[0]);
}

TEST_F(QueryRunFeedbackTest, SeveralStatementsInOneRunNameTheOtherWays) {
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText("select 1;\nselect 2;\nselect 3;");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Unable to execute multiple statements at a time"))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith(
        "Use Ctrl+F9 to run them as a script, or Ctrl+Enter for the statement under the caret."))
        << boxes[0].text.toStdString();
}

} // namespace
