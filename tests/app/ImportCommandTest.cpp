// DataBase > Import file as new table...: from a CSV file to a typed table
// whose rows the Data page shows, and nothing made when the user cancels.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/ImportDialog.h"
#include "export/ExportFormatDialog.h"

#include <QFile>
#include <QRadioButton>
#include <QTableWidget>

namespace {

// Each test starts connected to the sample database with a small CSV in the fixture's directory.
// The answers to the import command's questions are queued on ui before the command runs, in the
// order it asks: file name, format dialog, import dialog.
class ImportCommandTest : public TMainWindowFixture {
protected:
    QString csv;

    void SetUp() override {
        ConnectSample();
        OpenWindow();
        csv = dir.filePath("Sales 2024.csv");
        // The file object is local, so its destructor flushes and closes the CSV when SetUp ends,
        // before a command reads it.
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("id,city,amount,sold_on\n1,Riga,2.50,2024-01-31\n2,Oslo,10,2024-02-29\n3,,0.125,\n");
    }
    void AnswerFileAndFormat() {
        ui->PushFileName(csv);
        ui->PushDialog([](QDialog& dialog) {
            dynamic_cast<TfParamQResult&>(dialog).rbWin->setChecked(true);
            return static_cast<int>(QDialog::Accepted);
        });
    }
};

} // namespace

TEST_F(ImportCommandTest, TheFileBecomesATypedTableShownOnTheDataPage) {
    AnswerFileAndFormat();
    QString shownTypes;
    ui->PushDialog([&](QDialog& dialog) {
        auto& import = dynamic_cast<TfImportTable&>(dialog);
        EXPECT_EQ(import.edTableName->text(), "Sales 2024");
        for (int i = 0; i < import.grColumns->rowCount(); ++i)
            shownTypes += import.grColumns->item(i, 2)->text() + ";";
        // The CSV has four lines; the first gives the column names, so three data rows remain.
        EXPECT_EQ(import.grPreview->rowCount(), 3);
        import.edTableName->setText("sales");
        return static_cast<int>(QDialog::Accepted);
    });
    window->acImportFile()->Execute();
    // For amount, 10 needs two digits before the point and 0.125 needs three after it, hence
    // NUMERIC(5,3). The empty sold_on in row 3 does not stop that column from being a DATE.
    EXPECT_EQ(shownTypes.toStdString(), "INTEGER;TEXT;NUMERIC(5,3);DATE;");
    EXPECT_TRUE(TopLevelNames().contains("sales")) << TopLevelNames().join(", ").toStdString();
    ASSERT_TRUE(dm->clData.Active());
    EXPECT_EQ(dm->clData.RecordCount(), 3);
    EXPECT_EQ(window->PageControl()->currentIndex(), TfMain::DataPageIndex);
    EXPECT_EQ(Panel(2), "3 rows imported into sales from Sales 2024.csv");
}

TEST_F(ImportCommandTest, CancellingTheDialogMakesNoTable) {
    AnswerFileAndFormat();
    ui->PushDialogReject();
    window->acImportFile()->Execute();
    EXPECT_FALSE(TopLevelNames().contains("Sales 2024"));
    // A second connection reads the database itself, so the check does not rest on the window's
    // tree. SQLite's LIKE ignores ASCII case, so a table named "sales" would be counted too.
    TConnection connection;
    connection.SetConnectionString(dm->MainSession.ConnectionString());
    connection.Open("", "");
    TQuery query(&connection);
    query.SetParamCheck(false);
    query.SQL().SetText("select count(*) from sqlite_master where name like 'Sales%'");
    query.Open();
    EXPECT_EQ(query.Fields(0).AsString(), "0");
}
