// Crash-safe query tabs through the real window and frames: what is written
// and when, what removes a tab's file, one report for a store that cannot be
// written, and the restore after a crash (answered Yes and No), both within
// this process and through start-up after a real process was killed.
#include "app/TabKeeper.h"

#include "QueryTabsFixture.h"
#include "UnwritableFolder.h"
#include "app/Startup.h"
#include "app/TabStore.h"
#include "query/ParamGrid.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <utility>

namespace {

// Fixture that owns the tab store beside the window and lets each test decide when tabs are
// written and how a run ends. A test that opens several windows must drop the window first, flush
// the deletes and then release the store, because the window works on a store it was handed by
// OpenKeptWindow.
class TabKeeperTest : public TQueryTabsFixture {
protected:
    std::unique_ptr<TTabStore> store;
    // Counts the windows opened by one test, giving sample1.db, sample2.db and so on.
    int databases = 0;

    QString StoreFolder() const { return dir.path() + "/state/tabs"; }
    // Only *.tab files, sorted by name, so StoredTabs returns its entries in the same order and
    // index 0 means the same file in both.
    QStringList TabFiles() const { return QDir(StoreFolder()).entryList({"*.tab"}, QDir::Files, QDir::Name); }
    // Reads the files from disk through ParseStoredTab, so the checks see what a later run would
    // find and not the state of the open window.
    std::vector<TStoredTab> StoredTabs() const {
        std::vector<TStoredTab> tabs;
        for (const QString& name : TabFiles())
            tabs.push_back(ParseStoredTab(ReadFile(StoreFolder() + '/' + name)));
        return tabs;
    }
    // Can be called again within a test, but only after the old store was released: the assignment
    // builds the new TTabStore before it destroys the previous one, so two stores would briefly
    // share the folder.
    void OpenKeptWindow() {
        store = std::make_unique<TTabStore>(StoreFolder());
        // The window's end closes the main connection: each window has a
        // database of its own.
        Connect("Demo", MakeSqlite("sample" + QString::number(++databases) + ".db", SampleTables), "scott");
        OpenWindow();
        window->KeepTabsIn(*store);
    }
    // Runs the keeper's write pass directly, so a test controls exactly when it happens and need
    // not wait.
    void Tick() { window->TabKeeper()->WriteModifiedTabs(); }
    // The process is gone without closing anything: the window goes without
    // its close request, then the store, and with it the lock.
    void Crash() {
        window.reset();
        FlushDeletes();
        store.reset();
    }
    // Boxes() holds every message box so far, error reports included. Only those captioned
    // "Confirm" are kept, in the order they were shown.
    std::vector<TUiCall> Questions() {
        std::vector<TUiCall> questions;
        for (const TUiCall& box : Boxes())
            if (box.caption == "Confirm")
                questions.push_back(box);
        return questions;
    }
};

TEST_F(TabKeeperTest, ModifiedTabsAreWrittenWhenTheyChange) {
    OpenKeptWindow();
    NewTab();
    NewTab();
    Tick();
    EXPECT_TRUE(TabFiles().isEmpty()) << "unmodified tabs are not written";
    Type(0, "select 1");
    Tick();
    ASSERT_EQ(TabFiles().size(), 1);
    // The path is taken once and reused for all the cases below, which also proves that a tab goes
    // back to the same file each time it is rewritten.
    const QString file = StoreFolder() + '/' + TabFiles()[0];
    EXPECT_EQ(StoredTabs()[0].Content.Lines, QStringList{"select 1"});
    EXPECT_EQ(StoredTabs()[0].Caption, "Query1");

    // Each change of what is kept writes the file anew; a tick without a
    // change writes nothing (the file removed behind the store's back stays away).
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void(const TStoredTab&)> check;
    };
    // The cases run in order on one tab and build on each other: Type appends, so " + 2" turns
    // "select 1" into "select 1 + 2". A new case must expect the state left by those before it.
    const Case cases[] = {
        {"text", [&] { Type(0, " + 2"); },
         [](const TStoredTab& t) { EXPECT_EQ(t.Content.Lines, QStringList{"select 1 + 2"}); }},
        {"parameter", [&] { Frame(0)->ParamGrid()->AddParameterLine("n:Integer=4"); },
         [](const TStoredTab& t) { EXPECT_EQ(t.Content.ParameterLines, QStringList{"n:Integer=4"}); }},
        {"caption", [&] { window->SetQueryTabCaption(TfMain::FirstQueryPageIndex, "sums.sql"); },
         [](const TStoredTab& t) { EXPECT_EQ(t.Caption, "sums.sql"); }},
        {"file name", [&] { Frame(0)->SetQueryFileName("/q/sums.sql"); },
         [](const TStoredTab& t) { EXPECT_EQ(t.FileName, "/q/sums.sql"); }},
    };
    for (const Case& c : cases) {
        // Removing the file makes a write visible: if it exists after a Tick, that Tick wrote it.
        // The first Tick must leave it missing, the one after the change must bring it back.
        ASSERT_TRUE(QFile::remove(file));
        Tick();
        EXPECT_FALSE(QFile::exists(file)) << c.name << ": written without a change";
        c.change();
        Tick();
        ASSERT_TRUE(QFile::exists(file)) << c.name << ": not written after the change";
        c.check(StoredTabs()[0]);
    }
    EXPECT_EQ(TabFiles().size(), 1) << "the second tab was never modified";
}

TEST_F(TabKeeperTest, SavingOrClosingDeliberatelyRemovesTheFile) {
    struct Case {
        const char* name;
        std::function<void()> act;
        bool removed;
    };
    // The lambdas capture this, so window and ui are looked up when the case runs; the loop opens
    // a new window for each case. Answers are queued before the action, because the dialogs appear
    // while Execute is still running.
    const Case cases[] = {
        {"Save",
         [this] {
             ui->PushFileName(QueryFolder() + "/saved.sql");
             window->acFileSave()->Execute();
         },
         true},
        {"Close, not saving",
         [this] {
             ui->PushButton(TMsgButton::No);
             window->acFileClose()->Execute();
         },
         true},
        {"Close All, saving",
         [this] {
             ui->PushButton(TMsgButton::Yes);
             ui->PushFileName(QueryFolder() + "/all.sql");
             window->acCloseAll()->Execute();
         },
         true},
        {"Close, cancelled",
         [this] {
             ui->PushButton(TMsgButton::Cancel);
             window->acFileClose()->Execute();
         },
         false},
    };
    for (const Case& c : cases) {
        OpenKeptWindow();
        NewTab();
        Type(0, "select 5");
        Tick();
        ASSERT_EQ(TabFiles().size(), 1) << c.name;
        c.act();
        // Checked here and again after another Tick: the first check shows that the action itself
        // removed or kept the file, the second that the next write pass does not undo it.
        EXPECT_EQ(TabFiles().isEmpty(), c.removed) << c.name;
        // Nothing comes back on the next tick.
        if (window->QueryTabCount() > 0)
            Tick();
        EXPECT_EQ(TabFiles().isEmpty(), c.removed) << c.name;
        if (window->QueryTabCount() > 0 && Editor(0).Modified())
            Editor(0).SetModified(false);
        window.reset();
        FlushDeletes();
        store.reset();
        // Each case starts from an empty folder, otherwise a file left by one case would break the
        // count of 1 in the next.
        QDir(StoreFolder()).removeRecursively();
    }
}

TEST_F(TabKeeperTest, AStoreThatCannotBeWrittenIsReportedOnce) {
    OpenKeptWindow();
    NewTab();
    Type(0, "select 1");
    Tick(); // the folder exists
    TUnwritableFolder unwritable(StoreFolder());
    // One answer is queued for three failing writes, since only the first failure may open a box.
    ui->PushButton(TMsgButton::OK); // the one box
    for (const char* more : {" + 1", " + 2", " + 3"}) {
        Type(0, more);
        Tick();
    }
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Unsaved query tabs cannot be kept for a restore:\n\r"))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Unable to write the unsaved tab")) << boxes[0].text.toStdString();
    // The work itself is untouched and can be saved.
    EXPECT_EQ(Text(0), "select 1 + 1 + 2 + 3");
    EXPECT_TRUE(Editor(0).Modified());
    // Once a write succeeds again, a later failure is told again.
    unwritable.Restore();
    // This successful write is what re-arms the report. Without it the failure further down would
    // count as part of the same trouble and stay silent.
    Type(0, " + 4");
    Tick();
    EXPECT_EQ(StoredTabs()[0].Content.Lines, QStringList{"select 1 + 1 + 2 + 3 + 4"});
    TUnwritableFolder again(StoreFolder());
    ui->PushButton(TMsgButton::OK);
    Type(0, " + 5");
    Tick();
    // A second pass over the same failure must not add a box. Boxes() accumulates over the test,
    // so the 2 expected below is one box for each unwritable spell.
    Tick();
    EXPECT_EQ(Boxes().size(), 2u);
    again.Restore();
    ui->PushFileName(QueryFolder() + "/kept.sql");
    window->acFileSave()->Execute();
    EXPECT_FALSE(Editor(0).Modified());
    // The saved file ends in a line break although none was typed.
    EXPECT_EQ(ReadFile(QueryFolder() + "/kept.sql"), "select 1 + 1 + 2 + 3 + 4 + 5\r\n");
}

TEST_F(TabKeeperTest, AfterACrashTheTabsAreOfferedBack) {
    for (const TMsgButton answer : {TMsgButton::Yes, TMsgButton::No}) {
        OpenKeptWindow();
        NewTab();
        Type(0, "select * from orders where id = :id");
        Frame(0)->ParamGrid()->AddParameterLine("id:Integer=2");
        NewTab();
        // The first round leaves named.sql behind, so the second would otherwise save onto an
        // existing file. In the first round there is nothing to remove.
        QFile::remove(QueryFolder() + "/named.sql");
        ui->PushFileName(QueryFolder() + "/named.sql");
        window->acFileSave()->Execute();
        // Saving clears the modified state, so the tab is changed again to become one that is both
        // named and unsaved.
        Type(1, "select 2");
        Tick();
        ASSERT_EQ(TabFiles().size(), 2);
        Crash();
        ASSERT_EQ(TabFiles().size(), 2) << "a crash leaves the files";

        OpenKeptWindow();
        // Forgets the boxes of the run before the crash, so the question counted below can only
        // come from OfferRestore.
        ui->ClearCalls();
        ui->PushButton(answer);
        window->TabKeeper()->OfferRestore();
        const auto questions = Questions();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text, "Restore 2 unsaved query tabs?");
        if (answer == TMsgButton::Yes) {
            ASSERT_EQ(window->QueryTabCount(), 2);
            EXPECT_EQ(Captions(), (QStringList{"Query1", "named"}));
            EXPECT_EQ(TabText(0), "Query1*");
            EXPECT_EQ(TabText(1), "named*");
            EXPECT_EQ(Text(0), "select * from orders where id = :id");
            EXPECT_EQ(Frame(0)->ParamGrid()->ParameterLines(), QStringList{"id:Integer=2"});
            EXPECT_TRUE(Frame(0)->QueryFileName().isEmpty());
            EXPECT_EQ(Text(1), "select 2");
            EXPECT_EQ(Frame(1)->QueryFileName(), QueryFolder() + "/named.sql");
            EXPECT_TRUE(Editor(0).Modified() && Editor(1).Modified());
            // Kept again, now under this run's names; the old files are gone.
            EXPECT_EQ(TabFiles().size(), 2);
            NewTab();
            EXPECT_EQ(Caption(2), "Query2") << "a new tab does not take a restored tab's number";
            // Nothing is offered twice.
            window->TabKeeper()->OfferRestore();
            EXPECT_EQ(Questions().size(), 1u);
            // A deliberate close of every tab removes every file.
            ui->PushButton(TMsgButton::No);
            ui->PushButton(TMsgButton::No);
            window->acCloseAll()->Execute();
            EXPECT_TRUE(TabFiles().isEmpty());
        } else {
            EXPECT_EQ(window->QueryTabCount(), 0);
            // Lists without the *.tab pattern, so a leftover under another name would fail here
            // too.
            EXPECT_TRUE(QDir(StoreFolder()).entryList(QDir::Files).isEmpty())
                << QDir(StoreFolder()).entryList(QDir::Files).join(' ').toStdString();
        }
        window.reset();
        FlushDeletes();
        store.reset();
    }
}

TEST_F(TabKeeperTest, TabsOfAWindowStillRunningAreNotOffered) {
    OpenKeptWindow();
    NewTab();
    Type(0, "select 1");
    Tick();
    // A second process over the same folder, the first one still running.
    TTabStore secondStore(StoreFolder());
    TfMain second(*dm, settings);
    second.KeepTabsIn(secondStore);
    second.TabKeeper()->OfferRestore();
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(second.QueryTabCount(), 0);
    EXPECT_EQ(TabFiles().size(), 1);
    Editor(0).SetModified(false);
}

// Start-up after a real process that kept two tabs was killed.
TEST_F(TabKeeperTest, StartUpAfterAKillOffersTheTabs) {
    const QString connection = QString::fromStdString(MakeSqlite("sample.db", SampleTables));
    AddAlias("Demo", connection.toStdString());
    settings.WriteString("Login", "Alias", "Demo");
    {
        QProcess writer;
        // After the folder come groups of four: caption, file name, text, parameter line. The
        // first tab has neither file name nor parameter, the second has both and a text of two
        // lines.
        writer.start(QStringLiteral(QUERBIT_TAB_STORE_WRITER),
                     {StoreFolder(), "Query4", "", "select 4", "", "sums.sql", "/q/sums.sql",
                      "select sum(price)\nfrom orders where id > :n", "n:Integer=1"});
        ASSERT_TRUE(writer.waitForStarted());
        // Ends on the first full line or when the writer exits, so a writer that fails at once
        // does not hang the test; the check below then shows its error output.
        while (writer.state() == QProcess::Running && !writer.canReadLine())
            writer.waitForReadyRead();
        ASSERT_EQ(writer.readLine().trimmed(), "ready") << writer.readAllStandardError().toStdString();
        // After "ready" the writer blocks on its standard input with the store still open. Killing
        // it runs no destructors, so nothing is tidied up.
        writer.kill();
        // The process must be gone before startStore opens the same folder.
        writer.waitForFinished();
    }
    TTabStore startStore(StoreFolder());
    // The answers are queued in the order the dialogs come up: login, restore question, then one
    // for each restored tab at closing.
    ui->PushDialogAccept(); // the login
    ui->PushButton(TMsgButton::Yes);
    // Closing the window asks about each restored tab.
    ui->PushButton(TMsgButton::No);
    ui->PushButton(TMsgButton::No);
    QStringList captions, texts, parameters, fileNames;
    QString newCaption;
    bool modified = true;
    // The callback copies what it sees into locals while the window is open; the checks run after
    // RunStartup has returned.
    EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain& w) {
                             for (int i = 0; i < w.QueryTabCount(); ++i) {
                                 TfQuery* f = w.QueryFrame(TfMain::FirstQueryPageIndex + i);
                                 captions << w.PageControl()->tabText(TfMain::FirstQueryPageIndex + i);
                                 texts << f->Editor()->Lines().ToStringList().join('\n');
                                 parameters << f->ParamGrid()->ParameterLines();
                                 fileNames << f->QueryFileName();
                                 modified = modified && f->Editor()->Modified();
                             }
                             // A new tab does not take a restored tab's number.
                             w.acFileNew()->Execute();
                             newCaption = w.QueryTabCaption(w.PageControl()->currentIndex());
                             w.close();
                         }},
                         &startStore),
              0);
    const auto questions = Questions();
    ASSERT_FALSE(questions.empty());
    // Only the first question is checked, because closing the window may add more after it.
    EXPECT_EQ(questions[0].text, "Restore 2 unsaved query tabs?");
    EXPECT_EQ(captions, (QStringList{"Query4*", "sums.sql*"}));
    EXPECT_EQ(texts, (QStringList{"select 4", "select sum(price)\nfrom orders where id > :n"}));
    // The lists of both tabs are joined into one, so a single entry also shows that Query4 came
    // back without parameters.
    EXPECT_EQ(parameters, QStringList{"n:Integer=1"});
    EXPECT_EQ(fileNames, (QStringList{"", "/q/sums.sql"}));
    EXPECT_TRUE(modified);
    // Numbering goes on after the restored Query4, although only two tabs are open.
    EXPECT_EQ(newCaption, "Query5");
    EXPECT_TRUE(TabFiles().isEmpty()) << "the old files went, and the normal exit removed the new ones";
}

// The question counts the tabs in plain English, one tab or many.
TEST(TabKeeperQuestion, CountsTheTabs) {
    // 11 ends in the digit 1 but still needs the plural, which a check of the last digit alone
    // would get wrong.
    const std::pair<std::size_t, const char*> cases[] = {
        {1, "Restore 1 unsaved query tab?"},
        {2, "Restore 2 unsaved query tabs?"},
        {11, "Restore 11 unsaved query tabs?"},
    };
    for (const auto& [tabs, question] : cases)
        EXPECT_EQ(TTabKeeper::RestoreQuestion(tabs), question) << tabs;
}

} // namespace
