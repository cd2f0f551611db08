// The store of unsaved query tabs: the tab file both ways, names and modes,
// and which tabs are offered: those of a process that is gone (a real
// process killed with SIGKILL), never those of one that still runs.
#include "app/TabStore.h"

#include "UnwritableFolder.h"
#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The folder lies three levels below a temporary directory and does not exist at first, so the
// store has to make it. Stores of this process and those of a TWriterProcess share it, which is
// how the tests play one running program against another.
class TabStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Folder() const { return dir.path() + "/state/querbit/tabs"; }
    // Hidden files are included, so a temporary file with a leading dot would be noticed as well.
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files | QDir::Hidden); }
    static unsigned Mode(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        // The mask drops the file type and keeps the permission and special bits, so the result
        // compares directly with values like 0600.
        return st.st_mode & 07777;
    }
    static TStoredTab Tab(const QString& caption, const QString& text, const QStringList& parameters = {}) {
        TStoredTab tab;
        tab.Caption = caption;
        // An empty text gives one empty line, not an empty list, and has to come back from the
        // file in that form.
        tab.Content.Lines = text.split(u'\n');
        tab.Content.ParameterLines = parameters;
        return tab;
    }
};

// A process of its own that has written the tabs and runs until killed.
class TWriterProcess {
public:
    // Returns only after "ready", which the writer prints when all its tabs are written. A test
    // may therefore look at the folder at once, without waiting.
    TWriterProcess(const QString& folder, const QStringList& tabArguments) {
        m_process.start(QStringLiteral(QUERBIT_TAB_STORE_WRITER), QStringList{folder} + tabArguments);
        EXPECT_TRUE(m_process.waitForStarted());
        while (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead();
        EXPECT_EQ(m_process.readLine().trimmed(), "ready") << m_process.readAllStandardError().toStdString();
    }
    ~TWriterProcess() { Kill(); }
    // May be called by the test and again by the destructor; the second call finds the process
    // ended and returns. Waiting for the end matters, as the process holds its lock until it is
    // gone.
    void Kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill(); // SIGKILL: nothing of the process runs any more
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

TEST_F(TabStoreTest, TabFileReadsBackWhatWasWritten) {
    struct Case {
        const char* name;
        TStoredTab tab;
    };
    TStoredTab withFile = Tab("orders.sql", "select * from orders\nwhere id = :id", {"id:Integer=5"});
    withFile.FileName = "/home/u/queries/orders.sql";
    withFile.CodePage = 1251;
    // The caption is stored in a line of the form Caption=x, so a raw line end would cut it short.
    // "%20" has to come back as these three characters and not as a blank.
    TStoredTab oddNames = Tab("a=b%20\r\nc", "x");
    oddNames.FileName = "/tmp/new\nline %41.sql";
    // The texts are chosen to look like parts of the format: a line "[Parameters]" inside the text
    // must stay text, and blank lines must not be taken for the end of a part.
    const Case cases[] = {
        {"never saved", Tab("Query1", "select 1")},
        {"file, code page and parameter", withFile},
        {"line ends, percent and equals in the names", oddNames},
        {"empty text", Tab("Query2", "")},
        {"text holding the section line", Tab("Query3", "[Parameters]\nselect 2", {"p:String=a:b=c"})},
        {"text with a blank line and non-ASCII", Tab("Запрос", "select 'ä'\n\n   \nselect 3")},
    };
    for (const Case& c : cases) {
        const TStoredTab back = ParseStoredTab(FormatStoredTab(c.tab));
        EXPECT_EQ(back.Caption, c.tab.Caption) << c.name;
        EXPECT_EQ(back.FileName, c.tab.FileName) << c.name;
        EXPECT_EQ(back.CodePage, c.tab.CodePage) << c.name;
        EXPECT_EQ(back.Content.Lines, c.tab.Content.Lines) << c.name;
        EXPECT_EQ(back.Content.ParameterLines, c.tab.Content.ParameterLines) << c.name;
    }
}

TEST_F(TabStoreTest, OtherBytesAreNoTabFile) {
    // Nothing at all, a plain query without the first line, a file that stops after its caption,
    // and one whose first line has one letter more or less than its neighbour's. Each has to raise
    // and not give an empty tab.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("select 1\r\n[Parameters]\r\na:Integer=1\r\n"),
                                    QByteArray("Querbit unsaved query tab\r\nCaption=x\r\n"),
                                    QByteArray("Querbit unsaved query tabs\r\n\r\nselect 1")})
        EXPECT_THROW(ParseStoredTab(bytes), Exception) << bytes.toStdString();
}

TEST_F(TabStoreTest, FolderIsPrivateAndFilesAreWrittenWhole) {
    // A folder that exists with wider rights is closed; files are 0600 even
    // when the process lets everyone read new files.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ::chmod(QFile::encodeName(Folder()).constData(), 0755);
    // With a mask of 0 nothing is taken from the rights a new file asks for, so 0600 below can
    // only come from the store. The old mask is put back before the checks.
    const mode_t oldMask = ::umask(0);
    TTabStore store(Folder());
    const QString name = store.NewTabName();
    store.Write(name, Tab("Query1", "select 1"));
    // A second write under the same name replaces the first: one tab file remains, with "select 2"
    // in it.
    store.Write(name, Tab("Query1", "select 2"));
    ::umask(oldMask);
    EXPECT_EQ(Mode(Folder()), 0700u);
    EXPECT_EQ(Mode(Folder() + '/' + name), 0600u);
    QFile file(Folder() + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseStoredTab(file.readAll()).Content.Lines, QStringList{"select 2"});
    // The tab and the owner's lock; no temporary file left behind.
    EXPECT_EQ(Files().size(), 2) << Files().join(' ').toStdString();
    store.Remove(name);
    store.Remove(name); // nothing there: no error
    // The lock is what remains: it stays while the store lives, even when no tab is left.
    EXPECT_EQ(Files().size(), 1);
}

TEST_F(TabStoreTest, MissingFoldersAreMadePrivate) {
    TTabStore store(Folder());
    store.Write(store.NewTabName(), Tab("Query1", "select 1"));
    // All levels the store had to create are checked, not just the last one.
    for (const QString& folder : {dir.path() + "/state", dir.path() + "/state/querbit", Folder()})
        EXPECT_EQ(Mode(folder), 0700u) << folder.toStdString();
}

TEST_F(TabStoreTest, NamesNeverCollide) {
    TTabStore first(Folder());
    TTabStore second(Folder()); // a second store stands for a second process
    QStringList names;
    // The calls alternate between two stores of the same process, so a name built from the process
    // and a counter per store would turn up twice. Four different names must remain.
    for (TTabStore* store : {&first, &second, &first, &second})
        names << store->NewTabName();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 4);
}

TEST_F(TabStoreTest, FailedWriteRaisesAndKeepsTheOldFile) {
    TTabStore store(Folder());
    const QString name = store.NewTabName();
    store.Write(name, Tab("Query1", "old text"));
    {
        TUnwritableFolder unwritable(Folder());
        try {
            store.Write(name, Tab("Query1", "new text"));
            ADD_FAILURE() << "the write did not raise";
        } catch (const Exception& error) {
            // The message names the folder, so a user can tell where the write failed.
            EXPECT_TRUE(
                QString::fromUtf8(error.what()).startsWith("Unable to write the unsaved tab " + Folder()))
                << error.what();
        }
    }
    QFile file(Folder() + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseStoredTab(file.readAll()).Content.Lines, QStringList{"old text"});
}

TEST_F(TabStoreTest, TabsOfARunningProcessAreNotOffered) {
    // Another process, and another store of this one, both still running.
    TWriterProcess writer(Folder(), {"Query1", "", "select 1", ""});
    TTabStore sameProcess(Folder());
    sameProcess.Write(sameProcess.NewTabName(), Tab("Query7", "select 7"));
    TTabStore store(Folder());
    // Two owners are alive: the writer process and the other store in this one. The second shows
    // that a lock counts between stores of the same process too.
    EXPECT_TRUE(store.ClaimOrphans().empty());
    // With nothing claimed there is nothing to discard, so both tab files, one per owner, must
    // still be there afterwards.
    store.DiscardClaimed();
    EXPECT_EQ(QDir(Folder()).entryList({"*.tab"}, QDir::Files).size(), 2);
    // Its own tabs a store never offers either.
    EXPECT_TRUE(sameProcess.ClaimOrphans().empty());
}

TEST_F(TabStoreTest, TabsOfAKilledProcessAreOfferedOnceAndDiscarded) {
    TWriterProcess writer(Folder(), {"Query1", "", "select 1", "", "report.sql", "/q/report.sql",
                                     "select *\nfrom t where a = :a", "a:Integer=3"});
    writer.Kill();
    TTabStore store(Folder());
    const std::vector<TStoredTab> tabs = store.ClaimOrphans();
    // The tabs come back in the order in which they were written, and the checks by index rely on
    // it.
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].Caption, "Query1");
    EXPECT_EQ(tabs[0].Content.Lines, QStringList{"select 1"});
    EXPECT_EQ(tabs[1].Caption, "report.sql");
    EXPECT_EQ(tabs[1].FileName, "/q/report.sql");
    EXPECT_EQ(tabs[1].Content.Lines, (QStringList{"select *", "from t where a = :a"}));
    EXPECT_EQ(tabs[1].Content.ParameterLines, QStringList{"a:Integer=3"});
    // While one store has claimed them, another starting process is not offered them.
    TTabStore second(Folder());
    // The claim, not the files, decides: they are still on disk here, but the first store holds
    // them.
    EXPECT_TRUE(second.ClaimOrphans().empty());
    store.DiscardClaimed();
    // The dead writer's lock goes together with its tabs. Neither store here has written a tab, so
    // no lock of theirs is left either.
    EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
    EXPECT_TRUE(second.ClaimOrphans().empty());
}

TEST_F(TabStoreTest, ALockLeftWithoutTabsGoesAndALiveOneStays) {
    TWriterProcess live(Folder(), {"Query1", "", "select 1", ""});
    // What a process leaves that ended without a tab: its lock, unlocked.
    const QString deadLock = Folder() + "/999999-dead.lock";
    // The unnamed QFile creates the empty file and closes it at the end of the statement. It
    // exists, but nobody holds a lock on it, which is what sets it apart from the live writer's.
    QFile(deadLock).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(deadLock));
    TTabStore store(Folder());
    EXPECT_TRUE(store.ClaimOrphans().empty());
    store.DiscardClaimed();
    EXPECT_FALSE(QFile::exists(deadLock));
    // Exactly one of each is left, both of the live writer: a lock that is held stays, and so does
    // its tab.
    EXPECT_EQ(QDir(Folder()).entryList({"*.lock"}, QDir::Files).size(), 1);
    EXPECT_EQ(QDir(Folder()).entryList({"*.tab"}, QDir::Files).size(), 1);
}

TEST_F(TabStoreTest, AStoreThatEndsWithoutTabsLeavesNothing) {
    {
        // The block ends the store before the check, as its lock is removed only with it.
        TTabStore store(Folder());
        const QString name = store.NewTabName();
        store.Write(name, Tab("Query1", "x"));
        store.Remove(name);
    }
    EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

TEST_F(TabStoreTest, ReleasedClaimsAreOfferedAgain) {
    TWriterProcess writer(Folder(), {"Query1", "", "select 1", ""});
    writer.Kill();
    TTabStore store(Folder());
    ASSERT_EQ(store.ClaimOrphans().size(), 1u);
    // Gives the tabs up without deleting them. The first store is still alive when the later one
    // claims, so it is this call that frees them, not the store's end.
    store.ReleaseClaimed();
    TTabStore later(Folder());
    EXPECT_EQ(later.ClaimOrphans().size(), 1u);
}

TEST_F(TabStoreTest, AFileThatIsNoTabIsNeitherOfferedNorRemoved) {
    TWriterProcess writer(Folder(), {"Query1", "", "select 1", ""});
    writer.Kill();
    // Takes the name of the writer's own tab and changes its number from 1 to 2. The file then
    // seems to belong to the killed process, and only its content shows that it is no tab.
    const QString stranger =
        QDir(Folder()).entryList({"*.tab"}, QDir::Files).value(0).replace("-1.tab", "-2.tab");
    {
        QFile file(Folder() + '/' + stranger);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a tab");
    }
    TTabStore store(Folder());
    EXPECT_EQ(store.ClaimOrphans().size(), 1u);
    store.DiscardClaimed();
    // The discard removes what was claimed, and a file that could not be read never was. Whatever
    // it holds is left for its owner.
    EXPECT_TRUE(QFile::exists(Folder() + '/' + stranger));
}

TEST_F(TabStoreTest, DefaultFolderFollowsTheStateHome) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // qgetenv gives an empty array both for an unset and for an empty variable, so this flag is
    // needed to put the right one of the two back at the end.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const QString home = QDir::homePath() + "/.local/state/querbit/tabs";
    struct Case {
        const char* value; // null: unset
        QString expected;
    };
    // Only an absolute path is taken from the variable. Empty, relative and unset all lead to
    // .local/state below the home folder.
    const Case cases[] = {
        {"/srv/state", "/srv/state/querbit/tabs"},
        {"", home},
        {"relative/state", home},
        {nullptr, home},
    };
    for (const Case& c : cases) {
        if (c.value)
            qputenv("XDG_STATE_HOME", c.value);
        else
            qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(TTabStore::DefaultFolder(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole test process, so later tests would otherwise see the
    // last case's value.
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
}

} // namespace
