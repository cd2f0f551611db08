// Running part of the text or all of it as a script, on SQLite and the test
// PostgreSQL server: the selection and the statement under the caret with the
// frame's parameters, a script whose last statement fills the grid, a script
// that stops at its failing statement with that statement's line, and Stop
// inside a script.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "query/ParamGrid.h"
#include "query/ScriptThread.h"
#include "query/editor/SqlEditor.h"

#include <QTest>
#include <QToolButton>

namespace {

// Runs the same script tests on each database, with the SQL that differs between them supplied by
// this struct. A test puts text into the editor, starts it as a script, a single statement or a
// whole query, and waits with the event loop running until the frame no longer executes. It then
// judges the run by the grid's cells, the status text and the message boxes the scripted Ui
// recorded. Side effects are read back with Scalar, which itself replaces the editor text and the
// grid's result, so checks on the script's own outcome come before it.
struct TScriptDatabase {
    const char* Name;
    bool Postgres;
    const char* SlowStatement; // runs for many seconds unless cancelled
    const char* BodyScript;    // creates a body with ';' inside (trigger, function) and uses it
    const char* BodyResult;    // what the script's last statement gives
};

// GoogleTest finds this overload by the argument's type and prints the name as the parameter
// instead of the struct's raw bytes.
void PrintTo(const TScriptDatabase& c, std::ostream* os) {
    *os << c.Name;
}

// The tests count on these three rows: id 2 is named 'row 2', and id <= 3 matches the whole table.
const char FillBig[] = "insert into big(id, name) values (1, 'row 1'), (2, 'row 2'), (3, 'row 3')";

class QueryScriptTest : public QueryFrameTestBase, public ::testing::TestWithParam<TScriptDatabase> {
protected:
    // The table big is dropped and filled again before each test, so changes one test makes to it
    // do not reach the next, even on a server that keeps its data.
    void SetUp() override {
        if (!ConnectWithBigTable(GetParam().Postgres, FillBig))
            GTEST_SKIP() << NoPostgres;
    }

    // A failed ASSERT leaves this helper but not the test that called it; the checks after the
    // call still run.
    void Wait() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
    }
    void RunScript(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteScript();
        Wait();
    }
    // The value of `select` run as the whole text (F9).
    QString Scalar(const QString& select) {
        // EXPECT is used for the wait because ASSERT needs a function returning void, and this one
        // has a value to return.
        frame->Editor()->Lines().SetText(select);
        frame->ExecuteQuery();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
        return Cell(0, 0);
    }
    // Reads through the grid's model, so it compares the text the user would see and not the raw
    // field value.
    QString Cell(int row, int column) const {
        return frame->DBGrid()->model()->index(row, column).data().toString();
    }
    QString Title(int column) const {
        return frame->DBGrid()->model()->headerData(column, Qt::Horizontal).toString();
    }
};

TEST_P(QueryScriptTest, ScriptRunsEveryStatementAndTheLastFillsTheGrid) {
    RunScript("select 1 as a; select 2 as b");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    // Column b shows that the grid holds the second select's result and not the first's; lower
    // case makes the check independent of how the title is spelled.
    EXPECT_EQ(Title(0).toLower(), "b");
    EXPECT_EQ(Cell(0, 0), "2");
    EXPECT_TRUE(frame->StatusText().startsWith("2 statements · ")) << frame->StatusText().toStdString();
    EXPECT_TRUE(frame->StatusText().endsWith(" · 1 row")) << frame->StatusText().toStdString();

    // Statements that change rows, a comment and an empty statement between
    // them; the last one's count is shown.
    RunScript("insert into big(id, name) values (10, 'ten');\r\n-- next\r\n;\r\n"
              "update big set name = 'changed' where id <= 2;");
    // The piece holding just a comment and a separator does not count, so two statements are
    // reported. The update touches ids 1 and 2, hence 2 rows affected, and the check below finds
    // those two plus id 10, which makes 3.
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_FALSE(frame->FrameResult().Active());
    EXPECT_TRUE(frame->StatusText().startsWith("2 statements · ")) << frame->StatusText().toStdString();
    EXPECT_TRUE(frame->StatusText().endsWith(" · 2 rows affected")) << frame->StatusText().toStdString();
    EXPECT_EQ(Scalar("select count(*) from big where name = 'changed' or id = 10"), "3");
}

TEST_P(QueryScriptTest, ParametersApplyToEachStatementOfTheScript) {
    // One parameter row serves both statements, although the second writes :ID in capitals. With
    // the value 2 the update turns 'row 2' into 'new row 2', and the select finds that one row
    // because no id is above 99.
    frame->ParamGrid()->AddParameterRow("id", "Integer", "2");
    RunScript("update big set name = 'new ' || name where id = :id;\r\n"
              "select name from big where id = :ID or id > 99");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(Cell(0, 0), "new row 2");
    EXPECT_EQ(frame->DBGrid()->model()->rowCount(), 1);
}

// The ';' inside a trigger's BEGIN ... END or a dollar-quoted function body
// reaches the database as part of its statement.
TEST_P(QueryScriptTest, BodiesWithSeparatorsRunWhole) {
    // Splitting at an inner ';' would send the database a broken fragment and bring up an error
    // box, so the empty call list matters as much as the value.
    RunScript(GetParam().BodyScript);
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(Cell(0, 0), GetParam().BodyResult);
}

TEST_P(QueryScriptTest, FailingThirdStatementStopsTheScriptWithItsLine) {
    // A test server may still hold this table from an earlier run, and the script's create would
    // then fail on its first statement instead of its third.
    ExecStatements(dm->MainSession.ConnectionString(), dm->UserName.toStdString(),
                   dm->UserPassword.toStdString(), {"drop table if exists script_s"});
    Ui().PushButton(TMsgButton::OK);
    RunScript("create table script_s(x integer);\r\n"
              "insert into script_s values (1);\r\n"
              "-- the third statement starts on line 4\r\n"
              "insert into missing_table\r\n  values (2);\r\n"
              "insert into script_s values (3);");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\rline 4: ")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("missing_table", Qt::CaseInsensitive)) << boxes[0].text.toStdString();
    EXPECT_TRUE(frame->StatusText().startsWith("2 statements of 4 ran · "))
        << frame->StatusText().toStdString();
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    // Had the fourth statement run, the count would be 2 and the maximum 3.
    EXPECT_EQ(Scalar("select count(*) from script_s"), "1") << "the first two ran, the fourth did not";
    EXPECT_EQ(Scalar("select max(x) from script_s"), "1");
}

TEST_P(QueryScriptTest, ScriptOfTheSelectionCountsLinesFromTheEditor) {
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText("select 1;\r\nselect 2;\r\nselect * from nowhere_table;\r\nselect 4");
    // Offsets are taken from the text the editor gives back, so they fit the line breaks it holds.
    const QString text = frame->Editor()->Lines().Text();
    frame->Editor()->SetSelectionStart(static_cast<int>(text.indexOf("select 2")));
    frame->Editor()->SetSelectionEnd(static_cast<int>(text.indexOf("select 4")));
    frame->ExecuteScript();
    Wait();
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\rline 3: ")) << boxes[0].text.toStdString();
    EXPECT_TRUE(frame->StatusText().startsWith("1 statement of 2 ran · "))
        << frame->StatusText().toStdString();
}

// Execute statement: the selection, or the statement the caret stands in;
// the parameters of the grid apply to it as to the whole text.
TEST_P(QueryScriptTest, StatementUnderTheCaretOrTheSelectionWithParameters) {
    // Both parameters are set for every case, though the first statement uses only :id and the
    // last uses neither; a parameter the statement does not name must not hinder it.
    frame->ParamGrid()->AddParameterRow("id", "Integer", "2");
    frame->ParamGrid()->AddParameterRow("label", "String", "chosen");
    const QString text = "select name from big where id = :id;\r\n"
                         "\r\n"
                         "select :label as l,\r\n"
                         "  'x;y' as q from big where id <= 3;\r\n"
                         "select 'last' as z";
    struct TCase {
        const char* Name;
        int CaretLine; // from 1; 0: the selection from SelectFrom up to SelectTo
        int CaretColumn;
        const char* SelectFrom;
        const char* SelectTo;
        const char* Expected;
        int Rows;
    };
    const TCase cases[] = {
        {"caret in the first", 1, 8, nullptr, nullptr, "row 2", 1},
        {"caret after the first's separator", 1, 38, nullptr, nullptr, "row 2", 1},
        {"caret on the blank line goes to the next", 2, 1, nullptr, nullptr, "chosen", 3},
        {"caret in the second's quote", 4, 5, nullptr, nullptr, "chosen", 3},
        {"caret in the last", 5, 3, nullptr, nullptr, "last", 1},
        {"selection of part of a statement", 0, 0, "select :label", " from big", "chosen", 1},
        {"selection of the first without its separator", 0, 0, "select name", ";", "row 2", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        frame->Editor()->Lines().SetText(text);
        if (c.CaretLine > 0) {
            frame->Editor()->SetCaretXY(c.CaretColumn, c.CaretLine);
        } else {
            const QString all = frame->Editor()->Lines().Text();
            // The end is searched from the start position onward because " from big" also occurs
            // in the first statement.
            const qsizetype from = all.indexOf(c.SelectFrom);
            frame->Editor()->SetSelectionStart(static_cast<int>(from));
            frame->Editor()->SetSelectionEnd(static_cast<int>(all.indexOf(c.SelectTo, from)));
        }
        frame->ExecuteStatement();
        Wait();
        EXPECT_TRUE(Ui().Calls().empty());
        ASSERT_TRUE(frame->FrameResult().Active());
        EXPECT_EQ(Cell(0, 0), c.Expected);
        // The row count below is that of the whole result, so rows not yet fetched are read first.
        frame->FrameResult().FetchAll();
        EXPECT_EQ(frame->DBGrid()->model()->rowCount(), c.Rows);
        EXPECT_FALSE(frame->StatusText().contains("statement")) << "one statement, not a script";
    }
}

TEST_P(QueryScriptTest, StopInsideTheScriptEndsItThere) {
    struct TCase {
        const char* Name;
        bool AfterFirst; // stop once the first statement ran, else at once
    };
    const TCase cases[] = {{"at once", false}, {"inside the second statement", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both rounds insert id 100. A row left by the first round would break the primary key in
        // the second and end the script before its slow statement.
        ExecStatements(dm->MainSession.ConnectionString(), dm->UserName.toStdString(),
                       dm->UserPassword.toStdString(), {"delete from big where id >= 100"});
        frame->Editor()->Lines().SetText(
            QStringLiteral("insert into big(id, name) values (100, 'first');\r\n%1;\r\n"
                           "insert into big(id, name) values (101, 'third');")
                .arg(GetParam().SlowStatement));
        frame->ExecuteScript();
        ASSERT_TRUE(frame->Executing());
        if (c.AfterFirst) {
            // Ran() is polled while the script is running. Once it reaches 1, row 100 is in and
            // the slow statement is next or already running, so the stop comes before the third
            // statement can start.
            auto* script = dynamic_cast<TScriptThread*>(frame->StatementWorker());
            ASSERT_NE(script, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return script->Ran() >= 1; }, 20000));
        }
        frame->btnStop()->click();
        // The 20 second limit is shorter than pg_sleep(30), so on PostgreSQL a statement that
        // merely ran to its end would not pass as stopped.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 20000));
        EXPECT_EQ(frame->StatusText(), "Statement cancelled.");
        EXPECT_TRUE(Ui().Calls().empty()) << "a stop is the user's choice, not an error";
        EXPECT_EQ(Scalar("select count(*) from big where id = 101"), "0") << "the third did not run";
        // With a stop at once, the first insert may or may not have got through, so row 100 is
        // checked just in the round that waited for it.
        if (c.AfterFirst) {
            EXPECT_EQ(Scalar("select count(*) from big where id = 100"), "1") << "the first stays done";
        }
    }
}

// The slow query counts up to 4000000000 and needs no table. In the body script, inserting 4 makes
// the trigger log 4 and 4 * 10 = 40, so the sum is 44. The case expression has an end of its own,
// which must not be taken for the end of the trigger.
INSTANTIATE_TEST_SUITE_P(
    Sqlite, QueryScriptTest,
    ::testing::Values(TScriptDatabase{
        "Sqlite", false,
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) "
        "select count(*) from c",
        "drop table if exists body_t;\r\ndrop table if exists body_log;\r\n"
        "create table body_t(x integer);\r\ncreate table body_log(y integer);\r\n"
        "create trigger body_trg after insert on body_t\r\nbegin\r\n"
        "  insert into body_log values (new.x);\r\n"
        "  insert into body_log values (case when new.x > 0 then new.x * 10 else 0 end);\r\n"
        "end;\r\ninsert into body_t values (4);\r\nselect sum(y) from body_log",
        "44"}));
// The function body has a ';' inside a comment as well as between its statements. For 4 it
// computes 4 * 10 = 40 and returns 40 + 4 = 44.
INSTANTIATE_TEST_SUITE_P(
    PostgreSQL, QueryScriptTest,
    ::testing::Values(TScriptDatabase{
        "PostgreSQL", true, "select pg_sleep(30)",
        "drop function if exists body_f(integer);\r\n"
        "create function body_f(a integer) returns integer as $body$\r\n"
        "begin\r\n  a := a * 10; -- a comment; with a separator\r\n  return a + 4;\r\nend;\r\n"
        "$body$ language plpgsql;\r\nselect body_f(4)",
        "44"}));

} // namespace
