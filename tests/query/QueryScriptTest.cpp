// Running part of the text or all of it as a script, on SQLite and the test
// PostgreSQL server: the selection and the statement under the caret with the
// frame's parameters, a script whose last statement fills the grid, a script
// that stops at its failing statement with that statement's line, and Stop
// inside a script. Real-world-like scripts and dumps (tests/fixtures/scripts)
// run with Ctrl+F9 load as the database's own client loads them (psql -f,
// mariadb <, sqlite3 <: the same tables with the same rows); a script holding
// a command only that client runs is refused before any of it runs.
#include "QueryFrameTestSupport.h"
#include "data/grid/DBGrid.h"
#include "query/ParamGrid.h"
#include "query/ScriptThread.h"
#include "query/editor/SqlEditor.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <map>

namespace {

// Runs scripts, selections and single statements from the frame's editor on SQLite, PostgreSQL and
// MariaDB, then checks the grid, the status, the message boxes and the rows left in the database.
// A run goes on after the call that starts it, so the tests process events until Executing() is
// false before they read a result. What differs between servers comes in as test parameters: the
// slow statement, the body script, the fixture to load. The comparison with the servers' own
// clients loads one script into two separate spaces, one through the frame and one through the
// client, and compares a text snapshot of both.
struct TScriptDatabase {
    const char* Name;
    bool Postgres;
    const char* SlowStatement; // runs for many seconds unless cancelled
    const char* BodyScript;    // creates a body with ';' inside (trigger, function) and uses it
    const char* BodyResult;    // what the script's last statement gives
};

// GoogleTest finds this overload by the argument's type and prints the parameter with it; without
// it a failure would show the struct as raw bytes.
void PrintTo(const TScriptDatabase& c, std::ostream* os) {
    *os << c.Name;
}

// The expected values below rest on these rows: ids 1 to 3 exist, each name is 'row ' and the id,
// and ids from 10 up are free for the tests' own inserts.
const char FillBig[] = "insert into big(id, name) values (1, 'row 1'), (2, 'row 2'), (3, 'row 3')";

class QueryScriptTest : public QueryFrameTestBase, public ::testing::TestWithParam<TScriptDatabase> {
protected:
    // The skip in SetUp also keeps the test body from running, so no test works with a frame that
    // has no connection.
    void SetUp() override {
        if (!ConnectWithBigTable(GetParam().Postgres, FillBig))
            GTEST_SKIP() << NoPostgres;
    }

    // qWaitFor processes events while it waits, so the frame can take the end of the run. A failed
    // ASSERT here leaves only this helper: the timeout is recorded and the calling test goes on.
    void Wait() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
    }
    void RunScript(const QString& text) {
        frame->Editor()->Lines().SetText(text);
        frame->ExecuteScript();
        Wait();
    }
    // The value of `select` run as the whole text (F9).
    QString Scalar(const QString& select) {
        // Replaces the editor's text, the grid's result and the status, so whatever a test checks
        // about its own run has to be read before it calls this.
        frame->Editor()->Lines().SetText(select);
        frame->ExecuteQuery();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in a
        // void function.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
        return Cell(0, 0);
    }
    QString Cell(int row, int column) const {
        return frame->DBGrid()->model()->index(row, column).data().toString();
    }
    QString Title(int column) const {
        return frame->DBGrid()->model()->headerData(column, Qt::Horizontal).toString();
    }
};

TEST_P(QueryScriptTest, ScriptRunsEveryStatementAndTheLastFillsTheGrid) {
    RunScript("select 1 as a; select 2 as b");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(Title(0).toLower(), "b");
    EXPECT_EQ(Cell(0, 0), "2");
    EXPECT_TRUE(frame->StatusText().startsWith("2 statements · ")) << frame->StatusText().toStdString();
    EXPECT_TRUE(frame->StatusText().endsWith(" · 1 row")) << frame->StatusText().toStdString();

    // Statements that change rows, a comment and an empty statement between
    // them; the script's total is shown, not the last one's count.
    RunScript("insert into big(id, name) values (10, 'ten');\r\n-- next\r\n;\r\n"
              "update big set name = 'changed' where id <= 2;\r\ncreate table script_other(x integer)");
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_FALSE(frame->FrameResult().Active());
    // The insert changes 1 row, the update the 2 rows with ids 1 and 2, the create none: 3 in all.
    // The comment with its lone ';' is not counted as a statement, which leaves 3 of them too.
    EXPECT_TRUE(frame->StatusText().startsWith("3 statements, 3 rows affected · "))
        << frame->StatusText().toStdString();
    EXPECT_TRUE(frame->StatusText().endsWith(" s")) << frame->StatusText().toStdString();
    EXPECT_EQ(Scalar("select count(*) from big where name = 'changed' or id = 10"), "3");
}

TEST_P(QueryScriptTest, ParametersApplyToEachStatementOfTheScript) {
    // One grid row serves both statements, and :ID finds it as well as :id. The update turns 'row
    // 2' into 'new row 2'; the select then finds id 2 alone, since no id is above 99.
    frame->ParamGrid()->AddParameterRow("id", "Integer", "2");
    RunScript("update big set name = 'new ' || name where id = :id;\r\n"
              "select name from big where id = :ID or id > 99");
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(Cell(0, 0), "new row 2");
    EXPECT_EQ(frame->DBGrid()->model()->rowCount(), 1);
}

// The ';' inside a trigger's BEGIN ... END or a dollar-quoted function body
// reaches the database as part of its statement.
TEST_P(QueryScriptTest, BodiesWithSeparatorsRunWhole) {
    RunScript(GetParam().BodyScript);
    EXPECT_TRUE(Ui().Calls().empty());
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(Cell(0, 0), GetParam().BodyResult);
}

TEST_P(QueryScriptTest, FailingThirdStatementStopsTheScriptWithItsLine) {
    ExecStatements(dm->MainSession.ConnectionString(), dm->UserName.toStdString(),
                   dm->UserPassword.toStdString(), {"drop table if exists script_s"});
    Ui().PushButton(TMsgButton::OK);
    // The box stands open a while; the script's time leaves that out.
    Ui().OnMessageBox = [](const TUiCall&) { QThread::msleep(1000); };
    RunScript("create table script_s(x integer);\r\n"
              "insert into script_s values (1);\r\n"
              "-- the third statement starts on line 4\r\n"
              "insert into missing_table\r\n  values (2);\r\n"
              "insert into script_s values (3);");
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\rline 4: ")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("missing_table", Qt::CaseInsensitive)) << boxes[0].text.toStdString();
    EXPECT_TRUE(frame->StatusText().startsWith("2 statements of 4 ran, 1 row affected · "))
        << frame->StatusText().toStdString();
    const QString status = frame->StatusText();
    // Takes the part after the first " · " and of that the text up to the space: "2 statements of
    // 4 ran, 1 row affected · 0.02 s" gives 0.02. The limit of 0.9 lies below the 1 s the box
    // stays open, so a time that included the box would fail.
    const double seconds = status.section(QStringLiteral(" · "), 1).section(u' ', 0, 0).toDouble();
    EXPECT_LT(seconds, 0.9) << "the time of the statements alone: " << status.toStdString();
    // Removed before the Scalar calls, so that a box opened by one of them would not sleep as
    // well.
    Ui().OnMessageBox = nullptr;
    EXPECT_TRUE(frame->btnExec()->isEnabled());
    // The row of the second statement is still there after the failure, so a script that stops
    // does not take back what ran before.
    EXPECT_EQ(Scalar("select count(*) from script_s"), "1") << "the first two ran, the fourth did not";
    EXPECT_EQ(Scalar("select max(x) from script_s"), "1");
}

TEST_P(QueryScriptTest, ScriptOfTheSelectionCountsLinesFromTheEditor) {
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText("select 1;\r\nselect 2;\r\nselect * from nowhere_table;\r\nselect 4");
    // The offsets are searched in the text the editor gives back, not in the literal, because the
    // selection counts in the editor's text and its line ends need not be those that were set.
    const QString text = frame->Editor()->Lines().Text();
    frame->Editor()->SetSelectionStart(static_cast<int>(text.indexOf("select 2")));
    frame->Editor()->SetSelectionEnd(static_cast<int>(text.indexOf("select 4")));
    frame->ExecuteScript();
    Wait();
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Execute error:\n\rline 3: ")) << boxes[0].text.toStdString();
    EXPECT_TRUE(frame->StatusText().startsWith("1 statement of 2 ran · "))
        << frame->StatusText().toStdString();
}

// Execute statement: the selection, or the statement the caret stands in;
// the parameters of the grid apply to it as to the whole text.
TEST_P(QueryScriptTest, StatementUnderTheCaretOrTheSelectionWithParameters) {
    frame->ParamGrid()->AddParameterRow("id", "Integer", "2");
    frame->ParamGrid()->AddParameterRow("label", "String", "chosen");
    const QString text = "select name from big where id = :id;\r\n"
                         "\r\n"
                         "select :label as l,\r\n"
                         "  'x;y' as q from big where id <= 3;\r\n"
                         "select 'last' as z";
    struct TCase {
        const char* Name;
        int CaretLine; // from 1; 0: the selection from SelectFrom up to SelectTo
        int CaretColumn;
        const char* SelectFrom;
        const char* SelectTo;
        const char* Expected;
        int Rows;
    };
    const TCase cases[] = {
        {"caret in the first", 1, 8, nullptr, nullptr, "row 2", 1},
        {"caret after the first's separator", 1, 38, nullptr, nullptr, "row 2", 1},
        {"caret on the blank line goes to the next", 2, 1, nullptr, nullptr, "chosen", 3},
        {"caret in the second's quote", 4, 5, nullptr, nullptr, "chosen", 3},
        {"caret in the last", 5, 3, nullptr, nullptr, "last", 1},
        {"selection of part of a statement", 0, 0, "select :label", " from big", "chosen", 1},
        {"selection of the first without its separator", 0, 0, "select name", ";", "row 2", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        frame->Editor()->Lines().SetText(text);
        if (c.CaretLine > 0) {
            frame->Editor()->SetCaretXY(c.CaretColumn, c.CaretLine);
        } else {
            const QString all = frame->Editor()->Lines().Text();
            const qsizetype from = all.indexOf(c.SelectFrom);
            frame->Editor()->SetSelectionStart(static_cast<int>(from));
            // Searched from the selection's start on, because " from big" also occurs in the first
            // statement, in front of the selection.
            frame->Editor()->SetSelectionEnd(static_cast<int>(all.indexOf(c.SelectTo, from)));
        }
        frame->ExecuteStatement();
        Wait();
        EXPECT_TRUE(Ui().Calls().empty());
        ASSERT_TRUE(frame->FrameResult().Active());
        EXPECT_EQ(Cell(0, 0), c.Expected);
        // The rows are counted after FetchAll, so the count is that of the whole result and not of
        // a part fetched so far.
        frame->FrameResult().FetchAll();
        EXPECT_EQ(frame->DBGrid()->model()->rowCount(), c.Rows);
        EXPECT_FALSE(frame->StatusText().contains("statement")) << "one statement, not a script";
    }
}

TEST_P(QueryScriptTest, StopInsideTheScriptEndsItThere) {
    struct TCase {
        const char* Name;
        bool AfterFirst; // stop once the first statement ran, else at once
    };
    const TCase cases[] = {{"at once", false}, {"inside the second statement", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Takes out what the case before may have inserted. A row 100 left over would spoil the
        // count that shows this case's own first insert.
        ExecStatements(dm->MainSession.ConnectionString(), dm->UserName.toStdString(),
                       dm->UserPassword.toStdString(), {"delete from big where id >= 100"});
        frame->Editor()->Lines().SetText(
            QStringLiteral("insert into big(id, name) values (100, 'first');\r\n%1;\r\n"
                           "insert into big(id, name) values (101, 'third');")
                .arg(GetParam().SlowStatement));
        frame->ExecuteScript();
        ASSERT_TRUE(frame->Executing());
        if (c.AfterFirst) {
            // Only the script's worker has the counter Ran(), so the cast also checks that
            // ExecuteScript started that kind of worker. The slow second statement keeps the
            // script from ending while the counter is polled.
            auto* script = dynamic_cast<TScriptThread*>(frame->StatementWorker());
            ASSERT_NE(script, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return script->Ran() >= 1; }, 20000));
        }
        frame->btnStop()->click();
        // The limit of 20 s is shorter than the 30 s of PostgreSQL's slow statement, so a Stop
        // that merely waited for the statement to end would fail here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 20000));
        EXPECT_EQ(frame->StatusText(), "Statement cancelled.");
        EXPECT_TRUE(Ui().Calls().empty()) << "a stop is the user's choice, not an error";
        EXPECT_EQ(Scalar("select count(*) from big where id = 101"), "0") << "the third did not run";
        // Row 100 is checked only in this case: a stop at once may come before or after the first
        // insert, so either count would be right there.
        if (c.AfterFirst) {
            EXPECT_EQ(Scalar("select count(*) from big where id = 100"), "1") << "the first stays done";
        }
    }
}

// The insert of 4 makes the trigger log 4 and 4 * 10 = 40, which sum to 44. The body also holds a
// CASE ... END, whose END must not be taken for the end of the trigger.
INSTANTIATE_TEST_SUITE_P(
    Sqlite, QueryScriptTest,
    ::testing::Values(TScriptDatabase{
        "Sqlite", false,
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) "
        "select count(*) from c",
        "drop table if exists body_t;\r\ndrop table if exists body_log;\r\n"
        "create table body_t(x integer);\r\ncreate table body_log(y integer);\r\n"
        "create trigger body_trg after insert on body_t\r\nbegin\r\n"
        "  insert into body_log values (new.x);\r\n"
        "  insert into body_log values (case when new.x > 0 then new.x * 10 else 0 end);\r\n"
        "end;\r\ninsert into body_t values (4);\r\nselect sum(y) from body_log",
        "44"}));
// body_f(4) gives 4 * 10 + 4 = 44. The dollar-quoted body has a ';' in a comment besides those
// that end its statements. The drop comes first because the function may still exist on the server
// from an earlier run.
INSTANTIATE_TEST_SUITE_P(
    PostgreSQL, QueryScriptTest,
    ::testing::Values(TScriptDatabase{
        "PostgreSQL", true, "select pg_sleep(30)",
        "drop function if exists body_f(integer);\r\n"
        "create function body_f(a integer) returns integer as $body$\r\n"
        "begin\r\n  a := a * 10; -- a comment; with a separator\r\n  return a + 4;\r\nend;\r\n"
        "$body$ language plpgsql;\r\nselect body_f(4)",
        "44"}));

// --- Scripts loaded as their own clients load them ---------------------------

// The base's kind of server, named outside its tests.
struct TServerOfBase : QueryFrameTestBase {
    using QueryFrameTestBase::TServer;
};
using TServer = TServerOfBase::TServer;

// Name also becomes the last part of the test's name, so it has to be unique in the list and made
// of letters and digits.
struct TClientCase {
    const char* Name;
    TServer Server;
    const char* File; // under tests/fixtures/scripts
};

void PrintTo(const TClientCase& c, std::ostream* os) {
    *os << c.Name;
}

// Splits a connection string at each ';' and every part at its first '=': "Data
// Source=db;Port=5433" gives db and 5433 under their keys. A value may hold further '=' but no
// ';'. Keys are trimmed, values are kept as written. An unset variable gives an empty map, on
// which at() throws.
std::map<QString, QString> ConnectionPairs(const char* variable) {
    std::map<QString, QString> pairs;
    for (const QString& part : QString::fromLocal8Bit(qgetenv(variable)).split(u';', Qt::SkipEmptyParts))
        pairs[part.section(u'=', 0, 0).trimmed()] = part.section(u'=', 1);
    return pairs;
}

// QUERBIT_FIXTURES has to name the folder above scripts; when it is unset, the path starts at
// /scripts and the test fails as it opens the file.
QString FixturePath(const char* file) {
    return QString::fromLocal8Bit(qgetenv("QUERBIT_FIXTURES")) + "/scripts/" + file;
}

// Each case owns two spaces of the same kind: a schema in PostgreSQL, a database in MariaDB, a
// file in SQLite. The frame loads the script into m_appSpace, the server's client into
// m_clientSpace, so neither run sees the other's tables.
class QueryScriptClientTest : public QueryFrameTestBase, public ::testing::TestWithParam<TClientCase> {
protected:
    void SetUp() override {
        // Both spaces start empty, also when an earlier test of this process
        // (a whole-program run) loaded a script into them.
        const TServer server = GetParam().Server;
        if (server == TServer::Postgres) {
            const TPgServer pg = PostgresServer();
            if (!pg.Available)
                GTEST_SKIP() << NoPostgres;
            // The names and the login are set before the Client call below, which builds its
            // command and logs in with them.
            m_appSpace = QString::fromStdString(pg.Schema);
            m_clientSpace = m_appSpace + "_client";
            m_password = QString::fromStdString(pg.Password);
            m_user = QString::fromStdString(pg.User);
            // Runs with public as its schema, because the two schemas it drops and creates may not
            // exist yet.
            Client("psql",
                   {"-c", QStringLiteral(
                              "drop schema if exists %1 cascade; create schema %1; drop schema if exists "
                              "%2 cascade; create schema %2")
                              .arg(m_appSpace, m_clientSpace)},
                   "public");
        } else if (server == TServer::MariaDB) {
            const TMariaDbServer my = MariaDbServer();
            if (!my.Available)
                GTEST_SKIP() << NoMariaDb;
            m_appSpace = QString::fromStdString(my.Database);
            m_clientSpace = m_appSpace + "_c";
            m_password = QString::fromStdString(my.Password);
            m_user = QString::fromStdString(my.User);
            // The client needs an existing database to connect to, and information_schema is there
            // whether or not the two databases are.
            Client("mariadb",
                   {"-e",
                    QStringLiteral("drop database if exists %1; create database %1 character set utf8mb4 "
                                   "collate utf8mb4_unicode_ci; drop database if exists %2; create database "
                                   "%2 character set utf8mb4 collate utf8mb4_unicode_ci")
                        .arg(m_appSpace, m_clientSpace)},
                   "information_schema");
        } else {
            // Has to be the file the frame's connection opens, because Snapshot reads the frame's
            // tables from this path. sqlite3 creates the other file itself.
            m_appSpace = dir.path() + "/test.db";
            m_clientSpace = dir.path() + "/client.db";
        }
        // Comes after the spaces are made anew: the table big is created in the frame's space, and
        // a later drop would remove it again.
        if (!ConnectWithBigTable(server, "insert into big(id, name) values (1, 'one')"))
            GTEST_SKIP() << (server == TServer::Postgres ? NoPostgres : NoMariaDb);
    }

    // Runs the database's own client on `space` (schema, database or file)
    // with `arguments`, `input` (a file) as its standard input; its output.
    QString Client(const QString& program, const QStringList& arguments, const QString& space,
                   const QString& input = QString(), const QStringList& after = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QStringList args;
        const TServer server = GetParam().Server;
        if (server == TServer::Postgres) {
            const auto pairs = ConnectionPairs("QUERBIT_TEST_PG");
            env.insert("PGPASSWORD", m_password);
            env.insert("PGCLIENTENCODING", "UTF8");
            // Makes `space` the current schema of the session, so unqualified names in a script
            // and current_schema() in Snapshot both refer to it.
            env.insert("PGOPTIONS", "-c search_path=" + space);
            // -X leaves out the user's psqlrc, and -q with -At gives bare rows without headers or
            // alignment, which Snapshot can split into lines. ON_ERROR_STOP makes psql end with an
            // error code at the first failing statement of a file; without it the check of the
            // exit code would miss the failure.
            args << "-X"
                 << "-q"
                 << "-At"
                 << "-v"
                 << "ON_ERROR_STOP=1"
                 << "-h" << pairs.at("Data Source") << "-p" << pairs.at("Port") << "-U" << m_user << "-d"
                 << pairs.at("Initial Catalog");
        } else if (server == TServer::MariaDB) {
            const auto pairs = ConnectionPairs("QUERBIT_TEST_MYSQL");
            env.insert("MYSQL_PWD", m_password);
            // The scripts are UTF-8; without a locale (a minimal system) the
            // client would take them as latin1.
            args << "--default-character-set=utf8mb4"
                 << "-h" << pairs.at("Data Source") << "-P" << pairs.at("Port") << "-u" << m_user;
        }
        args << arguments;
        // Each program wants its space in another place. The MariaDB programs take the database
        // after the options and, for the dump, the table names behind it, which is what `after` is
        // for. sqlite3 takes its file before the commands. psql has its schema from the
        // environment already.
        if (server == TServer::MariaDB)
            args << space;
        if (server == TServer::Sqlite)
            args.prepend(space);
        args << after;
        process.setProcessEnvironment(env);
        if (!input.isEmpty())
            process.setStandardInputFile(input);
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0)
            << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // What `space` holds: each table (big and the SQLite file's t, the
    // frame's own, left out) with
    // its count of rows, then its rows in a sorted text form.
    QStringList Snapshot(const QString& space) {
        const TServer server = GetParam().Server;
        QString tables;
        if (server == TServer::Postgres)
            tables = Client("psql",
                            {"-c", "select table_name from information_schema.tables where table_schema = "
                                   "current_schema() and table_type = 'BASE TABLE' order by 1"},
                            space);
        else if (server == TServer::MariaDB)
            tables = Client("mariadb", {"-N", "-B", "-e", "show full tables where table_type = 'BASE TABLE'"},
                            space);
        else
            tables =
                Client("sqlite3", {"select name from sqlite_master where type = 'table' order by 1"}, space);
        QStringList snapshot;
        for (const QString& row : tables.split(u'\n', Qt::SkipEmptyParts)) {
            // MariaDB's "show full tables" puts a tab and the table's type behind the name; the
            // other clients print the name alone, which passes unchanged.
            const QString table = row.section(u'\t', 0, 0);
            if (table == "big" || (server == TServer::Sqlite && table == "t"))
                continue;
            QStringList rows;
            if (server == TServer::Postgres) {
                // Casts the whole row to text, so the query needs no column names. The table's
                // name goes in unquoted, so a fixture's tables need plain lower-case names.
                rows = Client("psql", {"-c", QStringLiteral("select t::text from %1 t").arg(table)}, space)
                           .split(u'\n', Qt::SkipEmptyParts);
            } else if (server == TServer::MariaDB) {
                // Without extended inserts the dump writes an INSERT for each row, so that the
                // sort below orders rows and a difference shows up in a single line.
                rows = Client("mariadb-dump",
                              {"--compact", "--skip-comments", "--no-create-info", "--skip-extended-insert",
                               "--skip-triggers"},
                              space, QString(), {table})
                           .split(u'\n', Qt::SkipEmptyParts);
            } else {
                // .dump also writes the CREATE and transaction lines; only the INSERT lines are
                // kept as rows.
                for (const QString& line :
                     Client("sqlite3", {".dump " + table}, space).split(u'\n', Qt::SkipEmptyParts))
                    if (line.startsWith("INSERT INTO"))
                        rows << line;
            }
            // The queries and dumps promise no common row order for the two spaces, so rows are
            // compared sorted. The count below is one of lines: a text with a line break counts
            // more than once, in both spaces alike.
            rows.sort();
            snapshot << QStringLiteral("%1: %2 rows").arg(table).arg(rows.size()) << rows;
        }
        return snapshot;
    }

    void Wait() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
    }

    QString m_appSpace, m_clientSpace, m_user, m_password;
};

TEST_P(QueryScriptClientTest, LoadsAsTheDatabasesOwnClientLoadsIt) {
    QFile file(FixturePath(GetParam().File));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    frame->Editor()->Lines().SetText(QString::fromUtf8(file.readAll()));
    frame->ExecuteScript();
    Wait();
    // A box means that a statement failed or the script was refused; its text becomes the failure
    // message, and the comparison still runs to show what is missing.
    for (const TUiCall& call : Ui().Calls())
        ADD_FAILURE() << call.text.toStdString();
    EXPECT_TRUE(frame->StatusText().contains(" statements")) << frame->StatusText().toStdString();

    const TServer server = GetParam().Server;
    if (server == TServer::Postgres)
        Client("psql", {"-f", file.fileName()}, m_clientSpace);
    else if (server == TServer::MariaDB)
        Client("mariadb", {}, m_clientSpace, file.fileName());
    else
        Client("sqlite3", {}, m_clientSpace, file.fileName());

    const QStringList loaded = Snapshot(m_appSpace);
    // Each table adds a heading line and its rows, so two tables with one row each already give 4.
    // Without this check two empty snapshots would count as equal.
    EXPECT_GE(loaded.size(), 4) << "the fixture makes tables with rows";
    EXPECT_EQ(loaded.join(u'\n').toStdString(), Snapshot(m_clientSpace).join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, QueryScriptClientTest,
    ::testing::Values(TClientCase{"ChinookSqlite", TServer::Sqlite, "chinook_sqlite.sql"},
                      TClientCase{"ChinookPostgres", TServer::Postgres, "chinook_pg.sql"},
                      TClientCase{"ChinookMariaDb", TServer::MariaDB, "chinook_mariadb.sql"},
                      TClientCase{"PagilaLikePostgres", TServer::Postgres, "pagila_like_pg.sql"},
                      TClientCase{"PgDumpWithCopy", TServer::Postgres, "pg_dump.sql"},
                      TClientCase{"SakilaLikeWithDelimiter", TServer::MariaDB, "sakila_like_mariadb.sql"},
                      TClientCase{"MariaDbDump", TServer::MariaDB, "mariadb_dump.sql"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Stop while a COPY ... FROM stdin loads its inline data: the COPY ends,
// cancelled, none of its rows stay, and nothing after it runs. The statement
// under the caret that is such a COPY goes with its data too.
class QueryScriptCopyTest : public QueryFrameTestBase, public ::testing::Test {};

TEST_F(QueryScriptCopyTest, StopEndsACopyFromStdinAndTheCaretRunsOneWithItsData) {
    if (!ConnectWithBigTable(TServer::Postgres, "insert into big(id, name) values (1, 'one')"))
        GTEST_SKIP() << NoPostgres;
    // The trigger sleeps 0.01 s for each row, so the 3000 rows below need at least 30 s. That
    // leaves the COPY still running when Stop comes after 300 ms, and a COPY that ran on to its
    // end would exceed the 20 s limit.
    ExecStatements(
        dm->MainSession.ConnectionString(), dm->UserName.toStdString(), dm->UserPassword.toStdString(),
        {"create table slow_copy(x integer)",
         "create function slow_row() returns trigger language plpgsql as $$ begin perform "
         "pg_sleep(0.01); return new; end $$",
         "create trigger slow_row before insert on slow_copy for each row execute function slow_row()"});
    QString script = QStringLiteral("COPY slow_copy (x) FROM stdin;\n");
    for (int i = 0; i < 3000; ++i)
        script += QString::number(i) + u'\n';
    script += QStringLiteral("\\.\ninsert into big(id, name) values (2, 'after');\n");
    frame->Editor()->Lines().SetText(script);
    frame->ExecuteScript();
    ASSERT_TRUE(frame->Executing());
    QTest::qWait(300);
    frame->btnStop()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 20000));
    EXPECT_EQ(frame->StatusText(), "Statement cancelled.");
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Ui().Calls().empty()) << Ui().Calls().front().text.toStdString();

    frame->Editor()->Lines().SetText(
        "select (select count(*) from slow_copy) || ' ' || (select count(*) from big)");
    frame->ExecuteQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
    // 0 rows in slow_copy: the rows already sent went with the cancelled COPY. 1 row in big: the
    // insert behind the data did not run.
    EXPECT_EQ(frame->DBGrid()->model()->index(0, 0).data().toString(), "0 1");

    frame->Editor()->Lines().SetText(
        "select 1;\ncopy big (id, name) from stdin;\n7\tseven\n8\teight\n\\.\nselect 2;");
    frame->Editor()->SetCaretXY(3, 2);
    frame->ExecuteStatement();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
    EXPECT_TRUE(Ui().Calls().empty()) << Ui().Calls().front().text.toStdString();
    EXPECT_TRUE(frame->StatusText().startsWith("1 statement, 2 rows affected · "))
        << frame->StatusText().toStdString();
}

// A command only the database's own client runs refuses the whole script
// before its first statement: the DROP and CREATE in front of it do not run.
class QueryScriptRefusedTest : public QueryFrameTestBase, public ::testing::TestWithParam<TServer> {};

TEST_P(QueryScriptRefusedTest, ClientCommandRunsNothing) {
    const bool postgres = GetParam() == TServer::Postgres;
    if (!ConnectWithBigTable(GetParam(), "insert into big(id, name) values (1, 'one')"))
        GTEST_SKIP() << NoPostgres;
    Ui().PushButton(TMsgButton::OK);
    frame->Editor()->Lines().SetText(postgres ? "DROP TABLE big;\nCREATE TABLE refused_t (x integer);\n"
                                                "\\c chinook\nINSERT INTO refused_t VALUES (1);"
                                              : "DROP TABLE big;\nCREATE TABLE refused_t (x integer);\n"
                                                ".mode csv\nINSERT INTO refused_t VALUES (1);");
    frame->ExecuteScript();
    // Read without waiting: the refusal must already have happened when ExecuteScript returns.
    EXPECT_FALSE(frame->Executing()) << "nothing started";
    const std::vector<TUiCall> boxes = Ui().Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(postgres
                                             ? "Execute error:\n\rline 3: \\c chinook is a command of psql"
                                             : "Execute error:\n\rline 3: .mode csv is a command of sqlite3"))
        << boxes[0].text.toStdString();
    frame->Editor()->Lines().SetText("select count(*) from big");
    frame->ExecuteQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 60000));
    // The 1 is the row inserted at the start; after a DROP the table would be gone and the select
    // would fail.
    EXPECT_EQ(frame->DBGrid()->model()->index(0, 0).data().toString(), "1") << "the DROP did not run";
}

// The test has a script and a message for psql and for sqlite3 only, and takes the latter for any
// server but PostgreSQL, so a further server here needs its own texts there.
INSTANTIATE_TEST_SUITE_P(Clients, QueryScriptRefusedTest,
                         ::testing::Values(TServer::Sqlite, TServer::Postgres), [](const auto& info) {
                             return std::string(info.param == TServer::Sqlite ? "Sqlite" : "Postgres");
                         });

} // namespace
