// The Data page's file commands on a main window over SQLite: "Export to file"
// reads the shown table anew on the export connection (its own thread) in the
// page's order, pending edits not included; the proposed name, the quoted
// table name of the script, a source or a connection that fails, a stop, a
// window closed during an export; "Load from file" with a missing file and a
// text file loaded as pending rows that apply, and a large file read on the
// worker with its rows counted in the status bar, stopped by the status bar's
// Stop or by Esc with nothing added.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/TableData.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "export/SaveThread.h"
#include "support/DemoDatabase.h"
#include "support/ExportAnswers.h"
#include "support/PipeFeeder.h"
#include "support/Shell.h"
#include "support/TickGap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace {

// Opened without the text flag, so line ends arrive as the bytes in the file. A file that can't be
// opened gives the same empty result as an empty one, which is why tests for a missing file ask
// QFile::exists.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class DataFileCommandsTest : public TMainWindowFixture {
protected:
    // A failed ASSERT in here only leaves this helper; the calling test goes on with its next
    // line.
    void OpenTable(const QString& name) {
        Select(Node(name));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
    }
    // The leading :: is needed because this method hides the free function of the same name;
    // without it the call would look only at the class.
    void AnswerExport(const QString& fileName, bool dos = false) { ::AnswerExport(*ui, fileName, dos); }
    // Handles events while it waits, so that work queued for the window's thread can run, and once
    // more at the end for what is still queued. False means the time ran out with the worker still
    // there; true says only that the worker is gone, not that the export succeeded.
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
    // Called before a test reads an action's Enabled() state, so that the state reflects what has
    // happened since.
    void Update() { window->Commands()->UpdateAll(); }
    // Waits (without running the event loop) until the running export has written rows.
    void WaitForRows() {
        // Also ends when the worker is gone or a minute has passed, and reports neither, so the
        // caller can't take written rows for granted.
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

// The demo's customers, whose Cyrillic names, «» and € code page 437 (the OEM
// code page of an English locale) cannot store: the export asks, and nothing
// replaces the old table until the user takes UTF-8; Cancel leaves it byte
// for byte, with no temporary file beside it. Taken in UTF-8, the table says
// so in its .cpg, and GDAL, told nothing, reads every name whole.
TEST_F(DataFileCommandsTest, CustomersThatCodePage437CannotHoldAreAskedAboutBeforeAnythingIsReplaced) {
    SetDbfOemCodePage("437");
    // The process's OEM code page goes back to the locale's however the test ends.
    struct TRestoreOem {
        ~TRestoreOem() { SetDbfOemCodePage(""); }
    } restoreOem;
    const QString db = dir.filePath("demo.db");
    CreateDemoDatabase(db);
    Connect("Demo", "Provider=SQLite;Data Source=" + db.toStdString());
    OpenWindow();
    OpenTable("customers");
    QDir folder(dir.filePath("out"));
    ASSERT_TRUE(folder.mkpath("."));
    const QString path = folder.filePath("customers.dbf");
    const QByteArray old = "the user's old table";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        QFile cpg(folder.filePath("customers.cpg"));
        ASSERT_TRUE(cpg.open(QIODevice::WriteOnly));
        cpg.write("866\n");
    }
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    const QString question =
        QStringLiteral("13 values in name, contact, city, notes hold characters that code "
                       "page 437 cannot store; the first: row 3, name.");

    QString asked;
    ui->PushFileName(path);
    ui->PushButton(TMsgButton::Yes); // replace the old table
    ui->PushDialogAccept();          // the code page: DOS (OEM, code page 437), as chosen at first
    AnswerDbfMisfit(*ui, false, &asked);
    window->acSaveResult()->Execute();
    ASSERT_TRUE(WaitForExport());
    EXPECT_TRUE(asked.startsWith(question)) << asked.toStdString();
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before) << "no temporary file is left";
    EXPECT_EQ(Panel(2), "Export cancelled: " + path + " was not changed");
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).size() == 1u) << "only the replace question";

    ui->PushFileName(path);
    ui->PushButton(TMsgButton::Yes);
    ui->PushDialogAccept();
    AnswerDbfMisfit(*ui, true);
    window->acSaveResult()->Execute();
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(Panel(2), "12 rows written to " + path + " in UTF-8");
    EXPECT_EQ(ReadFile(folder.filePath("customers.cpg")), "UTF-8\n");
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden),
              (QStringList{"customers.cpg", "customers.dbf", "customers.dbt"}));
    if (RunCommand("command -v ogr2ogr >/dev/null").Code != 0)
        GTEST_SKIP() << "GDAL is not installed";
    const TRun gdal =
        RunCommand("ogr2ogr -f CSV /vsistdout/ " + ShellQuote(path.toStdString()) + " -select NAME");
    ASSERT_EQ(gdal.Code, 0) << gdal.Output;
    // The rows of the name column, after GDAL's header line.
    EXPECT_EQ(gdal.Output.substr(gdal.Output.find('\n') + 1), "Alfreds Futterkiste\n"
                                                              "Romero y Tomillo\n"
                                                              "ООО «Сибирские продукты»\n"
                                                              "Волга Трейд\n"
                                                              "Bon app'\n"
                                                              "North/South\n"
                                                              "Петербургский хлеб\n"
                                                              "QUICK-Stop\n"
                                                              "Save-a-lot Markets\n"
                                                              "Wolski Zajazd\n"
                                                              "Уральские самоцветы\n"
                                                              "Tokyo Traders\n");
}

TEST_F(DataFileCommandsTest, ScriptNamesTheTableAsItMustBeWrittenAndRunsBack) {
    // A dot inside a table name is the hard case: written without quotes, SCOTT.EMP would mean
    // table EMP in a database called SCOTT. The doubled quote in O''BRIEN stores a single one,
    // which the script has to double again.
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
    // The proposed file name has an underscore where the table name has its dot; the script keeps
    // the dot.
    EXPECT_EQ(ui->Calls(TUiCallKind::SaveFileName).at(0).dir, "SCOTT_EMP");
    EXPECT_EQ(ReadFile(dir.filePath("SCOTT_EMP.sql")),
              "INSERT INTO \"SCOTT.EMP\" (id, ename) VALUES(7369, 'SMITH');\r\n"
              "INSERT INTO \"SCOTT.EMP\" (id, ename) VALUES(7499, 'O''BRIEN');\r\n");

    OpenTable("Order Notes");
    AnswerExport(dir.filePath("notes.sql"));
    window->acSaveResult()->Execute();
    ASSERT_TRUE(WaitForExport());
    // Names are quoted one by one: the blank puts quotes around "Written At", while id and note
    // stay bare. The null becomes the word NULL without quotes.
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
    EXPECT_EQ(boxes[0].caption, "Error");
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
    // The recursive query numbers rows from 1 to 300000, enough for an export to be still running
    // when it is stopped or the window closes.
    Connect("Demo",
            MakeSqlite("big.db", {"create table big(id integer primary key, name varchar(20))",
                                  "insert into big with recursive c(x) as (select 1 union all select x + 1 "
                                  "from c where x < 300000) select x, 'row ' || x from c"}));
    OpenWindow();
    OpenTable("big");
    const QString stopped = dir.filePath("stopped.txt");
    AnswerExport(stopped);
    window->acSaveResult()->Execute();
    // Follows the start directly, with no events handled in between, so the stop comes as early as
    // the window allows.
    window->acStopSaveRes()->Execute();
    ASSERT_TRUE(WaitForExport());
    const QByteArray content = ReadFile(stopped);
    EXPECT_TRUE(content.endsWith("\r\n"));
    // The limit is the 300,000 rows plus one further line, so a file holding every row below a
    // heading line would fail.
    EXPECT_LT(content.count('\n'), 300001);

    AnswerExport(dir.filePath("closed.txt"));
    window->acSaveResult()->Execute();
    ASSERT_NE(window->DataExportWorker(), nullptr);
    // Makes the close meet an export that is already writing; otherwise it could come before the
    // first row.
    WaitForRows();
    EXPECT_TRUE(window->FormCloseQuery()) << "closing asks the export to stop";
    window.reset(); // waits for it
    // Read only after the window is destroyed, when nothing writes to the file any longer. The
    // line end shows that the last row was not cut in half.
    EXPECT_TRUE(ReadFile(dir.filePath("closed.txt")).endsWith("\r\n"));
}

// A window closed while a dBase export runs whose text does not fit its code
// page asks nothing on its way out, and the old table stays as it was, with
// no temporary file beside it.
TEST_F(DataFileCommandsTest, ClosingDuringADbfExportThatDoesNotFitAsksNothingAndKeepsTheOldTable) {
    SetDbfOemCodePage("437");
    struct TRestoreOem {
        ~TRestoreOem() { SetDbfOemCodePage(""); }
    } restoreOem;
    Connect("Demo",
            MakeSqlite("big.db", {"create table big(id integer primary key, name varchar(20))",
                                  "insert into big with recursive c(x) as (select 1 union all select x + 1 "
                                  "from c where x < 300000) select x, 'Ёж ' || x from c"}));
    OpenWindow();
    OpenTable("big");
    QDir folder(dir.filePath("out"));
    ASSERT_TRUE(folder.mkpath("."));
    const QString path = folder.filePath("big.dbf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    ui->PushFileName(path);
    ui->PushButton(TMsgButton::Yes); // replace the old table
    ui->PushDialogAccept();          // in the code page chosen at first (437)
    window->acSaveResult()->Execute();
    ASSERT_NE(window->DataExportWorker(), nullptr);
    WaitForRows();
    EXPECT_TRUE(window->FormCloseQuery());
    window.reset(); // waits for the export, which is asked nothing
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"big.dbf"});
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
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);

    ui->PushFileName(path);
    ui->PushDialogAccept();
    window->acLoadFromFile()->Execute();
    const std::vector<TUiCall> open = ui->Calls(TUiCallKind::OpenFileName);
    EXPECT_EQ(open.back().caption, "Load from file");
    EXPECT_EQ(ui->Calls(TUiCallKind::ExecDialog).back().caption, "Load from file");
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

// The file is read on the worker while the window answers: the third panel
// counts the rows read, and the status bar's Stop or Esc ends the load with
// nothing added. The file is a pipe whose rest comes only after the stop, so
// the stop always lands in the middle of the reading.
TEST_F(DataFileCommandsTest, ALoadCountsItsRowsAndStopOrEscAddsNothing) {
    ConnectSample();
    OpenWindow();
    OpenTable("customers");
    const int before = dm->clData.RecordCount();
    std::string head = "id,city\r\n";
    for (int i = 100; i < 200100; ++i)
        head += std::to_string(i) + ",City number " + std::to_string(i) + "\r\n"; // about 4 MB
    const QString path = dir.filePath("slow.csv");
    const QRegularExpression counting("^Loading slow\\.csv: [1-9][0-9,]* rows? read$");
    for (const bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "Stop");
        TPipeFeeder pipe(path.toStdString(), head, "200100,Last\r\n");
        ASSERT_TRUE(pipe.Made());
        ui->PushFileName(path);
        ui->PushDialogAccept();
        QString counted;
        bool pressed = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* stop = window->findChild<QToolButton*>("BusyStop");
            if (pressed || !counting.match(Panel(2)).hasMatch() || !stop || !stop->isVisible())
                return;
            counted = Panel(2);
            pressed = true;
            if (esc)
                QTest::keyClick(window.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(stop, Qt::LeftButton);
            pipe.Release();
        });
        watch.start();
        TTickGap ticks;
        window->acLoadFromFile()->Execute();
        watch.stop();
        EXPECT_TRUE(pressed) << "the count and Stop were shown while the file was read: "
                             << counted.toStdString();
        EXPECT_GT(ticks.Ticks(), 0) << "the window's event loop ran meanwhile";
        EXPECT_EQ(Panel(2), "Load stopped: nothing was added");
        EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
        EXPECT_EQ(dm->clData.ChangeCount(), 0);
        EXPECT_EQ(dm->clData.RecordCount(), before);
        EXPECT_EQ(dm->clData.State(), TDataSetState::dsBrowse);
        EXPECT_FALSE(window->findChild<QToolButton*>("BusyStop")->isVisible());
    }
}

} // namespace
