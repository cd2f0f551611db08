// Connections: errors on open, read-only mode, the connection's own thread,
// cancelling a running statement and a server connection that goes away.
#include "AccessTestDb.h"
#include "data/access/ClientDataSet.h"
#include "platform/core/Exception.h"
#include "support/TestDatabases.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

std::string OpenError(const std::string& connectionString, const std::string& user = "",
                      const std::string& password = "", TConnectMode mode = TConnectMode::cmReadWrite) {
    TConnection connection;
    connection.SetConnectionString(connectionString);
    connection.SetMode(mode);
    try {
        connection.Open(user, password);
    } catch (const Exception& e) {
        EXPECT_FALSE(connection.Connected());
        return e.Message();
    }
    return "(opened)";
}

TEST(ConnectErrors, UnknownProviderIsNamed) {
    EXPECT_EQ(OpenError("Provider=Foo;Data Source=x"), "Unknown provider 'Foo'");
}

TEST(ConnectErrors, MalformedStringIsRefusedWhenSet) {
    TConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=a.db");
    EXPECT_THROW(connection.SetConnectionString("Provider=SQLite;abc"), Exception);
    EXPECT_EQ(connection.ConnectionString(), "Provider=SQLite;Data Source=a.db");
}

TEST(ConnectErrorsSqlite, MissingFileIsNotCreated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("missing.db");
    for (TConnectMode mode : {TConnectMode::cmReadWrite, TConnectMode::cmRead}) {
        EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + path.toStdString(), "", "", mode),
                  "Database file not found: " + path.toStdString());
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(ConnectErrorsSqlite, RelativePathIsTakenFromTheExecutablesFolder) {
    const std::string message = OpenError("Data Source=no-such-querbit-file.db");
    EXPECT_EQ(message,
              "Database file not found: " +
                  (QCoreApplication::applicationDirPath() + "/no-such-querbit-file.db").toStdString());
}

TEST(ConnectErrorsPostgres, WrongPasswordShowsTheServersMessage) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    const std::string wrong = "not-the-password-" + pg.Password;
    const std::string message = OpenError(pg.ConnectionString, pg.User, wrong);
    EXPECT_NE(message.find("password authentication failed for user"), std::string::npos) << message;
    EXPECT_EQ(message.find(wrong), std::string::npos) << "the password must not be shown";
}

TEST(ConnectErrorsPostgres, ConnectionStringCredentialsAreNotUsed) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    // A password in the string is dropped: the login's (empty) one is what counts.
    const std::string message = OpenError(pg.ConnectionString + ";Password=" + pg.Password, pg.User, "");
    EXPECT_NE(message, "(opened)");
}

class ConnectionModes : public TDbTest {};

TEST_P(ConnectionModes, ReadModeRefusesWrites) {
    if (GetParam() == TTestDbKind::Odbc)
        GTEST_SKIP() << "the SQLite ODBC driver takes SQL_MODE_READ_ONLY as a hint and still writes";
    Exec(Conn(), "create table m(a integer)");
    auto reader = Db().Connect(TConnectMode::cmRead);
    EXPECT_EQ(Scalar(*reader, "select count(*) from m").AsInt(), 0);
    EXPECT_THROW(Exec(*reader, "insert into m values (1)"), Exception);
    EXPECT_EQ(Scalar(Conn(), "select count(*) from m").AsInt(), 0);
}

TEST_P(ConnectionModes, ReopenClosesTheOldConnectionFirst) {
    Exec(Conn(), "create table r(a integer)");
    Conn().Open(Db().User(), Db().Password());
    Db().UseTestSchema(Conn());
    EXPECT_TRUE(Conn().Connected());
    EXPECT_EQ(Scalar(Conn(), "select count(*) from r").AsInt(), 0);
    Conn().Close();
    EXPECT_FALSE(Conn().Connected());
    EXPECT_THROW(Scalar(Conn(), "select 1"), Exception);
}

TEST_P(ConnectionModes, ProviderIsReadFromOneAndSetOnAnother) {
    TConnection other;
    other.SetConnectionString(Conn().ConnectionString());
    other.SetProvider(Conn().Provider());
    EXPECT_EQ(other.Driver(), Db().Driver());
    other.Open(Db().User(), Db().Password());
    EXPECT_TRUE(other.Connected());
}

QB_INSTANTIATE_FOR_DATABASES(ConnectionModes);

class ConnectionThreads : public ::testing::TestWithParam<TTestDbKind> {};

TEST_P(ConnectionThreads, ConnectionOnAWorkerIsReadFromTheMainThread) {
    TAccessTestDb db(GetParam());
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    TWorker worker;
    {
        auto setup = db.Connect();
        Exec(*setup, "create table big(n integer)");
        Exec(*setup, "insert into big values (1)");
        for (int i = 0; i < 6; ++i) // 64 rows
            Exec(*setup, "insert into big select n + (select max(n) from big) from big");
    }
    TConnection connection;
    connection.MoveToThread(worker.Thread());
    connection.SetConnectionString(db.ConnectionString());
    connection.Open(db.User(), db.Password());
    db.UseTestSchema(connection);
    EXPECT_EQ(connection.Run([] { return QThread::currentThread(); }), worker.Thread());
    EXPECT_EQ(connection.Run([&] { return connection.Database().driver()->thread(); }), worker.Thread());
    EXPECT_THROW(connection.Database(), Exception) << "the driver is not reachable from the main thread";

    TQuery query(&connection);
    query.SQL().SetText("select n from big order by n");
    TClientDataSet data(&query);
    data.Open(); // from the main thread: every fetch hops to the worker
    EXPECT_EQ(data.RecordCount(), 30);
    EXPECT_TRUE(data.EnsureFetched(63));
    EXPECT_EQ(data.ValueAt(63, 0), TValue::FromInt(64));
    EXPECT_FALSE(data.EnsureFetched(64));

    // Errors raised on the worker reach the caller.
    TQuery bad(&connection);
    bad.SQL().SetText("select * from no_such_table");
    EXPECT_THROW(bad.Open(), Exception);
    data.Close();
    query.Close();
    connection.Close();
    EXPECT_FALSE(connection.Connected());
}

QB_INSTANTIATE_FOR_DATABASES(ConnectionThreads);

TEST(ConnectionThreads, MovingAnOpenConnectionIsRefused) {
    QTemporaryDir dir;
    const QString path = CreateSqliteFile(dir.path());
    TConnection connection;
    connection.SetConnectionString("Data Source=" + path.toStdString());
    connection.Open("", "");
    TWorker worker;
    EXPECT_THROW(connection.MoveToThread(worker.Thread()), Exception);
}

// Opens `sql` on a connection living on a worker, from a third thread, and
// cancels it from the main thread once it runs.
// A parameter the statement names gets `parameter` as its text.
std::string CancelRunningStatement(TAccessTestDb& db, const std::string& sql,
                                   const std::string& parameter = {}) {
    TWorker worker;
    TConnection connection;
    connection.MoveToThread(worker.Thread());
    connection.SetConnectionString(db.ConnectionString());
    connection.Open(db.User(), db.Password());
    TQuery query(&connection);
    query.SQL().SetText(sql);
    for (TParam& p : query.Parameters())
        p.SetAsString(parameter);
    auto running = std::async(std::launch::async, [&]() -> std::string {
        try {
            query.Open();
            return "(finished)";
        } catch (const Exception& e) {
            return e.Message();
        }
    });
    // Cancel until the statement has ended: a cancel that comes before the
    // statement starts is a no-op.
    while (running.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        connection.Cancel();
    const std::string message = running.get();
    // The connection is still usable afterwards.
    EXPECT_EQ(Scalar(connection, "select 1").AsInt(), 1);
    return message;
}

TEST(CancelSqlite, InterruptsARecursiveQuery) {
    TAccessTestDb db(TTestDbKind::Sqlite);
    const std::string message = CancelRunningStatement(
        db, "with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000000000) "
            "select count(*) from c");
    EXPECT_NE(message.find("interrupt"), std::string::npos) << message;
}

TEST(CancelPostgres, CancelsASleepingStatement) {
    TAccessTestDb db(TTestDbKind::Postgres);
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    const std::string message = CancelRunningStatement(db, "select pg_sleep(30)");
    EXPECT_NE(message.find("canceling statement due to user request"), std::string::npos) << message;
}

// ODBC: SQLCancel on the running statement's handle. Debian's SQLite ODBC
// driver interrupts SQLite, so the statement ends as interrupted; with and
// without parameters (a statement with parameters is prepared either way).
TEST(CancelOdbc, CancelsTheRunningStatementsHandle) {
    TAccessTestDb db(TTestDbKind::Odbc);
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    const char* const statements[] = {
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000000000) "
        "select count(*) from c",
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < :last) select count(*) "
        "from c",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        const std::string message = CancelRunningStatement(db, sql, "100000000000");
        EXPECT_NE(message.find("interrupted"), std::string::npos) << message;
    }
}

// MySQL/MariaDB: KILL QUERY with the session's id, sent on a second session.
// Whatever the statement does, it ends as interrupted, and the session goes on.
TEST(CancelMariaDB, KillsTheRunningStatementOnASecondSession) {
    TAccessTestDb db(TTestDbKind::MariaDB);
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    Exec(*db.Connect(), "create table locked(id integer primary key)");
    Exec(*db.Connect(), "insert into locked values (1)");
    // A second session holds the row, so the locking read waits for it.
    auto holder = db.Connect();
    Exec(*holder, "start transaction");
    Exec(*holder, "select id from locked for update");
    struct TCase {
        const char* Sql;
        const char* Says;
    };
    const TCase cases[] = {
        {"select sleep(30)", "Query execution was interrupted (1317)"},
        {"select sum(a.seq * b.seq) from seq_1_to_100000 a, seq_1_to_100000 b",
         "Query execution was interrupted (1317)"},
        {"select id from locked for update", "Query execution was interrupted (1317)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        const std::string message = CancelRunningStatement(db, c.Sql);
        EXPECT_EQ(message, c.Says);
    }
}

// MySQL/MariaDB: a session the server ended (KILL from a second session)
// while a statement ran, or between statements. The statement that meets the
// loss says "Connection lost: ..." and is not run again; the one after it
// runs on a session opened again with the kept login. Between statements the
// closed socket is noticed first, and the next statement runs at once, unless
// a transaction was open: its work is gone, and the next statement says so.
TEST(DatabaseGoneAwayMariaDB, TheStatementThatMeetsTheLossSaysSoAndTheNextRuns) {
    TAccessTestDb db(TTestDbKind::MariaDB);
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    struct TCase {
        const char* Name;
        bool DuringTheStatement;
        bool InTransaction = false;
    };
    const TCase cases[] = {{"killed while a statement runs", true},
                           {"killed between statements", false},
                           {"killed between statements of a transaction", false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // On a thread of its own, so that a statement on it may run from another thread.
        TWorker worker;
        auto victim = std::make_unique<TConnection>();
        victim->MoveToThread(worker.Thread());
        victim->SetConnectionString(db.ConnectionString());
        victim->Open(db.User(), db.Password());
        auto killer = db.Connect();
        const std::string id = Scalar(*victim, "select connection_id()").ToText();
        auto gone = [&] {
            return Scalar(*killer, "select count(*) from information_schema.processlist where id = " + id)
                       .AsInt() == 0;
        };
        std::string message = "(ran)";
        if (c.DuringTheStatement) {
            auto running = std::async(std::launch::async, [&]() -> std::string {
                try {
                    Scalar(*victim, "select sleep(30)");
                    return "(ran)";
                } catch (const Exception& e) {
                    return e.Message();
                }
            });
            while (Scalar(*killer, "select count(*) from information_schema.processlist where id = " + id +
                                       " and info like 'select sleep%'")
                       .AsInt() == 0)
                QThread::msleep(5);
            Exec(*killer, "kill " + id);
            message = running.get();
        } else {
            if (c.InTransaction)
                Exec(*victim, "start transaction");
            Exec(*killer, "kill " + id);
            while (!gone())
                QThread::msleep(5);
            try {
                Scalar(*victim, "select 1");
            } catch (const Exception& e) {
                message = e.Message();
            }
        }
        if (c.DuringTheStatement || c.InTransaction) {
            EXPECT_EQ(message.rfind("Connection lost: ", 0), 0u) << message;
            EXPECT_EQ(message.find("Unable to"), std::string::npos) << message;
            EXPECT_TRUE(victim->Lost());
        } else {
            EXPECT_EQ(message, "(ran)");
        }
        EXPECT_EQ(Scalar(*victim, "select 2").AsInt(), 2);
        EXPECT_NE(Scalar(*victim, "select connection_id()").ToText(), id);
        victim->Close();
    }
}

// A session that the server ended is opened again on the next statement
// (LostConnectionTest); closing the connection instead forgets the login.
TEST(DatabaseGoneAwayPostgres, CloseAfterTheSessionEndedForgetsTheLogin) {
    TAccessTestDb db(TTestDbKind::Postgres);
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    auto victim = db.Connect();
    auto killer = db.Connect();
    const TValue pid = Scalar(*victim, "select pg_backend_pid()");
    EXPECT_TRUE(Scalar(*killer, "select pg_terminate_backend(" + pid.ToText() + ")").AsBool());
    victim->Close();
    EXPECT_FALSE(victim->Connected());
    EXPECT_FALSE(victim->Lost());
    try {
        Scalar(*victim, "select 1");
        FAIL() << "a closed connection ran a statement";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Not connected to a database");
    }
}

} // namespace
