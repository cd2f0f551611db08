// Stopping a query tab's statement on an ODBC connection (Debian's SQLite ODBC
// driver over an SQLite file): Esc and the Stop button cancel the statement's
// handle, the run ends as cancelled without a box, and the next run works.
#include "QueryFrameTestSupport.h"
#include "data/access/ConnectionString.h"
#include "query/RunStatus.h"
#include "query/editor/SqlEditor.h"

#include <QTest>
#include <QToolButton>

namespace {

class QueryStopOdbcTest : public QueryFrameTestBase, public ::testing::Test {
protected:
    void SetUp() override {
        TConnectionString cs;
        cs.Set("Provider", "ODBC");
        cs.Set("Data Source", "Driver=SQLite3;Database=" + CreateSqliteFile(dir.path()).toStdString());
        Login(cs.ToString());
        MakeConnectedFrame();
    }
};

TEST_F(QueryStopOdbcTest, EscAndStopCancelTheRunningStatement) {
    const QString slow =
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) "
        "select count(*) from c";
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "Stop button");
        frame->Editor()->Lines().SetText(slow);
        frame->ExecuteQuery();
        ASSERT_TRUE(frame->Executing());
        QTest::qWait(300); // inside the database
        if (esc)
            QTest::keyClick(frame->Editor()->TextWidget(), Qt::Key_Escape);
        else
            frame->btnStop()->click();
        ASSERT_TRUE(WaitForStatement(20000)) << "the statement was not cancelled";
        EXPECT_EQ(frame->StatusText(), QString::fromLatin1(StatementCancelledText));
        EXPECT_TRUE(Ui().Calls().empty());
        EXPECT_EQ(frame->Editor()->Lines().Text().trimmed(), slow);
    }
    frame->Editor()->Lines().SetText("select 41 + 1 as n");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(frame->FrameResult().FieldByName("n").AsString(), "42");
}

} // namespace
