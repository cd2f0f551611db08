// DataBase > New SQLite database...: the file, the alias and the switch of the
// session, and every way of saying no leaving nothing made.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/settings/SettingsKeys.h"

#include <QFileInfo>

namespace {

class NewDatabaseCommandTest : public TMainWindowFixture {
protected:
    void SetUp() override {
        ConnectSample();
        AddAlias("Demo", dm->MainSession.ConnectionString(), "scott");
        OpenWindow();
    }
    void EditOrderName() {
        Select(Node("orders"));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
        TDataSetModel* model = window->PageData()->GridData()->DataModel();
        ASSERT_TRUE(model->setData(model->index(0, model->FieldColumn("name")), "washer"));
        ASSERT_EQ(dm->clData.ChangeCount(), 1);
    }
};

} // namespace

TEST_F(NewDatabaseCommandTest, MakesTheFileAddsItsAliasAndConnectsToIt) {
    const QString file = dir.filePath("Shop Data");
    ui->PushFileName(file); // no extension: .db is added
    window->acNewSqliteDatabase()->Execute();

    const QString made = file + ".db";
    EXPECT_TRUE(QFileInfo(made).isFile());
    EXPECT_EQ(settings.Read(SettingsKeys::AliasConnection("Shop Data")),
              "Provider=SQLite;Data Source=" + made.toStdString());
    EXPECT_EQ(settings.Read(SettingsKeys::LoginAlias), "Shop Data") << "the next start offers it";
    EXPECT_EQ(dm->AliasName, "Shop Data");
    EXPECT_TRUE(dm->MainSession.Connected());
    EXPECT_EQ(TopLevelNames(), QStringList()) << "the tree shows the new, empty database";
    EXPECT_EQ(Panel(0), "@Shop Data");

    // A second database of the same name gets an alias of its own.
    const QString other = dir.filePath("sub");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ui->PushFileName(other + "/shop data.sqlite");
    window->acNewSqliteDatabase()->Execute();
    EXPECT_EQ(dm->AliasName, "shop data (2)");
    EXPECT_EQ(settings.Read(SettingsKeys::AliasConnection("Shop Data")),
              "Provider=SQLite;Data Source=" + made.toStdString())
        << "the first alias is kept";
}

TEST_F(NewDatabaseCommandTest, SayingNoAtAnyQuestionMakesNothing) {
    // The file exists and the user keeps it.
    const QString existing = dir.filePath("keep.db");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    ui->PushFileName(existing);
    ui->PushButton(TMsgButton::No); // "File ... already exists! Replace?"
    window->acNewSqliteDatabase()->Execute();
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");

    // The Data page has a pending change and the user cancels.
    EditOrderName();
    ui->PushFileName(dir.filePath("fresh.db"));
    ui->PushButton(TMsgButton::Cancel); // "Apply pending changes?"
    window->acNewSqliteDatabase()->Execute();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("fresh.db")));
    EXPECT_EQ(settings.Read(SettingsKeys::AliasConnection("fresh")), "");
    EXPECT_EQ(dm->AliasName, "Demo");
    EXPECT_EQ(dm->clData.ChangeCount(), 1) << "the pending change is still there";

    // The session's own database is never replaced.
    const QString own = QFileInfo(dir.filePath("sample.db")).absoluteFilePath();
    const qint64 size = QFileInfo(own).size();
    ui->PushFileName(own);
    ui->PushButton(TMsgButton::OK); // "... is the database of this session: it stays."
    window->acNewSqliteDatabase()->Execute();
    EXPECT_EQ(QFileInfo(own).size(), size);
    EXPECT_EQ(dm->AliasName, "Demo");
}
