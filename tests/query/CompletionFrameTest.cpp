// Name completion in a query tab's editor against SQLite and the test
// PostgreSQL server, typed as the user types: the fields of a table after its
// alias and a dot (also a quoted table and a schema-qualified one), the tables
// after FROM, names written as the database needs them, choosing an entry,
// Esc and Ctrl+Space, the names cached per connection and read on the tab's
// own thread, so that a running statement never makes the list wait for it.
#include "QueryFrameTestSupport.h"
#include "data/access/Catalog.h"
#include "platform/settings/KeyWordList.h"
#include "query/NameCompleter.h"
#include "query/SqlThread.h"
#include "query/editor/SqlEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <atomic>
#include <sqlite3.h>

namespace {

// SQLite's entered(x): returns x and notes that SQLite is computing the
// statement that calls it.
void EnteredFunction(sqlite3_context* context, int, sqlite3_value** values) {
    static_cast<std::atomic<bool>*>(sqlite3_user_data(context))->store(true);
    sqlite3_result_value(context, values[0]);
}

struct TCompletionDb {
    const char* Name;
    bool Postgres;
};

void PrintTo(const TCompletionDb& c, std::ostream* os) {
    *os << c.Name;
}

class CompletionFrameTest : public QueryFrameTestBase, public ::testing::TestWithParam<TCompletionDb> {
protected:
    void SetUp() override {
        std::string cs, user, password;
        if (GetParam().Postgres) {
            const TPgServer pg = PostgresServer();
            if (!pg.Available)
                GTEST_SKIP() << NoPostgres;
            cs = pg.ConnectionString;
            user = pg.User;
            password = pg.Password;
            schema = QString::fromStdString(pg.Schema);
        } else {
            cs = "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString();
        }
        ExecStatements(cs, user, password,
                       {"drop table if exists measurements", "drop table if exists \"Order Notes\"",
                        "drop table if exists later_table",
                        "create table measurements(id integer primary key, sensor_id integer, value double "
                        "precision, taken_at varchar(30))",
                        "create table \"Order Notes\"(id integer, \"Note Text\" varchar(40), note_day date)",
                        "insert into measurements(id, sensor_id, value) values (1, 1, 2.5)"});
        Login(cs, QString::fromStdString(user), QString::fromStdString(password));
        MakeConnectedFrame();
        frame->resize(760, 560); // on the offscreen screen, where the list can show
        frame->show();
        Editor().SetFocus();
    }

    TSqlEditor& Editor() { return *frame->Editor(); }
    QWidget* Keys() { return Editor().TextWidget(); }

    // Types as the keyboard does, one key at a time.
    void Type(const QString& text) { QTest::keyClicks(Keys(), text); }

    // Runs the event loop until the list shows `entry` (or `timeoutMs` passed).
    bool WaitForEntry(const QString& entry, int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!Editor().CompletionEntries().contains(entry) && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return Editor().CompletionEntries().contains(entry);
    }
    // Runs the event loop until no catalog read is under way.
    void WaitForReads() {
        QElapsedTimer timer;
        timer.start();
        while (frame->Completer().PendingReads() > 0 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    // The list's popup on screen: QScintilla shows it as a list widget.
    QStringList PopupItems() const {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* list = qobject_cast<QListWidget*>(widget);
            if (!list || !list->isVisible() || list->objectName() == "lbKeyWords")
                continue;
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items.append(list->item(i)->text());
            return items;
        }
        return {};
    }
    QString Text() { return Editor().Lines().Text().trimmed(); }
    void SetTextWithCaretAtEnd(const QString& text) {
        Editor().Lines().SetText(text);
        Editor().SetCaretXY(static_cast<int>(text.size()) + 1, 1);
    }

    // Runs `statement` as F9 does and waits until the database computes it
    // (SQLite: it calls entered(); PostgreSQL: the server lists the frame's
    // session running it), so that it holds the tab's thread.
    void RunUntilInsideTheDatabase(const std::string& statement) {
        TConnection& connection = frame->FrameConnection();
        std::function<bool()> inside;
        std::unique_ptr<TConnection> watcher;
        if (GetParam().Postgres) {
            const std::string session = Value(connection, "select pg_backend_pid()");
            watcher = std::make_unique<TConnection>();
            watcher->SetConnectionString(dm->MainSession.ConnectionString());
            watcher->Open(dm->UserName.toStdString(), dm->UserPassword.toStdString());
            inside = [&, session] {
                return Value(*watcher, "select count(*) from pg_stat_activity where pid = " + session +
                                           " and state = 'active' and query = '" + statement + "'") == "1";
            };
        } else {
            entered = false;
            const int made = connection.Run([&] {
                return sqlite3_create_function_v2(connection.SqliteHandle(), "entered", 1, SQLITE_UTF8,
                                                  &entered, &EnteredFunction, nullptr, nullptr, nullptr);
            });
            ASSERT_EQ(made, SQLITE_OK);
            inside = [this] { return entered.load(); };
        }
        Editor().Lines().SetText(QString::fromStdString(statement));
        frame->ExecuteQuery();
        ASSERT_TRUE(frame->Executing());
        ASSERT_TRUE(QTest::qWaitFor(inside, 20000)) << "the statement did not reach the database";
    }
    static std::string Value(TConnection& connection, const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.Open();
        return query.Eof() ? std::string() : query.Fields(0).AsString();
    }

    QString schema;                   // PostgreSQL: the test's own schema
    std::atomic<bool> entered{false}; // SQLite: entered() was called
};

TEST_P(CompletionFrameTest, AliasAndDotOfferTheTablesFields) {
    Type("select * from measurements m where m.");
    ASSERT_TRUE(WaitForEntry("value")) << Editor().CompletionEntries().join(", ").toStdString();
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"id", "sensor_id", "taken_at", "value"}));
    EXPECT_TRUE(PopupItems().contains("value")) << PopupItems().join(", ").toStdString();
}

TEST_P(CompletionFrameTest, TypingNarrowsTheListAndEnterInsertsTheName) {
    Type("select * from measurements m where m.");
    ASSERT_TRUE(WaitForEntry("value"));
    Type("v");
    ASSERT_TRUE(WaitForEntry("value"));
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"value"}));
    QTest::keyClick(Keys(), Qt::Key_Return);
    EXPECT_EQ(Text(), "select * from measurements m where m.value");
    EXPECT_FALSE(Editor().CompletionListVisible());
    EXPECT_TRUE(Editor().Modified());
    QTest::keyClick(Keys(), Qt::Key_Return); // the list is closed: Enter breaks the line
    EXPECT_EQ(Editor().Lines().Count(), 2);
}

TEST_P(CompletionFrameTest, QuotedTableNamesAndFieldsAreInsertedQuoted) {
    Type("select * from Ord");
    ASSERT_TRUE(WaitForEntry("\"Order Notes\""));
    QTest::keyClick(Keys(), Qt::Key_Tab);
    EXPECT_EQ(Text(), "select * from \"Order Notes\"");
    Type(" n where n.");
    ASSERT_TRUE(WaitForEntry("\"Note Text\""));
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"id", "\"Note Text\"", "note_day"}));
    Type("\"No");
    ASSERT_TRUE(WaitForEntry("\"Note Text\""));
    QTest::keyClick(Keys(), Qt::Key_Return);
    EXPECT_EQ(Text(), "select * from \"Order Notes\" n where n.\"Note Text\"");
}

TEST_P(CompletionFrameTest, FromOffersTheTablesAndViews) {
    Type("select * from ");
    ASSERT_TRUE(WaitForEntry("measurements"));
    EXPECT_TRUE(Editor().CompletionEntries().contains("\"Order Notes\""));
    Type("me");
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"measurements"}));
}

TEST_P(CompletionFrameTest, TheStatementsCommonTablesAndTheirColumns) {
    Type("with recent(sensor, reading) as (select sensor_id, value from measurements) select * from re");
    ASSERT_TRUE(WaitForEntry("recent"));
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"recent"}));
    QTest::keyClick(Keys(), Qt::Key_Return);
    Type(" r where r.");
    ASSERT_TRUE(WaitForEntry("reading"));
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"reading", "sensor"}));
}

TEST_P(CompletionFrameTest, SchemaQualifiedTableAndUnknownAlias) {
    if (GetParam().Postgres) { // schemas are PostgreSQL's
        Type("select * from " + schema + ".measurements o where o.");
        ASSERT_TRUE(WaitForEntry("sensor_id"));
    }
    SetTextWithCaretAtEnd("select * from measurements m where x.");
    Type("i");
    WaitForReads();
    EXPECT_FALSE(Editor().CompletionListVisible());
    EXPECT_TRUE(Editor().CompletionEntries().isEmpty());
}

TEST_P(CompletionFrameTest, EscClosesTheListAndCtrlSpaceAsksWithKeyWords) {
    Type("select * from measurements m where m.");
    ASSERT_TRUE(WaitForEntry("value"));
    QTest::keyClick(Keys(), Qt::Key_Escape);
    EXPECT_FALSE(Editor().CompletionListVisible());
    EXPECT_EQ(Text(), "select * from measurements m where m.");
    Type("v"); // closed here by the user: it stays closed for this name
    EXPECT_FALSE(Editor().CompletionListVisible());
    QTest::keyClick(Keys(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"value"}));
    EXPECT_EQ(Text(), "select * from measurements m where m.v"); // Ctrl+Space types no blank

    // Elsewhere Ctrl+Space offers the statement's fields, the tables and the key words.
    Editor().Lines().SetText("select  from measurements");
    Editor().SetCaretXY(8, 1);
    QTest::keyClick(Keys(), Qt::Key_Space, Qt::ControlModifier);
    const std::vector<std::string> words = DefaultKeyWords();
    ASSERT_FALSE(words.empty());
    ASSERT_TRUE(WaitForEntry("sensor_id"));
    const QStringList entries = Editor().CompletionEntries();
    EXPECT_TRUE(entries.contains("measurements"));
    EXPECT_TRUE(entries.contains(QString::fromStdString(words.front())))
        << words.front() << " in " << entries.join(", ").toStdString();
}

TEST_P(CompletionFrameTest, NothingInsideStringsAndComments) {
    Type("select 'from ");
    Type("x");
    Type("' -- m.");
    WaitForReads();
    EXPECT_FALSE(Editor().CompletionListVisible());
}

TEST_P(CompletionFrameTest, RunningStatementLeavesTypingToTheCache) {
    // The fields are read once, then a long statement holds the tab's thread.
    Type("select * from measurements m where m.");
    ASSERT_TRUE(WaitForEntry("value"));
    ASSERT_NO_FATAL_FAILURE(RunUntilInsideTheDatabase(
        GetParam().Postgres
            ? "select pg_sleep(30)"
            : "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) select "
              "count(entered(x)) from c"));

    SetTextWithCaretAtEnd("select * from measurements m where m.");
    Type("v");
    // From the cache at once: no event loop, no catalog read.
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"value"}));
    ASSERT_TRUE(frame->Executing());
    // Esc closes the list first; the statement runs on, not asked to stop.
    QTest::keyClick(Keys(), Qt::Key_Escape);
    EXPECT_FALSE(Editor().CompletionListVisible());
    ASSERT_TRUE(frame->Executing());
    EXPECT_FALSE(frame->StatementWorker()->CancelRequested());
    EXPECT_NE(frame->StatusText(), "Stopping...");

    // A table not read yet: its fields come once the thread is free again.
    SetTextWithCaretAtEnd("select * from \"Order Notes\" n where n.");
    Type("n");
    EXPECT_TRUE(Editor().CompletionEntries().isEmpty());
    EXPECT_TRUE(frame->Executing());
    frame->CancelQuery();
    ASSERT_TRUE(WaitForStatement());
    ASSERT_TRUE(WaitForEntry("note_day"));
    EXPECT_EQ(Editor().CompletionEntries(), QStringList({"\"Note Text\"", "note_day"}));
}

TEST_P(CompletionFrameTest, NamesAreCachedUntilAStatementRuns) {
    Type("select * from ");
    ASSERT_TRUE(WaitForEntry("measurements"));
    ExecStatements(dm->MainSession.ConnectionString(), dm->UserName.toStdString(),
                   dm->UserPassword.toStdString(), {"create table later_table(a integer)"});
    QTest::keyClick(Keys(), Qt::Key_Escape);
    Type("l");
    QTest::keyClick(Keys(), Qt::Key_Space, Qt::ControlModifier);
    WaitForReads();
    EXPECT_TRUE(Editor().CompletionEntries().isEmpty()); // the cached list has no such table

    Editor().Lines().SetText("select 1");
    frame->ExecuteQuery();
    ASSERT_TRUE(WaitForStatement());
    SetTextWithCaretAtEnd("select * from ");
    Type("l");
    ASSERT_TRUE(WaitForEntry("later_table"));
}

TEST_P(CompletionFrameTest, AnotherConnectionForgetsTheNames) {
    Type("select * from ");
    ASSERT_TRUE(WaitForEntry("measurements"));
    // The tab connects anew, to a file holding only the table t.
    frame->DisconnectQuerySession();
    QTemporaryDir other;
    Login("Provider=SQLite;Data Source=" + CreateSqliteFile(other.path()).toStdString());
    ASSERT_TRUE(frame->ConnectQuerySession());
    SetTextWithCaretAtEnd("select * from");
    Type(" ");
    ASSERT_TRUE(WaitForEntry("t"));
    EXPECT_FALSE(Editor().CompletionEntries().contains("measurements"));
    frame->DisconnectQuerySession();
}

const TCompletionDb CompletionDbs[] = {{"Sqlite", false}, {"PostgreSQL", true}};

INSTANTIATE_TEST_SUITE_P(Databases, CompletionFrameTest, ::testing::ValuesIn(CompletionDbs),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
