// The main window's life: creation and destruction with the States keys, the
// first show, the close request, reconnection, the posted close-tab message
// and start-up with and without the table tree.
#include "MainWindowFixture.h"
#include "UnwritableFolder.h"
#include "app/DataPage.h"
#include "app/Startup.h"
#include "data/TableData.h"
#include "data/grid/DBMemo.h"
#include "platform/settings/SettingsKeys.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

// Checks what the window leaves on screen, in the data module and in the settings at each stage of
// its life. Most tests connect to the sample SQLite database, open the window, run a command and
// compare. Destroying the window with window.reset() is a test step of its own, because the layout
// is read back from the settings afterwards. Dialogs and message boxes are answered from the
// scripted ui, so an answer has to be queued before the command that needs it. StartupTreeTest
// goes through RunStartup instead, and ShutdownTest builds its window over a separate settings
// file.
class MainLifecycleTest : public TMainWindowFixture {};

TEST_F(MainLifecycleTest, SettingsWithoutStatesGiveTheDesignedLayout) {
    ConnectSample();
    // Without this precondition the widths and heights below could come from stored values instead
    // of the designed ones.
    ASSERT_FALSE(settings.SectionExists("States"));
    OpenWindow();
    EXPECT_EQ(window->TreePanelWidth(), 257);
    // Both the window's own figure and the real widget are checked, so a stored number that never
    // reached the layout would show.
    EXPECT_EQ(window->PanelTreeView()->width(), 257);
    EXPECT_FALSE(window->acShowMemoView()->Checked());
    EXPECT_FALSE(window->PageData()->MemoVisible());
    EXPECT_EQ(window->PageData()->MemoHeight(), 89);
    EXPECT_EQ(window->PageControl()->currentIndex(), TfMain::InfoPageIndex);
    EXPECT_EQ(window->windowTitle(), "Querbit v2.1 ADO - Demo");
    EXPECT_EQ(Panel(0), "scott@Demo");
    EXPECT_EQ(window->QueryTabCounter(), 1);
    EXPECT_TRUE(window->NoSearchYet());
    EXPECT_EQ(window->DataExportWorker(), nullptr);
    EXPECT_TRUE(window->TreeView()->selectedItems().isEmpty()) << "start-up selects no node";
    EXPECT_TRUE(window->MemoInfo()->toPlainText().isEmpty());
    EXPECT_GE(window->minimumWidth(), 540);

    // Destruction writes the designed values back.
    window.reset();
    // The settings object belongs to the fixture and outlives the window, so it can be read once
    // the window is gone.
    EXPECT_EQ(settings.Read(SettingsKeys::TreeViewWidth), 257);
    EXPECT_EQ(settings.Read(SettingsKeys::DataMemoViewHeight), 89);
    EXPECT_FALSE(settings.Read(SettingsKeys::ShowDataMemoView));
    // A false read above could also be the default of a missing key; this shows that the value was
    // really written.
    EXPECT_TRUE(settings.ValueExists("States", "ShowDataMemoView"));
    EXPECT_FALSE(dm->MainSession.Connected()) << "destruction disconnects the main session";
}

TEST_F(MainLifecycleTest, StatesAreReadAtCreationAndWrittenBackOnDestruction) {
    ConnectSample();
    // These go in before OpenWindow because the window reads them while it is created. 310 and 120
    // differ from the designed 257 and 89, so defaults cannot satisfy the checks.
    settings.Write(SettingsKeys::TreeViewWidth, 310);
    settings.Write(SettingsKeys::DataMemoViewHeight, 120);
    settings.Write(SettingsKeys::ShowDataMemoView, true);
    settings.WriteString("Options", "QueryDir", "/tmp/queries");
    settings.WriteString("Options", "ResDir", "/tmp/results");
    OpenWindow();
    EXPECT_EQ(window->PanelTreeView()->width(), 310);
    EXPECT_TRUE(window->acShowMemoView()->Checked());
    EXPECT_TRUE(window->PageData()->MemoVisible());
    EXPECT_EQ(window->QueryDir(), "/tmp/queries");
    EXPECT_EQ(window->ResDir(), "/tmp/results");
    // A tab page that has not been shown may not be laid out yet, so the memo's real height is
    // measured only with the Data page in front.
    ShowPage(TfMain::DataPageIndex);
    EXPECT_EQ(window->PageData()->MemoView()->height(), 120);

    // The user narrows the tree, hides the memo viewer.
    window->Splitter1()->setSizes({200, window->Splitter1()->width() - 200});
    QApplication::processEvents();
    // The command toggles: the memo was shown by the stored setting, so one run hides it.
    window->acShowMemoView()->Execute();
    EXPECT_FALSE(window->PageData()->MemoVisible());
    window.reset();
    // 200 and not the 310 read at creation: the width in use at the end is what gets stored.
    EXPECT_EQ(settings.Read(SettingsKeys::TreeViewWidth), 200);
    // The memo is hidden at this point, yet its height of 120 survives for the next time it is
    // shown.
    EXPECT_EQ(settings.Read(SettingsKeys::DataMemoViewHeight), 120);
    EXPECT_FALSE(settings.Read(SettingsKeys::ShowDataMemoView));
}

TEST_F(MainLifecycleTest, FirstShowDoesNotLoadTheDataPage) {
    ConnectSample();
    OpenWindow();
    Select(Node("orders"));
    EXPECT_FALSE(dm->clData.Active()) << "the Info page is in front: no rows are opened";
    // No new selection is made here. Bringing the page to the front is what opens the rows of the
    // node selected earlier.
    ShowPage(TfMain::DataPageIndex);
    EXPECT_TRUE(dm->clData.Active());
}

TEST_F(MainLifecycleTest, CloseRequestWithoutQueryTabsCloses) {
    ConnectSample();
    OpenWindow();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The counter shows that the request went through the close query once; it keeps counting when
    // the same window is shown again, hence 2 after Exit.
    EXPECT_EQ(window->CloseQueryCount(), 1);
    // Exit goes the same way.
    window->show();
    window->acExit()->Execute();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->CloseQueryCount(), 2);
}

TEST_F(MainLifecycleTest, ReconnectCancelledChangesNothing) {
    ConnectSample();
    OpenWindow();
    Select(Node("orders"));
    const QString info = window->MemoInfo()->toPlainText();
    // The command opens the login dialog and waits for its result, so the rejection must already
    // be queued.
    ui->PushDialogReject();
    window->acConnect()->Execute();
    EXPECT_EQ(window->windowTitle(), "Querbit v2.1 ADO - Demo");
    EXPECT_EQ(Panel(0), "scott@Demo");
    EXPECT_EQ(TopLevelNames(), (QStringList{"customers", "orders"}));
    EXPECT_EQ(window->MemoInfo()->toPlainText(), info);
    EXPECT_TRUE(dm->MainSession.Connected());
}

TEST_F(MainLifecycleTest, ReconnectSucceedsRefillsTreeCaptionAndPanel) {
    ConnectSample();
    // ConnectSample connects directly and writes no alias, so the login dialog would have none to
    // list without these two entries.
    AddAlias("Demo", dm->MainSession.ConnectionString(), "scott");
    AddAlias("Second",
             MakeSqlite("second.db", {"create table invoices(id integer primary key)",
                                      "create view open_invoices as select * from invoices"}),
             "bob");
    OpenWindow();
    Select(Node("orders"));
    ShowPage(TfMain::DataPageIndex);
    // The rows must be open here, or finding them closed after the reconnection would prove
    // nothing.
    ASSERT_TRUE(dm->clData.Active());

    AnswerLogin("Second");
    window->acConnect()->Execute();
    EXPECT_EQ(window->windowTitle(), "Querbit v2.1 ADO - Second");
    EXPECT_EQ(Panel(0), "bob@Second");
    // The view is listed beside the table, and nothing of the old database remains.
    EXPECT_EQ(TopLevelNames(), (QStringList{"invoices", "open_invoices"}));
    EXPECT_TRUE(window->MemoInfo()->toPlainText().isEmpty());
    EXPECT_FALSE(dm->clData.Active()) << "the Data page's rows are closed";
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

TEST_F(MainLifecycleTest, ReconnectFailureKeepsOldCaptionWithAnEmptyTree) {
    ConnectSample();
    // The alias is well formed but its file was never made, so the login dialog is accepted and
    // the failure comes from connecting.
    AddAlias("Broken", "Provider=SQLite;Data Source=" + (dir.path() + "/missing.db").toStdString(), "eve");
    OpenWindow();
    AnswerLogin("Broken");
    // Two answers are used in turn: the login for the dialog, then OK for the error box.
    ui->PushButton(TMsgButton::OK);
    window->acConnect()->Execute();
    const auto boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Connect error:\n\r"));
    EXPECT_TRUE(boxes[0].text.contains("Database file not found"));
    EXPECT_EQ(window->windowTitle(), "Querbit v2.1 ADO - Demo");
    EXPECT_EQ(Panel(0), "scott@Demo");
    EXPECT_EQ(window->TreeView()->topLevelItemCount(), 0);
    // Window and data module differ on purpose here: the caption still names Demo while AliasName
    // is already Broken.
    EXPECT_EQ(dm->AliasName, "Broken") << "the data module holds the new login";
    // With the tree focused and the commands updated anew, a disabled command reflects the lost
    // connection, not focus elsewhere or an old state.
    window->TreeView()->setFocus();
    window->Commands()->UpdateAll();
    EXPECT_FALSE(window->acFileNew()->Enabled());
    EXPECT_FALSE(window->acRefreshTree()->Enabled());
    EXPECT_TRUE(window->acConnect()->Enabled());
}

TEST_F(MainLifecycleTest, CloseTabMessageIsPostedAndHandledLater) {
    ConnectSample();
    OpenWindow();
    int seen = 0;
    // Counts the message as it reaches the window. The spy holds a reference to seen, so that
    // variable has to be declared first and outlive it.
    struct TSpy : QObject {
        int& count;
        explicit TSpy(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == WM_CLOSEQUERYTAB)
                ++count;
            // False lets the event travel on, so the window still handles what was counted.
            return false;
        }
    } spy(seen);
    window->installEventFilter(&spy);
    window->PostCloseQueryTab();
    EXPECT_EQ(seen, 0) << "posted, not sent";
    // A posted event waits in the queue until events are processed; before this call the count
    // must still be 0.
    QApplication::processEvents();
    EXPECT_EQ(seen, 1);
    // With no query tab the Close command's rule keeps it from running.
    EXPECT_FALSE(window->acFileClose()->Enabled());
    // The Info and Data pages remain, so handling the message without a query tab removed neither.
    EXPECT_EQ(window->PageControl()->count(), 2);
    window->removeEventFilter(&spy);
}

// Leaves the fixture's dm and window null, because RunStartup supplies the window and hands it to
// the test's callback. Neither ConnectSample nor OpenWindow belongs in these tests.
class StartupTreeTest : public TMainWindowFixture {};

TEST_F(StartupTreeTest, LoadTableTreeOffOpensEmptyAndRefreshFills) {
    AddAlias("Demo", MakeSqlite("sample.db", SampleTables), "scott");
    settings.WriteString("Login", "Alias", "Demo");
    settings.Write(SettingsKeys::LoadTableTree, false);
    AnswerLogin("Demo");
    // An item count is never -1, so reading 0 later proves that the callback ran.
    int before = -1;
    QStringList after;
    QString info;
    // The callback copies what it sees into locals and closes the window last; the checks wait
    // until RunStartup has returned.
    RunStartup(settings, secrets, {[&](TfMain& w) {
                   before = w.TreeView()->topLevelItemCount();
                   w.acRefreshTree()->Execute();
                   for (int i = 0; i < w.TreeView()->topLevelItemCount(); ++i)
                       after << w.TreeView()->topLevelItem(i)->text(0);
                   info = w.MemoInfo()->toPlainText();
                   w.close();
               }});
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, (QStringList{"customers", "orders"}));
    EXPECT_TRUE(info.startsWith("Table:")) << "the refresh selects the first table and shows it";
    EXPECT_TRUE(info.contains("customers"));
}

TEST_F(StartupTreeTest, LoadTableTreeOnFillsTheTreeAtStartup) {
    AddAlias("Demo", MakeSqlite("sample.db", SampleTables), "scott");
    settings.WriteString("Login", "Alias", "Demo");
    // LoadTableTree is not written in this test, so the filled tree comes from the setting's
    // default.
    AnswerLogin("Demo");
    QStringList names;
    // Starts as the opposite of the expected result, so a callback that never ran would fail the
    // test.
    bool selected = true;
    RunStartup(settings, secrets, {[&](TfMain& w) {
                   for (int i = 0; i < w.TreeView()->topLevelItemCount(); ++i)
                       names << w.TreeView()->topLevelItem(i)->text(0);
                   selected = !w.TreeView()->selectedItems().isEmpty();
                   w.close();
               }});
    EXPECT_EQ(names, (QStringList{"customers", "orders"}));
    EXPECT_FALSE(selected);
}

// ---- Shutdown when the settings cannot be written

// The window over a settings file in a folder of its own, so that the folder
// can be made unwritable.
class ShutdownTest : public TMainWindowFixture {
protected:
    // The fixture's own settings and the sample database stay in the parent folder, which remains
    // writable.
    QString folder = dir.path() + "/cfg";
    QString iniPath = folder + "/querbit.ini";
    // The data module and the window are built on this object, so it must outlive both. As a
    // member of the derived class it is destroyed before them, which works because TearDown has
    // reset both by then.
    std::unique_ptr<TSettings> ownSettings;
    std::string connection; // the sample database, made once

    // Replaces ownSettings, so a test that calls this again must first reset window and then dm,
    // as the loop over the cases does.
    void OpenOwnWindow() {
        QDir().mkpath(folder);
        ownSettings = std::make_unique<TSettings>(iniPath.toStdString());
        ownSettings->WriteString("Options", "LoadTableTree", "1");
        dm = std::make_unique<TDM>(*ownSettings);
        if (connection.empty())
            connection = MakeSqlite("sample.db", SampleTables);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(dm->ConnectMainSession("Demo", "scott", "", QString::fromStdString(connection)));
        window = std::make_unique<TfMain>(*dm, *ownSettings);
        window->SetSecrets(&secrets);
        window->show();
        QApplication::processEvents();
    }
    // Reads the bytes from disk, past the settings object, so that values held only in memory
    // cannot pass for written ones.
    std::string IniText() const {
        std::ifstream in(iniPath.toStdString(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ShutdownTest, UnwritableSettingsShowOneErrorAndTheWindowStillCloses) {
    struct Case {
        const char* Name;
        // Makes the write fail and returns a guard that undoes it when released, or null where the
        // test restores the file mode itself.
        std::function<std::shared_ptr<void>()> Break;
        std::string Reason; // after "Unable to write to <path>"
    };
    const Case cases[] = {
        {"read-only settings folder",
         [this] { return std::static_pointer_cast<void>(std::make_shared<TUnwritableFolder>(folder)); }, ""},
        {"read-only settings file",
         [this] {
             ::chmod(iniPath.toLocal8Bit().constData(), 0444);
             return std::shared_ptr<void>();
         },
         ": the file is read-only"},
    };
    // Two ways of closing times two kinds of failure give four rounds, each with a fresh window.
    for (const bool viaExit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (viaExit ? ", File > Exit" : ", close box"));
            OpenOwnWindow();
            // Taken after the window has opened, so whatever start-up wrote is already part of the
            // text to compare.
            const std::string before = IniText();
            ui->ClearCalls();
            {
                // Held until the window and the data module are destroyed, so destruction meets
                // the same failure. It is released before the file is compared.
                const std::shared_ptr<void> broken = c.Break();
                // Exactly one answer is queued, matching the single box allowed for the whole
                // shutdown.
                ui->PushButton(TMsgButton::OK);
                if (viaExit)
                    window->acExit()->Execute();
                else
                    window->close();
                EXPECT_FALSE(window->isVisible()) << "the window closes after the box";
                const auto boxes = ui->Calls(TUiCallKind::MessageBox);
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].caption, "Error");
                EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
                // For the read-only file the text ends in "querbit.ini: the file is read-only".
                EXPECT_EQ(boxes[0].text.toStdString(),
                          "Unable to write to " + iniPath.toStdString() + c.Reason);
                // Destruction does not try, or report, the same write again.
                window.reset();
                dm.reset();
                // Still the one box from closing, so destruction added none.
                EXPECT_EQ(ui->Calls(TUiCallKind::MessageBox).size(), 1u);
            }
            ::chmod(iniPath.toLocal8Bit().constData(), 0644);
            EXPECT_EQ(IniText(), before) << "the old settings are intact";
        }
    }
}

TEST_F(ShutdownTest, QueryTabsDoNotHoldTheWindowOpenWhenTheirLayoutCannotBeWritten) {
    OpenOwnWindow();
    // A first tab closed while the settings can be written stores the tabs' layout.
    ASSERT_TRUE(window->acFileNew()->Execute());
    ASSERT_TRUE(window->acFileClose()->Execute());
    ASSERT_EQ(window->QueryTabCount(), 0);
    ASSERT_TRUE(window->acFileNew()->Execute());
    ASSERT_TRUE(window->acFileNew()->Execute());
    ASSERT_EQ(window->QueryTabCount(), 2);
    ui->ClearCalls();
    {
        TUnwritableFolder broken(folder);
        // One OK is enough: the two new tabs hold no text and ask nothing about saving.
        ui->PushButton(TMsgButton::OK);
        window->close();
        EXPECT_FALSE(window->isVisible()) << "the tabs close and so does the window";
        EXPECT_EQ(window->QueryTabCount(), 0);
        // The tabs' layout is the one already stored: only the window's own
        // write fails, once.
        const auto boxes = ui->Calls(TUiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith("Unable to write to ")) << boxes[0].text.toStdString();
        // Destroyed inside the block, while the folder is still unwritable.
        window.reset();
        dm.reset();
    }
}

TEST_F(ShutdownTest, LayoutIsWrittenAtCloseAndAgainOnlyWhenChangedAfterwards) {
    OpenOwnWindow();
    window->close();
    // Closing only hides the window, so its width can still be compared with the stored one.
    EXPECT_EQ(ownSettings->Read(SettingsKeys::TreeViewWidth), window->TreePanelWidth())
        << "written while the window closes, before it is destroyed";
    EXPECT_FALSE(ownSettings->Read(SettingsKeys::ShowDataMemoView));
    // Shown again and changed: destruction writes the new layout.
    window->show();
    QApplication::processEvents();
    // The memo was hidden when the window closed, so one toggle shows it and makes the layout
    // differ from the stored one.
    window->acShowMemoView()->Execute();
    // No close request comes before this, which leaves destruction as the writer of the change.
    window.reset();
    EXPECT_TRUE(ownSettings->Read(SettingsKeys::ShowDataMemoView));
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

} // namespace
