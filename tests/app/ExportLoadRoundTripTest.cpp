// Every demo table (all but the million measurements) exported from the Data
// page to fixed-width text, CSV and a dBase table, loaded back through "Load
// from file" into an empty copy of itself, applied, and compared with the
// original by the sqlite3 shell. Fixed-width text cuts long texts and trims
// values by design: for it the memo and binary columns are left out of the
// comparison and texts are compared trimmed. A dBase character column pads
// its values with blanks, so a CHAR value's own trailing blanks do not come
// back ('ALFKI '); and it holds an 8-bit code page: the test gives the engine
// UTF-8 so that the demo's mixed Cyrillic and accented Latin texts all fit.
#include "MainWindowFixture.h"
#include "dbf_units/DbfCodePage.h"
#include "export/ExportFormatDialog.h"
#include "support/DemoDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace {

std::string Sqlite3(const QString& db, const std::string& sql) {
    QProcess shell;
    shell.start("sqlite3", {db, QString::fromStdString(sql)});
    shell.waitForFinished(60000);
    return shell.readAllStandardOutput().trimmed().toStdString() + shell.readAllStandardError().toStdString();
}

std::string Quoted(const std::string& name) {
    std::string text = "\"";
    for (char c : name)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

class ExportLoadRoundTripTest : public TMainWindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    QString db;

    void SetUp() override {
        SetDbfOemCodePage("UTF-8");
        db = dir.filePath("demo.db");
        CreateDemoDatabase(db);
        for (const std::string& table : DemoTables) {
            // The copy is made from the table's own statement, so its columns
            // have the same declared types and keys.
            std::string create =
                Sqlite3(db, "select sql from sqlite_master where type = 'table' and name = '" + table + "'");
            const std::size_t open = create.find('(');
            ASSERT_NE(open, std::string::npos) << create;
            create = "CREATE TABLE " + Quoted(table + "_copy") + " " + create.substr(open);
            ASSERT_EQ(Sqlite3(db, create), "");
        }
        Connect("Demo", "Provider=SQLite;Data Source=" + db.toStdString());
        OpenWindow();
    }
    void TearDown() override {
        TMainWindowFixture::TearDown();
        SetDbfOemCodePage("");
    }

    void Open(const std::string& table) {
        Select(Node(QString::fromStdString(table)));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active()) << table;
    }
    void AnswerFileAndFormat(const QString& fileName, bool askFormat) {
        ui->PushFileName(fileName);
        if (askFormat)
            ui->PushDialogAccept();
    }
    bool WaitForExport() {
        QElapsedTimer timer;
        timer.start();
        while (window->DataExportWorker() && timer.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QApplication::processEvents();
        return window->DataExportWorker() == nullptr;
    }

    // The columns compared: all, or for fixed-width text the plain ones,
    // trimmed; for dBase CHAR columns without their trailing blanks.
    std::string ComparedColumns(const std::string& table, bool text, bool dbf) {
        const std::string info = Sqlite3(db, "select group_concat(name || '|' || upper(type), char(10)) from "
                                             "pragma_table_info('" +
                                                 table + "')");
        std::string columns;
        for (const QString& line : QString::fromStdString(info).split('\n')) {
            const QStringList parts = line.split('|');
            const std::string name = parts.value(0).toStdString();
            const QString type = parts.value(1);
            if (text && (type == "TEXT" || type == "BLOB"))
                continue;
            std::string column = Quoted(name);
            if (text)
                column = "trim(" + column + ")";
            else if (dbf && type.startsWith("CHAR"))
                column = "rtrim(" + column + ")";
            columns += (columns.empty() ? "" : ", ") + column;
        }
        return columns;
    }
};

TEST_P(ExportLoadRoundTripTest, EveryDemoTableComesBackWhole) {
    const std::string extension = GetParam();
    const bool text = extension == "txt";
    for (const std::string& table : DemoTables) {
        SCOPED_TRACE(table);
        const QString file =
            dir.filePath(QString::fromStdString(table) + "." + QString::fromStdString(extension));
        Open(table);
        AnswerFileAndFormat(file, true); // WIN/DOS, or a dBase table's code page (the OEM one)
        window->acSaveResult()->Execute();
        ASSERT_TRUE(WaitForExport());

        Open(table + "_copy");
        AnswerFileAndFormat(file, true);
        window->acLoadFromFile()->Execute();
        const std::string count = Sqlite3(db, "select count(*) from " + Quoted(table));
        EXPECT_EQ(std::to_string(dm->clData.ChangeCount()), count);
        window->acApplyUpdates()->Execute();
        EXPECT_EQ(dm->clData.ChangeCount(), 0);

        EXPECT_EQ(Sqlite3(db, "select count(*) from " + Quoted(table + "_copy")), count);
        const std::string columns = ComparedColumns(table, text, extension == "dbf");
        for (const auto& [from, to] : {std::pair{table, table + "_copy"}, std::pair{table + "_copy", table}})
            EXPECT_EQ(Sqlite3(db, "select count(*) from (select " + columns + " from " + Quoted(from) +
                                      " except select " + columns + " from " + Quoted(to) + ")"),
                      "0")
                << "rows of " << from << " missing in " << to;
        ASSERT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty())
            << ui->Calls(TUiCallKind::MessageBox)[0].text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportLoadRoundTripTest, ::testing::Values("txt", "csv", "dbf"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
