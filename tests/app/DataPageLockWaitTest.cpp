// Applying on the Data page while another program holds a lock on the SQLite
// file: the window keeps answering (a timer of its own fires during the
// wait), a lock let go within the wait lets the apply through, and a lock
// held past the wait of the Extended Properties ends in one "Apply error:"
// box with SQLite's own message, the changes still pending.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"
#include "platform/core/Exception.h"

#include <QTimer>
#include <sqlite3.h>

namespace {

class DataPageLockWaitTest : public TMainWindowFixture {
protected:
    // The sample database with `extended` as its Extended Properties, the
    // orders table open on the Data page and its first name edited.
    void OpenAndEdit(const std::string& extended) {
        std::string cs = MakeSqlite("lock.db", SampleTables);
        path = cs.substr(cs.find("Data Source=") + 12);
        if (!extended.empty())
            cs += ";Extended Properties=" + extended;
        Connect("Demo", cs);
        OpenWindow();
        Select(Node("orders"));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
        TDataSetModel* model = window->PageData()->GridData()->DataModel();
        ASSERT_TRUE(model->setData(model->index(0, model->FieldColumn("name")), "washer"));
        window->Commands()->UpdateAll();
    }
    // Another program's connection takes the file's lock.
    void HoldLock() {
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void ReleaseLock() {
        if (other && sqlite3_get_autocommit(other) == 0)
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        ReleaseLock();
        sqlite3_close(other);
        TMainWindowFixture::TearDown();
    }
    // A timer of the window's thread, counting how often it fires.
    void StartTicker() {
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start();
    }
    std::string StoredName() {
        TQuery query(&dm->MainSession);
        query.SQL().SetText("select name from orders where id = 1");
        query.Open();
        return query.Fields(0).AsString();
    }

    std::string path;
    sqlite3* other = nullptr;
    QTimer ticker;
    int ticks = 0;
};

TEST_F(DataPageLockWaitTest, ALockLetGoDuringTheWaitLetsTheApplyThrough) {
    OpenAndEdit(""); // the default wait
    HoldLock();
    StartTicker();
    QTimer::singleShot(1000, [this] { ReleaseLock(); });
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_GE(ticks, 1) << "the window's timers ran during the wait";
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(StoredName(), "washer");
}

TEST_F(DataPageLockWaitTest, ALockHeldPastTheWaitEndsInAnApplyErrorBoxAndKeepsTheChanges) {
    OpenAndEdit("QSQLITE_BUSY_TIMEOUT=300");
    HoldLock();
    StartTicker();
    ui->PushButton(TMsgButton::OK);
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_GE(ticks, 1) << "the window's timers ran during the wait";
    const auto boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Apply error:\n\rdatabase is locked");
    EXPECT_FALSE(boxes[0].text.contains("Unable to"));
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
    EXPECT_EQ(dm->clData.ChangeCount(), 1) << "all or nothing: the change stays pending";

    ReleaseLock();
    window->Commands()->UpdateAll();
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(StoredName(), "washer");
}

} // namespace
