// The Data page's file commands on a main window over SQLite: "Export to file"
// reads the shown table anew on the export connection (its own thread) in the
// page's order, pending edits not included; the proposed name, the quoted
// table name of the script, a source or a connection that fails, a stop, a
// window closed during an export; "Load from file" with a missing file and a
// text file loaded as pending rows that apply.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/TableData.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "export/SaveThread.h"
#include "support/ExportAnswers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class DataFileCommandsTest : public TMainWindowFixture {
protected:
    void OpenTable(const QString& name) {
        Select(Node(name));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
    }
    void AnswerExport(const QString& fileName, bool dos = false) { ::AnswerExport(*ui, fileName, dos); }
    bool WaitForExport(int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (window->DataExportWorker() && timer.elapsed() < timeoutMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QApplication::processEvents();
        return window->DataExportWorker() == nullptr;
    }
    void Update() { window->Commands()->UpdateAll(); }
    // Waits (without running the event loop) until the running export has written rows.
    void WaitForRows() {
        QElapsedTimer timer;
        timer.start();
        while (window->DataExportWorker() && window->DataExportWorker()->RowsWritten() == 0 &&
               timer.elapsed() < 60000)
            QThread::msleep(1);
    }
};

TEST_F(DataFileCommandsTest, ExportReadsTheTableAnewOnItsOwnConnection) {
    ConnectSample();
    OpenWindow();
    OpenTable("orders");
    // A pending edit stays on the page and out of the file.
    auto* model = window->PageData()->GridData()->DataModel();
    ASSERT_TRUE(model->setData(model->index(0, model->FieldColumn("name")), "pending"));
    ASSERT_EQ(dm->clData.ChangeCount(), 1);

    const QString path = dir.filePath("orders.csv");
    AnswerExport(path);
    window->acSaveResult()->Execute();
    ASSERT_NE(window->DataExportWorker(), nullptr);
    EXPECT_NE(dm->SSess.Thread(), QThread::currentThread())
        << "the export connection has a thread of its own";
    EXPECT_NE(dm->SSess.Thread(), dm->MainSession.Thread());
    Update();
    EXPECT_FALSE(window->acSaveResult()->Enabled());
    EXPECT_TRUE(window->acStopSaveRes()->Visible());
    EXPECT_TRUE(window->acStopSaveRes()->Enabled());
    EXPECT_TRUE(Panel(2).startsWith("Exporting to file...")) << Panel(2).toStdString();
    ASSERT_TRUE(WaitForExport());

    EXPECT_EQ(ui->Calls(TUiCallKind::SaveFileName).at(0).dir, "orders");
    EXPECT_EQ(ReadFile(path), "id,name,price,note\r\n"
                              "1,bolt,2.50,short\r\n"
                              "2,anchor,7.25,\"first line\nsecond line\"\r\n"
                              "3,cable,1.10,\r\n");
    EXPECT_FALSE(dm->SSess.Connected());
    EXPECT_FALSE(dm->SQuery.Active());
    EXPECT_EQ(dm->clData.ChangeCount(), 1);
    Update();
    EXPECT_TRUE(window->acSaveResult()->Enabled());
    EXPECT_TRUE(window->acStopSaveRes()->Visible());
    EXPECT_FALSE(window->acStopSaveRes()->Enabled());
    EXPECT_EQ(Panel(2), "3 rows written to " + path);
    window->acCancelUpdates()->Execute();
}

TEST_F(DataFileCommandsTest, ScriptNamesTheTableAsItMustBeWrittenAndRunsBack) {
    Connect("Demo",
            MakeSqlite("names.db", {"create table \"SCOTT.EMP\"(id integer primary key, ename varchar(10))",
                                    "insert into \"SCOTT.EMP\" values (7369, 'SMITH'), (7499, 'O''BRIEN')",
                                    "create table \"Order Notes\"(id integer primary key, \"Written At\" "
                                    "datetime, note text)",
                                    "insert into \"Order Notes\" values (1, '2022-01-05 09:12:00', null)"}));
    OpenWindow();
    OpenTable("SCOTT.EMP");
    AnswerExport(dir.filePath("SCOTT_EMP.sql"));
    window->acSaveResult()->Execute();
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(ui->Calls(TUiCallKind::SaveFileName).at(0).dir, "SCOTT_EMP");
    EXPECT_EQ(ReadFile(dir.filePath("SCOTT_EMP.sql")),
              "INSERT INTO \"SCOTT.EMP\" (id, ename) VALUES(7369, 'SMITH');\r\n"
              "INSERT INTO \"SCOTT.EMP\" (id, ename) VALUES(7499, 'O''BRIEN');\r\n");

    OpenTable("Order Notes");
    AnswerExport(dir.filePath("notes.sql"));
    window->acSaveResult()->Execute();
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(
        ReadFile(dir.filePath("notes.sql")),
        "INSERT INTO \"Order Notes\" (id, \"Written At\", note) VALUES(1, '2022-01-05 09:12:00', NULL);\r\n");
}

TEST_F(DataFileCommandsTest, ASourceThatFailsToOpenLeavesNoFile) {
    ConnectSample();
    OpenWindow();
    OpenTable("customers");
    Exec(dm->MainSession, "drop table customers"); // the page still shows its rows
    const QString path = dir.filePath("customers.txt");
    AnswerExport(path);
    ui->PushButton(TMsgButton::OK);
    window->acSaveResult()->Execute();
    ASSERT_TRUE(WaitForExport());
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\r")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("no such table")) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(window->acStopSaveRes()->Enabled());
    EXPECT_FALSE(dm->SSess.Connected());
}

TEST_F(DataFileCommandsTest, AnExportConnectionThatCannotOpenStartsNothing) {
    ConnectSample();
    OpenWindow();
    OpenTable("customers");
    ASSERT_TRUE(QFile::rename(dir.filePath("sample.db"), dir.filePath("moved.db")));
    AnswerExport(dir.filePath("customers.txt"));
    ui->PushButton(TMsgButton::OK);
    window->acSaveResult()->Execute();
    EXPECT_EQ(window->DataExportWorker(), nullptr);
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("Database file not found")) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("customers.txt")));
    EXPECT_FALSE(window->acStopSaveRes()->Enabled());
    EXPECT_EQ(Panel(2), "");
    Update();
    EXPECT_TRUE(window->acSaveResult()->Enabled());
}

TEST_F(DataFileCommandsTest, StopAndCloseEndTheExportWithAValidFile) {
    Connect("Demo",
            MakeSqlite("big.db", {"create table big(id integer primary key, name varchar(20))",
                                  "insert into big with recursive c(x) as (select 1 union all select x + 1 "
                                  "from c where x < 300000) select x, 'row ' || x from c"}));
    OpenWindow();
    OpenTable("big");
    const QString stopped = dir.filePath("stopped.txt");
    AnswerExport(stopped);
    window->acSaveResult()->Execute();
    window->acStopSaveRes()->Execute();
    ASSERT_TRUE(WaitForExport());
    const QByteArray content = ReadFile(stopped);
    EXPECT_TRUE(content.endsWith("\r\n"));
    EXPECT_LT(content.count('\n'), 300001);

    AnswerExport(dir.filePath("closed.txt"));
    window->acSaveResult()->Execute();
    ASSERT_NE(window->DataExportWorker(), nullptr);
    WaitForRows();
    EXPECT_TRUE(window->FormCloseQuery()) << "closing asks the export to stop";
    window.reset(); // waits for it
    EXPECT_TRUE(ReadFile(dir.filePath("closed.txt")).endsWith("\r\n"));
}

TEST_F(DataFileCommandsTest, LoadFromFileAddsPendingRowsThatApply) {
    ConnectSample();
    OpenWindow();
    OpenTable("customers");
    const QString path = dir.filePath("customers.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<ID                     ><CITY                        >END_HEAD\r\n"
                   "3                        Tallinn                       \r\n"
                   "4                        Vilnius                       \r\n");
    }
    ui->PushFileName(dir.filePath("missing.txt"));
    ui->PushDialogAccept();
    ui->PushButton(TMsgButton::OK);
    window->acLoadFromFile()->Execute();
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "File " + dir.filePath("missing.txt") + " not exists!");
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);

    ui->PushFileName(path);
    ui->PushDialogAccept();
    window->acLoadFromFile()->Execute();
    const std::vector<TUiCall> open = ui->Calls(TUiCallKind::OpenFileName);
    EXPECT_EQ(open.back().caption, "Load from file");
    EXPECT_EQ(ui->Calls(TUiCallKind::ExecDialog).back().caption, "Load data from text file");
    EXPECT_EQ(dm->clData.ChangeCount(), 2);
    window->acApplyUpdates()->Execute();
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    TQuery check(&dm->MainSession);
    check.SetParamCheck(false);
    check.SQL().SetText("select group_concat(city, ',') from (select city from customers order by id)");
    check.Open();
    EXPECT_EQ(check.Fields(0).AsString(), "Riga,Oslo,Tallinn,Vilnius");
}

// The rows go into the table whose node was chosen in the tree, even while
// the Data page shows another table or another page is in front.
TEST_F(DataFileCommandsTest, LoadFromFileGoesIntoTheChosenTable) {
    ConnectSample();
    Exec(dm->MainSession, "create table c2 as select * from customers where 0");
    OpenWindow();
    OpenTable("customers");
    const int before = dm->clData.RecordCount();
    const QString path = dir.filePath("c2.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<ID                     ><CITY                        >END_HEAD\r\n"
                   "3                        Tallinn                       \r\n");
    }
    for (const int page : {TfMain::DataPageIndex, TfMain::InfoPageIndex}) {
        SCOPED_TRACE(page);
        OpenTable("customers");
        ShowPage(page);
        Select(Node("c2")); // as a right click selects the node it is on
        ui->PushFileName(path);
        ui->PushDialogAccept();
        window->acLoadFromFile()->Execute();
        EXPECT_TRUE(window->DataPageActive());
        EXPECT_EQ(DataTableName(*dm), "c2");
        EXPECT_EQ(dm->clData.ChangeCount(), 1);
        window->acCancelUpdates()->Execute();
    }
    OpenTable("customers");
    EXPECT_EQ(dm->clData.RecordCount(), before);
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
}

// A load that fails shows its error and adds nothing; the page stays in
// browse mode with the rows it had.
TEST_F(DataFileCommandsTest, AFailingLoadShowsItsErrorAndAddsNothing) {
    ConnectSample();
    OpenWindow();
    OpenTable("customers");
    const int before = dm->clData.RecordCount();
    const QString path = dir.filePath("cust.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("id,city\r\n3,Tallinn\r\nabc,Vilnius\r\n");
    }
    ui->PushFileName(path);
    ui->PushDialogAccept();
    ui->PushButton(TMsgButton::OK);
    window->acLoadFromFile()->Execute();
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "cust.csv, line 3, id: 'abc' is not a valid number");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(dm->clData.RecordCount(), before);
    EXPECT_EQ(dm->clData.State(), TDataSetState::dsBrowse);
    Update();
    EXPECT_FALSE(window->acApplyUpdates()->Enabled());
}

// A Latin-1 file loaded with WIN is read in the ANSI code page, and a column
// the file lacks stays NULL: one information box says both.
TEST_F(DataFileCommandsTest, ALatinOneCsvIsReadInTheAnsiCodePageAndSaysSo) {
    ConnectSample();
    Exec(dm->MainSession,
         "create table people(id integer primary key, name varchar(30), contact varchar(30))");
    OpenWindow();
    OpenTable("people");
    const QString path = dir.filePath("people.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("id,name\r\n1,Caf\xE9 M\xFCller\r\n");
    }
    // A western locale: Windows-1252.
    const bool hadLocale = qEnvironmentVariableIsSet("LC_ALL");
    const QByteArray locale = qgetenv("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    ui->PushFileName(path);
    ui->PushDialogAccept();
    ui->PushButton(TMsgButton::OK);
    window->acLoadFromFile()->Execute();
    if (hadLocale)
        qputenv("LC_ALL", locale);
    else
        qunsetenv("LC_ALL");
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The file " + path +
                                 " is not UTF-8; it was read in the code page Windows-1252.\n"
                                 "The file " +
                                 path + " has no column contact: it stays NULL in the loaded rows.");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Information);
    EXPECT_EQ(Panel(2), "1 row loaded from " + path);
    window->acApplyUpdates()->Execute();
    TQuery check(&dm->MainSession);
    check.SetParamCheck(false);
    check.SQL().SetText("select name || '|' || hex(name) || '|' || quote(contact) from people");
    check.Open();
    EXPECT_EQ(check.Fields(0).AsString(), "Café Müller|436166C3A9204DC3BC6C6C6572|NULL");
}

} // namespace
