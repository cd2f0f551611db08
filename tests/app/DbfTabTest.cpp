// The dBase table tab: DataBase > "Open dBase table..." opens a tab titled with
// the file's name whose grid shows every record (deleted ones hidden until
// "Show deleted" is checked), the description of the table and its columns,
// and an export of what it shows; the file is never changed; a file the engine
// cannot read gives one box and no tab; the commands that need a query frame
// are disabled while the tab is in front.
#include "app/DbfTab.h"

#include "MainWindowFixture.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "dbf_units/DbfMessages.h"
#include "support/ExportAnswers.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int RecordCount = 300;

// Records 7, 14, 21, ... carry the deletion mark.
bool MarkedDeleted(int id) {
    return id % 7 == 0;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray Checksum(const QString& path) {
    return QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex();
}

QString FixtureFile(const char* name) {
    const char* root = std::getenv("QUERBIT_FIXTURES");
    return QString::fromUtf8(root ? root : "tests/fixtures") + "/dbf/" + name;
}

class DbfTabTest : public TMainWindowFixture {
protected:
    void SetUp() override {
        ConnectSample();
        OpenWindow();
    }

    // parts.dbf with parts.dbt: ID N(6), NAME C(12), PRICE N(8,2), NOTE memo;
    // RecordCount records with IDs 1.., every seventh marked deleted.
    QString MakeParts() {
        const QString path = dir.filePath("parts.dbf");
        TDbf dbf;
        dbf.SetTableName(path.toStdString());
        dbf.FieldDefs().AddFieldDef("ID", TFieldType::ftInteger, 6, false);
        dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 12, false);
        dbf.FieldDefs().AddFieldDef("PRICE", TFieldType::ftFloat, 8, false, 2);
        dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
        dbf.CreateTableFromDefs();
        dbf.Open();
        for (int id = 1; id <= RecordCount; ++id) {
            dbf.Append();
            dbf.Fields(0).SetAsString(std::to_string(id));
            dbf.Fields(1).SetAsString("part " + std::to_string(id));
            dbf.Fields(2).SetAsString(std::to_string(id) + ".25");
            dbf.Fields(3).SetAsString("note of " + std::to_string(id) + "\nsecond line");
            dbf.Post();
        }
        for (int id = 7; id <= RecordCount; id += 7) {
            dbf.GotoBookmark(id);
            dbf.Delete();
        }
        dbf.Close();
        return path;
    }

    // Runs the menu command with `path` chosen in the file dialog.
    void OpenThroughMenu(const QString& path) {
        ui->PushFileName(path);
        window->acOpenDbfTable()->Execute();
        QApplication::processEvents();
    }

    TfDbfTab* FrontTab() const { return window->DbfTab(window->PageControl()->currentIndex()); }
    TDataSetModel& Model() const { return *FrontTab()->DBGrid()->DataModel(); }
    QString Cell(int row, const QString& field) const {
        return Model()
            .data(Model().index(row, Model().FieldColumn(field)), TDataSetModel::FullTextRole)
            .toString();
    }
    // The IDs the grid shows, top to bottom.
    std::vector<int> ShownIds() const {
        std::vector<int> ids;
        for (int row = 0; row < Model().rowCount(); ++row)
            ids.push_back(Cell(row, "ID").toInt());
        return ids;
    }
    static std::vector<int> ExpectedIds(bool withDeleted) {
        std::vector<int> ids;
        for (int id = 1; id <= RecordCount; ++id)
            if (withDeleted || !MarkedDeleted(id))
                ids.push_back(id);
        return ids;
    }
};

TEST_F(DbfTabTest, ShowsEveryRecordDeletedOnesOnlyWithTheCheckBoxAndNeverChangesTheFiles) {
    const QString path = MakeParts();
    const QString memo = dir.filePath("parts.dbt");
    const QByteArray tableBefore = Checksum(path);
    const QByteArray memoBefore = Checksum(memo);
    const int pagesBefore = window->PageControl()->count();

    OpenThroughMenu(path);
    ASSERT_EQ(ui->Calls(TUiCallKind::OpenFileName).size(), 1u);
    EXPECT_TRUE(ui->Calls(TUiCallKind::OpenFileName)[0].filter.contains("*.dbf *.DBF *.Dbf"));
    ASSERT_EQ(window->PageControl()->count(), pagesBefore + 1);
    ASSERT_NE(FrontTab(), nullptr);
    EXPECT_EQ(window->PageControl()->tabText(window->PageControl()->currentIndex()), "parts.dbf");
    EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 0u);

    // Hidden: every live record, in record order, values from the record and the memo file.
    EXPECT_EQ(ShownIds(), ExpectedIds(false));
    EXPECT_EQ(Cell(0, "NAME"), "part 1");
    EXPECT_EQ(Cell(6, "NAME"), "part 8") << "record 7 is deleted";
    EXPECT_EQ(Cell(6, "NOTE"), "note of 8\nsecond line");
    EXPECT_EQ(Cell(255, "PRICE").toDouble(), 298.25);
    EXPECT_FALSE(Model().flags(Model().index(0, 1)) & Qt::ItemIsEditable) << "read-only";

    // Shown: all of them; and hidden again.
    FrontTab()->chkShowDeleted()->setChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(ShownIds(), ExpectedIds(true));
    EXPECT_EQ(Cell(6, "NAME"), "part 7");
    FrontTab()->chkShowDeleted()->setChecked(false);
    QApplication::processEvents();
    EXPECT_EQ(ShownIds(), ExpectedIds(false));

    // Scrolling to the end and back reads more records; nothing is written.
    FrontTab()->DBGrid()->scrollToBottom();
    QApplication::processEvents();
    FrontTab()->DBGrid()->scrollToTop();
    window->acFileClose()->Execute();
    QApplication::processEvents();
    EXPECT_EQ(window->PageControl()->count(), pagesBefore);
    EXPECT_EQ(Checksum(path), tableBefore);
    EXPECT_EQ(Checksum(memo), memoBefore);
}

TEST_F(DbfTabTest, TheCursorFollowsTheGridByRowNotByRecordNumber) {
    // With deleted records hidden, row n is not record n + 1: selecting a row,
    // First, Last and Next must all land on the record the row shows.
    OpenThroughMenu(MakeParts());
    ASSERT_NE(FrontTab(), nullptr);
    TDbfTableRows& table = FrontTab()->Table();
    const std::vector<int> ids = ExpectedIds(false);
    const int rows = static_cast<int>(ids.size());

    const struct {
        const char* Step;
        int Row;
    } moves[] = {{"row 100", 100}, {"row 6", 6}, {"last row", rows - 1}, {"row 0", 0}};
    for (const auto& move : moves) {
        FrontTab()->DBGrid()->setCurrentIndex(Model().index(move.Row, 0));
        QApplication::processEvents();
        EXPECT_EQ(table.RecNo(), move.Row) << move.Step;
        EXPECT_EQ(table.FieldByName("ID").AsString(), std::to_string(ids[static_cast<std::size_t>(move.Row)]))
            << move.Step;
        EXPECT_EQ(Model().CurrentRow(), move.Row) << move.Step;
    }

    table.Last();
    EXPECT_EQ(table.RecNo(), rows - 1);
    EXPECT_EQ(table.FieldByName("ID").AsString(), std::to_string(ids.back()));
    table.Prior();
    EXPECT_EQ(table.FieldByName("ID").AsString(), std::to_string(ids[ids.size() - 2]));
    table.First();
    table.MoveBy(6);
    EXPECT_EQ(table.RecNo(), 6);
    EXPECT_EQ(table.FieldByName("ID").AsString(), "8");
    EXPECT_EQ(Model().CurrentRow(), 6);
}

TEST_F(DbfTabTest, ATableTheDataPagesExportWroteShowsAllItsRecords) {
    Select(Node("orders"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    const QString path = dir.filePath("orders.dbf");
    AnswerExport(*ui, path);
    window->acSaveResult()->Execute();
    QElapsedTimer timer;
    timer.start();
    while (window->DataExportWorker() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(window->DataExportWorker(), nullptr);

    OpenThroughMenu(path);
    ASSERT_NE(FrontTab(), nullptr);
    EXPECT_EQ(window->PageControl()->tabText(window->PageControl()->currentIndex()), "orders.dbf");
    ASSERT_EQ(Model().rowCount(), 3);
    const char* names[] = {"bolt", "anchor", "cable"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(row, "ID").toInt(), row + 1);
        EXPECT_EQ(Cell(row, "NAME"), names[row]);
    }
    EXPECT_EQ(Cell(1, "NOTE"), "first line\nsecond line");
    EXPECT_TRUE(
        Model().data(Model().index(2, Model().FieldColumn("NOTE")), TDataSetModel::IsNullRole).toBool());
    EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 0u);
}

TEST_F(DbfTabTest, DescribesTheTableAndItsColumns) {
    OpenThroughMenu(MakeParts());
    ASSERT_NE(FrontTab(), nullptr);
    const QStringList lines = FrontTab()->DescriptionLines();
    EXPECT_EQ(FrontTab()->MemoDescription()->toPlainText(), lines.join('\n'));
    const auto has = [&](const QString& wanted) {
        for (const QString& line : lines)
            if (line.simplified() == wanted)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Version byte: 0x8B")) << lines.join('\n').toStdString();
    EXPECT_TRUE(has("Records: 300 (42 deleted)")) << lines.join('\n').toStdString();
    EXPECT_TRUE(has("Memo file: " + dir.filePath("parts.dbt"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(has("Name Type Width Decimals"));
    for (const char* column : {"ID N 6 0", "NAME C 12 0", "PRICE F 20 2", "NOTE M 10 0"})
        EXPECT_TRUE(has(column)) << column << "\n" << lines.join('\n').toStdString();
    bool codePage = false;
    for (const QString& line : lines)
        codePage = codePage || line.startsWith("Code page: ");
    EXPECT_TRUE(codePage);
}

// A number column, NUM N(8), whose values are these records' (a flag byte,
// then eight bytes).
QByteArray NumberTable(const std::vector<QByteArray>& records) {
    QByteArray b(32, '\0');
    b[0] = 0x03;
    b[4] = static_cast<char>(records.size());
    b[8] = 65; // header size
    b[10] = 9; // record size
    QByteArray descriptor(32, '\0');
    descriptor.replace(0, 3, "NUM");
    descriptor[11] = 'N';
    descriptor[16] = 8;
    b += descriptor;
    b += '\x0D';
    for (const QByteArray& record : records)
        b += record;
    b += '\x1A';
    return b;
}

TEST_F(DbfTabTest, SaysHowManyNumberValuesAreNoNumbers) {
    const QString path = dir.filePath("numbers.dbf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NumberTable({"       12", "      abc", " 1,200.00", "*     xyz", "         ", " ********",
                            QByteArray("\0      zz", 9)}));
    file.close();
    OpenThroughMenu(path);
    ASSERT_NE(FrontTab(), nullptr);
    // A 0x00 flag is a live record.
    EXPECT_EQ(Model().rowCount(), 6);
    EXPECT_TRUE(FrontTab()->DescriptionLines().contains("3 numeric values are not numbers: shown as NULL"))
        << FrontTab()->DescriptionLines().join('\n').toStdString();
    FrontTab()->chkShowDeleted()->click();
    EXPECT_EQ(Model().rowCount(), 7);
    EXPECT_TRUE(FrontTab()->DescriptionLines().contains("4 numeric values are not numbers: shown as NULL"))
        << FrontTab()->DescriptionLines().join('\n').toStdString();
}

TEST_F(DbfTabTest, SaysNothingOfNumbersWhereEveryValueIsOne) {
    const QString path = dir.filePath("numbers.dbf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NumberTable({"       12", "     -1.5", "*     xyz"}));
    file.close();
    OpenThroughMenu(path);
    ASSERT_NE(FrontTab(), nullptr);
    for (const QString& line : FrontTab()->DescriptionLines())
        EXPECT_FALSE(line.contains("not a")) << line.toStdString();
}

TEST_F(DbfTabTest, ARealTableWithItsMemoFileShowsItsFirstValues) {
    for (const char* name : {"dbase_83.dbf", "dbase_83.dbt"})
        ASSERT_TRUE(QFile::copy(FixtureFile(name), dir.filePath(name))) << name;
    const QString path = dir.filePath("dbase_83.dbf");
    const QByteArray before = Checksum(path);
    OpenThroughMenu(path);
    ASSERT_NE(FrontTab(), nullptr);
    EXPECT_EQ(Model().rowCount(), 67);
    EXPECT_EQ(Cell(0, "ID"), "87");
    EXPECT_EQ(Cell(0, "CODE"), "1");
    EXPECT_EQ(Cell(0, "NAME"), "Assorted Petits Fours");
    EXPECT_TRUE(Cell(0, "DESC").startsWith("Our Original assortment...a little taste of heaven"))
        << Cell(0, "DESC").toStdString();
    EXPECT_EQ(Cell(1, "ID"), "26");
    EXPECT_EQ(Cell(1, "NAME"), "Christmas Package Collection");
    EXPECT_EQ(Cell(1, "COST").toDouble(), 28.95);
    window->acFileClose()->Execute();
    EXPECT_EQ(Checksum(path), before);
}

// A table whose memo file is gone opens without its memo values, with one
// box that names the missing file.
TEST_F(DbfTabTest, ATableWithoutItsMemoFileOpensWithAWarningNamingIt) {
    const QString table = MakeParts();
    ASSERT_TRUE(QFile::remove(dir.filePath("parts.dbt")));
    ui->PushFileName(table);
    ui->PushButton(TMsgButton::OK);
    window->acOpenDbfTable()->Execute();
    QApplication::processEvents();
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("parts.dbt")) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Warning);
    ASSERT_NE(FrontTab(), nullptr);
    EXPECT_GT(Model().rowCount(), 0);
}

struct TBadFileCase {
    const char* Name;
    friend void PrintTo(const TBadFileCase& c, std::ostream* os) { *os << c.Name; }
    // Makes the bad file from parts.dbf (and parts.dbt) and returns the one to open.
    std::function<QString(const QString& table, const QString& memo)> Spoil;
};

class DbfTabBadFileTest : public DbfTabTest, public ::testing::WithParamInterface<TBadFileCase> {};

TEST_P(DbfTabBadFileTest, GivesTheEnginesMessageInOneBoxAndNoTab) {
    const QString table = MakeParts();
    const QString path = GetParam().Spoil(table, dir.filePath("parts.dbt"));
    const int pagesBefore = window->PageControl()->count();
    const int current = window->PageControl()->currentIndex();
    ui->PushFileName(path);
    ui->PushButton(TMsgButton::OK);
    window->acOpenDbfTable()->Execute();
    QApplication::processEvents();
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Open error:")) << boxes[0].text.toStdString();
    EXPECT_GT(boxes[0].text.size(), QString("Open error:\n\r").size()) << "the engine's message follows";
    EXPECT_EQ(window->PageControl()->count(), pagesBefore);
    EXPECT_EQ(window->PageControl()->currentIndex(), current);
    // What the user picked is untouched.
    if (QFile::exists(path) && path != table) {
        EXPECT_FALSE(ReadFile(path).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DbfTabBadFileTest,
    ::testing::Values(TBadFileCase{"NotADbaseTable",
                                   [](const QString& table, const QString&) {
                                       const QString text = QFileInfo(table).absolutePath() + "/notes.dbf";
                                       QFile file(text);
                                       EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                                       file.write(
                                           "These are just a few lines of text,\nnot a table at all.\n");
                                       return text;
                                   }},
                      TBadFileCase{"TruncatedInItsHeader",
                                   [](const QString& table, const QString&) {
                                       std::filesystem::resize_file(table.toStdString(), 40);
                                       return table;
                                   }},
                      TBadFileCase{"NoSuchFile",
                                   [](const QString& table, const QString&) {
                                       return QFileInfo(table).absolutePath() + "/absent.dbf";
                                   }}),
    [](const ::testing::TestParamInfo<TBadFileCase>& info) { return info.param.Name; });

TEST_F(DbfTabTest, ATableCutShortShowsItsWholeRecordsAfterTheEnginesMessage) {
    // The engine reads what the file holds and says that the header's count
    // does not match: one box, as the program shows it, then the tab.
    const QString path = MakeParts();
    const auto size = std::filesystem::file_size(path.toStdString());
    std::filesystem::resize_file(path.toStdString(), size / 2);
    SetDbfInformationHandler(
        [](const std::string& message) { ShowInformation(nullptr, QString::fromStdString(message)); });
    struct TRestore {
        ~TRestore() { SetDbfInformationHandler({}); }
    } restore;
    const QByteArray before = Checksum(path);
    ui->PushFileName(path);
    ui->PushButton(TMsgButton::OK);
    window->acOpenDbfTable()->Execute();
    QApplication::processEvents();
    const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Invalid Record Count")) << boxes[0].text.toStdString();
    ASSERT_NE(FrontTab(), nullptr);
    const int whole = FrontTab()->Table().DbfFile()->RecordCount();
    EXPECT_LT(whole, RecordCount);
    std::vector<int> expected;
    for (int id = 1; id <= whole; ++id)
        if (!MarkedDeleted(id))
            expected.push_back(id);
    EXPECT_EQ(ShownIds(), expected);
    window->acFileClose()->Execute();
    EXPECT_EQ(Checksum(path), before);
}

TEST_F(DbfTabTest, ExportWritesTheRowsShown) {
    OpenThroughMenu(MakeParts());
    ASSERT_NE(FrontTab(), nullptr);
    const struct {
        const char* Name;
        bool ShowDeleted;
        int Lines; // CSV lines: the header and one per row
    } cases[] = {{"hidden.csv", false, 1 + 300 - 42}, {"shown.csv", true, 1 + 300}};
    for (const auto& c : cases) {
        FrontTab()->chkShowDeleted()->setChecked(c.ShowDeleted);
        FrontTab()->DBGrid()->setCurrentIndex(Model().index(50, 0));
        const QString out = dir.filePath(c.Name);
        AnswerExport(*ui, out);
        FrontTab()->btnExport()->click();
        QApplication::processEvents();
        const QList<QByteArray> lines = ReadFile(out).split('\n');
        // Each record's memo holds one line break, kept inside its quoted field.
        ASSERT_FALSE(lines.isEmpty()) << c.Name;
        EXPECT_EQ(lines[0], "ID,NAME,PRICE,NOTE\r") << c.Name;
        EXPECT_EQ(lines.size() - 1, (c.Lines - 1) * 2 + 1) << c.Name;
        EXPECT_EQ(lines[1], "1,part 1,1.25,\"note of 1") << c.Name;
        EXPECT_EQ(FrontTab()->Table().RecNo(), 50) << "the grid's position stays";
    }
    EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 0u);
}

TEST_F(DbfTabTest, ExportRefusesToReplaceTheTableShown) {
    const QString path = MakeParts();
    const QString memo = dir.filePath("parts.dbt");
    const QByteArray before = Checksum(path);
    const QByteArray memoBefore = Checksum(memo);
    OpenThroughMenu(path);
    ASSERT_NE(FrontTab(), nullptr);
    const struct {
        QString Target;
        bool Exists; // the replace question comes
    } cases[] = {
        {path, true},
        {memo, true},
        // Another file on Linux, but a dBase table written there makes "parts.dbt".
        {dir.filePath("parts.DBF"), false},
    };
    for (const auto& c : cases) {
        ui->ClearCalls();
        ui->PushFileName(c.Target);
        if (c.Exists)
            ui->PushButton(TMsgButton::Yes);
        if (!c.Target.endsWith(".dbf"))
            ui->PushDialogAccept(); // the WIN/DOS question
        ui->PushButton(TMsgButton::OK);
        FrontTab()->btnExport()->click();
        const std::vector<TUiCall> boxes = ui->Calls(TUiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), c.Exists ? 2u : 1u) << c.Target.toStdString();
        EXPECT_TRUE(boxes.back().text.startsWith("Exporting error:")) << boxes.back().text.toStdString();
        if (!c.Exists) {
            EXPECT_FALSE(QFile::exists(c.Target)) << "nothing made: " << c.Target.toStdString();
        }
    }
    EXPECT_EQ(Checksum(path), before);
    EXPECT_EQ(Checksum(memo), memoBefore);
    EXPECT_EQ(Model().rowCount(), 300 - 42);
}

TEST_F(DbfTabTest, CommandsThatNeedAQueryFrameAreOffWhileTheTabIsInFront) {
    ASSERT_TRUE(window->AddQueryTab());
    Select(Node("orders"));
    OpenThroughMenu(MakeParts());
    ASSERT_NE(FrontTab(), nullptr);
    window->Commands()->UpdateAll();
    for (TCommand* c : {window->acFileSave(), window->acFileSaveAs(), window->acInsertName(),
                        window->acInsertSelect(), window->acInsertCount()})
        EXPECT_FALSE(c->Enabled()) << c->Name().toStdString();
    EXPECT_TRUE(window->acFileClose()->Enabled());
    EXPECT_TRUE(window->acOpenDbfTable()->Enabled());
    // F9, Ctrl+Enter and Save do nothing on it.
    for (TCommand* c :
         {window->acExec(), window->acExecStatement(), window->acExecScript(), window->acFileSave()})
        c->Execute();
    EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 0u);
    EXPECT_EQ(window->QueryFrame(window->PageControl()->currentIndex()), nullptr);

    // Back on the query tab the commands come back; Close All closes both tabs.
    window->PageControl()->setCurrentIndex(TfMain::FirstQueryPageIndex);
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acFileSave()->Enabled());
    EXPECT_TRUE(window->acInsertName()->Enabled());
    window->acCloseAll()->Execute();
    QApplication::processEvents();
    EXPECT_EQ(window->QueryTabCount(), 0);
}

TEST_F(DbfTabTest, TheTabsCloseButtonClosesIt) {
    OpenThroughMenu(MakeParts());
    ASSERT_NE(FrontTab(), nullptr);
    FrontTab()->btnClose()->click();
    QApplication::processEvents();
    EXPECT_EQ(window->QueryTabCount(), 0);
}

} // namespace
