// Exporting a query tab's result on the tab's own connection thread, against
// SQLite and the test PostgreSQL server: the whole result reaches the file
// although the grid held only its first packet, the tool bar while an export
// runs and after it, the questions before it, a stop that leaves a valid
// partial file, and a tab closed or disconnected while its export runs.
#include "QueryFrameTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "export/SaveThread.h"
#include "platform/settings/SettingsKeys.h"
#include "query/editor/SqlEditor.h"
#include "support/ExportAnswers.h"

#include <QFile>
#include <QToolBar>
#include <QToolButton>

namespace {

// Exports results through the frame and compares the files on disk with what the query gave. The
// tests run a statement, queue the answers to the file and format questions, press the save button
// and handle events until the frame's export worker is gone. The answers must be queued before the
// click, since the click asks the questions. The 100-row table gives a result the grid has fetched
// only in part, and the Million statements keep an export busy long enough to be stopped or to
// lose its tab.
struct TDatabaseCase {
    const char* Name;
    bool Postgres;
    const char* FillBig; // fills big(id, name) with 100 rows
    const char* Million; // a statement giving 1,000,000 rows without a table
};

// Lets GoogleTest name the case in its messages instead of printing the struct's bytes.
void PrintTo(const TDatabaseCase& c, std::ostream* os) {
    *os << c.Name;
}

const TDatabaseCase SqliteCase{
    "Sqlite", false,
    "insert into big(id, name) with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) "
    "select x, 'row ' || x from c",
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000) select x, 'row ' || x "
    "as name from c"};
const TDatabaseCase PostgresCase{
    "PostgreSQL", true, "insert into big(id, name) select x, 'row ' || x from generate_series(1, 100) x",
    "select x, 'row ' || x as name from generate_series(1, 1000000) x"};

// A file that cannot be opened reads as empty. The checks on line counts, endings and contents
// then fail, so a missing file does not go unnoticed.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Splits at the line feed only, so each line of a CRLF file keeps its carriage return:
// "a\r\nb\r\n" gives "a\r" and "b\r".
QList<QByteArray> Lines(const QByteArray& content) {
    QList<QByteArray> lines = content.split('\n');
    // The piece after the last line feed is empty and is no line. Empty content also splits into
    // one empty piece and so ends as an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class QueryExportTest : public QueryFrameTestBase, public ::testing::TestWithParam<TDatabaseCase> {
protected:
    void SetUp() override {
        if (!ConnectWithBigTable(GetParam().Postgres, GetParam().FillBig))
            GTEST_SKIP() << NoPostgres;
        // The caption becomes the file name suggested in the start folder; the first test finds
        // both joined in the file question.
        frame->SetTabCaption([] { return QStringLiteral("Query1"); });
        frame->SetExportStartDir([this] { return dir.path(); });
    }

    void Run(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteQuery();
        ASSERT_TRUE(WaitForStatement());
    }

    // The leading :: is needed: inside the class the plain name would find this member and hide
    // the free function.
    void AnswerExport(const QString& fileName, bool dos = false) { ::AnswerExport(Ui(), fileName, dos); }

    // The worker's end reaches the frame through events on this thread, so the wait has to handle
    // them; the short sleep keeps the loop from spinning. Returns false if the worker is still
    // there after the timeout.
    bool WaitForExport(int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (frame->ExportWorker() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        return frame->ExportWorker() == nullptr;
    }

    // The tool bar shows a widget through its action.
    bool StopButtonShown() const {
        // The action's visibility is asked because a widget counts as invisible as long as its
        // window has not been shown, and these tests do not show the frame.
        for (QAction* action : frame->ToolBar1()->actions())
            if (frame->ToolBar1()->widgetForAction(action) == frame->btnStopSave())
                return action->isVisible();
        return false;
    }
    // Runs the event loop until the running export has written rows.
    void WaitForRows() {
        // Polls the worker's row count with sleeps of 1 ms and gives up after 60 s. It also ends
        // when there is no worker.
        QElapsedTimer timer;
        timer.start();
        while (frame->ExportWorker() && frame->ExportWorker()->RowsWritten() == 0 && timer.elapsed() < 60000)
            QThread::msleep(1);
    }
};

TEST_P(QueryExportTest, WritesTheWholeResultWhileTheGridKeepsItsRows) {
    Run("select id, name from big order by id");
    ASSERT_EQ(frame->FrameResult().FetchedCount(), 30);
    ASSERT_TRUE(frame->btnSaveRes()->isEnabled());
    // Always on the tool bar, so nothing beside it moves; enabled while an export runs.
    EXPECT_TRUE(StopButtonShown());
    EXPECT_FALSE(frame->btnStopSave()->isEnabled());

    const QString path = dir.filePath("out.txt");
    AnswerExport(path);
    frame->btnSaveResClick();
    ASSERT_NE(frame->ExportWorker(), nullptr);
    EXPECT_FALSE(frame->btnSaveRes()->isEnabled());
    EXPECT_FALSE(frame->btnExec()->isEnabled());
    EXPECT_TRUE(frame->btnStopSave()->isEnabled());
    EXPECT_TRUE(frame->StatusText().startsWith("Exporting to file...")) << frame->StatusText().toStdString();
    frame->ExecuteQuery(); // nothing starts while the export runs
    EXPECT_FALSE(frame->Executing());
    ASSERT_TRUE(WaitForExport());

    const std::vector<TUiCall> calls = Ui().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Export to file...");
    EXPECT_EQ(calls[0].dir, dir.filePath("Query1"));
    EXPECT_EQ(calls[1].kind, TUiCallKind::ExecDialog);
    EXPECT_EQ(calls[1].caption, "Export to file");

    const QList<QByteArray> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 101);
    EXPECT_TRUE(lines[0].startsWith("<id ") && lines[0].endsWith(">END_HEAD\r")) << lines[0].toStdString();
    for (int i = 1; i <= 100; ++i)
        EXPECT_TRUE(lines[i].startsWith(QByteArray::number(i) + ' ')) << lines[i].toStdString();

    // The grid keeps what it held, fetches nothing more, and the tool bar is back.
    EXPECT_EQ(frame->FrameResult().FetchedCount(), 30);
    EXPECT_TRUE(frame->FrameResult().AllFetched());
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    EXPECT_TRUE(StopButtonShown());
    EXPECT_FALSE(frame->btnStopSave()->isEnabled());
    EXPECT_EQ(frame->StatusText(), QString::number(lines.size() - 1) + " rows written to " + path);
    EXPECT_EQ(QString::fromStdString(settings->Read(SettingsKeys::ResDir)), dir.path());
    // The rest of the result went to the file: exporting again needs a new run.
    EXPECT_FALSE(frame->btnSaveRes()->isEnabled());
    Run("select id, name from big order by id");
    EXPECT_TRUE(frame->btnSaveRes()->isEnabled());
}

TEST_P(QueryExportTest, AResultTheGridHoldsWholeExportsAgainInEveryFormat) {
    Run("select id, name from big where id <= 3 order by id");
    ASSERT_TRUE(frame->FrameResult().AllFetched());
    const QString script = dir.filePath("three.sql");
    AnswerExport(script);
    frame->btnSaveResClick();
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(ReadFile(script), "INSERT INTO three (id, name) VALUES(1, 'row 1');\r\n"
                                "INSERT INTO three (id, name) VALUES(2, 'row 2');\r\n"
                                "INSERT INTO three (id, name) VALUES(3, 'row 3');\r\n");

    ASSERT_TRUE(frame->btnSaveRes()->isEnabled());
    const QString csv = dir.filePath("three.csv");
    AnswerExport(csv);
    frame->btnSaveResClick();
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(ReadFile(csv), "id,name\r\n1,row 1\r\n2,row 2\r\n3,row 3\r\n");

    // A dBase table is asked its code page instead of WIN or DOS.
    Ui().ClearCalls();
    AnswerExport(dir.filePath("three.dbf"));
    frame->btnSaveResClick();
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(Ui().Calls().size(), 2u);
    EXPECT_TRUE(QFile::exists(dir.filePath("three.dbf")));
}

// The statement's rows are read once, the grid's first packet and then the
// rest of the forward-only query: a value that code page 437 cannot store in
// row 50 turns the table into UTF-8 with the rows before it, and taking UTF-8
// puts that table, every row whole, in place without running the statement
// again.
TEST_P(QueryExportTest, ADbfTableTakenInUtf8HoldsEveryRowOfTheForwardOnlyResult) {
    SetDbfOemCodePage("437");
    struct TRestoreOem {
        ~TRestoreOem() { SetDbfOemCodePage(""); }
    } restoreOem;
    Run("select id, case when id = 50 then 'Ёж ' || id else 'row ' || id end as name from big order by id");
    ASSERT_EQ(frame->FrameResult().FetchedCount(), 30);
    const QString path = dir.filePath("hedgehog.dbf");
    QString asked;
    AnswerExport(path);
    AnswerDbfMisfit(Ui(), true, &asked);
    frame->btnSaveResClick();
    ASSERT_TRUE(WaitForExport());
    EXPECT_TRUE(
        asked.startsWith("1 value in name holds characters that code page 437 cannot store; the first: "
                         "row 50, name."))
        << asked.toStdString();
    EXPECT_EQ(frame->StatusText(), "100 rows written to " + path + " in UTF-8");
    TDbf dbf;
    dbf.SetTableName(path.toStdString());
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.TableCodePage(), "UTF-8");
    int row = 0;
    for (dbf.First(); !dbf.Eof(); dbf.Next()) {
        ++row;
        ASSERT_EQ(dbf.Fields(0).AsString(), std::to_string(row));
        ASSERT_EQ(dbf.Fields(1).AsString(), (row == 50 ? "Ёж " : "row ") + std::to_string(row));
    }
    EXPECT_EQ(row, 100);
}

TEST_P(QueryExportTest, EachQuestionCanCancelTheExport) {
    Run("select id, name from big order by id");
    const QString path = dir.filePath("kept.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's file");
    }
    Ui().PushFileCancel();
    frame->btnSaveResClick();
    Ui().PushFileName(path);
    Ui().PushButton(TMsgButton::No);
    frame->btnSaveResClick();
    Ui().PushFileName(path);
    Ui().PushButton(TMsgButton::Yes);
    Ui().PushDialogReject();
    frame->btnSaveResClick();
    EXPECT_EQ(frame->ExportWorker(), nullptr);
    EXPECT_EQ(ReadFile(path), "the user's file");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "File " + path + " already exists! Replace?");
    EXPECT_EQ(boxes[0].caption, "Confirm");
    EXPECT_EQ(Ui().PendingAnswers(), 0u);
    EXPECT_TRUE(frame->btnSaveRes()->isEnabled());
}

TEST_P(QueryExportTest, StopLeavesAValidFileOfTheRowsWritten) {
    Run(GetParam().Million);
    const QString path = dir.filePath("million.txt");
    AnswerExport(path);
    frame->btnSaveResClick();
    frame->btnStopSaveClick();
    ASSERT_TRUE(WaitForExport());
    EXPECT_TRUE(Ui().Calls(TUiCallKind::MessageBox).empty()) << "a stop reports nothing";
    const QByteArray content = ReadFile(path);
    ASSERT_TRUE(content.endsWith("\r\n"));
    const QList<QByteArray> lines = Lines(content);
    ASSERT_GE(lines.size(), 1);
    EXPECT_LT(lines.size(), 1000001);
    for (int i = 1; i < lines.size(); ++i)
        ASSERT_TRUE(lines[i].startsWith(QByteArray::number(i) + ' ')) << "line " << i;
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    EXPECT_FALSE(frame->btnStopSave()->isEnabled());
    EXPECT_TRUE(frame->StatusText().startsWith("Export stopped: ")) << frame->StatusText().toStdString();
    EXPECT_TRUE(frame->StatusText().endsWith(" written to " + path)) << frame->StatusText().toStdString();
}

TEST_P(QueryExportTest, DisconnectingOrClosingTheTabStopsItsExport) {
    Run(GetParam().Million);
    AnswerExport(dir.filePath("a.txt"));
    frame->btnSaveResClick();
    // Makes sure the export is in the middle of its work, with rows written, when the session is
    // taken away.
    WaitForRows();
    frame->DisconnectQuerySession();
    // No events are handled in between, so the disconnect itself must have waited for the worker.
    EXPECT_EQ(frame->ExportWorker(), nullptr);
    EXPECT_FALSE(frame->FrameConnection().Connected());
    EXPECT_FALSE(frame->btnSaveRes()->isEnabled());

    ASSERT_TRUE(frame->ConnectQuerySession());
    Run(GetParam().Million);
    AnswerExport(dir.filePath("b.txt"));
    frame->btnSaveResClick();
    WaitForRows();
    frame.reset(); // waits for the export before releasing the connection
    // The file is read after the frame is gone; its last row must still be complete.
    EXPECT_TRUE(ReadFile(dir.filePath("b.txt")).endsWith("\r\n"));
}

TEST_P(QueryExportTest, AFailedWriteIsReportedAndTheToolBarComesBack) {
    Run("select id, name from big order by id");
    const QString path = dir.filePath("gone/out.csv"); // a folder that is not there
    AnswerExport(path);
    Ui().PushButton(TMsgButton::OK);
    frame->btnSaveResClick();
    ASSERT_TRUE(WaitForExport());
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Exporting error:\n\r")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(path)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("No such file or directory")) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    EXPECT_FALSE(frame->btnStopSave()->isEnabled());
    EXPECT_EQ(frame->StatusText(), "Export failed: " + path + " was not changed");
}

// Tests are named after their database instead of a number. GoogleTest accepts only letters,
// digits and underscores there, so a case's Name must keep to them.
INSTANTIATE_TEST_SUITE_P(Databases, QueryExportTest, ::testing::Values(SqliteCase, PostgresCase),
                         [](const auto& info) { return std::string(info.param.Name); });

// Needs no database: zero shows no count, one is singular, and larger numbers get a comma between
// thousands.
TEST(ExportStatusText, CountsTheRowsWritten) {
    EXPECT_EQ(ExportStatusText(0), "Exporting to file...");
    EXPECT_EQ(ExportStatusText(1), "Exporting to file... 1 row");
    EXPECT_EQ(ExportStatusText(120000), "Exporting to file... 120,000 rows");
}

} // namespace
