// SQLite lock waits: the busy timeout read from the Extended Properties, an
// apply that waits for another connection's lock while the thread's events
// run (a timer fires, the lock is let go by one, the apply goes through), a
// wait that outlasts its timeout (SQLite's "database is locked", the changes
// kept), and the connection refusing any use from those events. Another
// connection is a second SQLite handle on the same file, as another program
// would hold it.
#include "data/access/SqliteBusyWait.h"

#include "AccessTestDb.h"
#include "data/access/ClientDataSet.h"
#include "platform/core/Exception.h"
#include "support/TestDatabases.h"

#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

TEST(SqliteBusyTimeout, ComesFromTheDriverOptions) {
    struct TCase {
        const char* Options;
        int Expected;
    };
    const TCase cases[] = {
        {"", DefaultSqliteBusyTimeoutMs},
        {"QSQLITE_BUSY_TIMEOUT=300", 300},
        {" QSQLITE_BUSY_TIMEOUT = 250 ;QSQLITE_OPEN_READONLY", 250},
        {"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10", 10},
        {"QSQLITE_BUSY_TIMEOUT=0", 0},
        {"QSQLITE_BUSY_TIMEOUT=abc", DefaultSqliteBusyTimeoutMs},
        {"QSQLITE_BUSY_TIMEOUT=12x", DefaultSqliteBusyTimeoutMs},
        {"QSQLITE_BUSY_TIMEOUT", DefaultSqliteBusyTimeoutMs},
        {"QSQLITE_BUSY_TIMEOUT=99999999999", DefaultSqliteBusyTimeoutMs},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SqliteBusyTimeoutMs(c.Options), c.Expected) << "'" << c.Options << "'";
}

// Another connection on the test's database file, holding its lock from Hold
// until Release.
class TOtherConnection {
public:
    explicit TOtherConnection(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw Exception("cannot open " + path);
    }
    ~TOtherConnection() {
        Release();
        sqlite3_close(m_handle);
    }
    void Hold() { Exec("BEGIN EXCLUSIVE"); }
    void Release() {
        if (sqlite3_get_autocommit(m_handle) == 0)
            Exec("COMMIT");
    }

private:
    void Exec(const char* sql) {
        if (sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Exception(std::string(sql) + ": " + sqlite3_errmsg(m_handle));
    }
    sqlite3* m_handle = nullptr;
};

class SqliteLockWait : public ::testing::Test {
protected:
    // items(id primary key, name) with `rows` rows, on a connection whose
    // driver options are `options`; `wal` puts the file in WAL mode, where
    // readers do not wait for a writer.
    void Open(const std::string& options, int rows = 3, bool wal = false) {
        path = CreateSqliteFile(dir.path(), "lock.db").toStdString();
        std::string cs = "Provider=SQLite;Data Source=" + path;
        if (!options.empty())
            cs += ";Extended Properties=\"" + options + "\"";
        connection.SetConnectionString(cs);
        connection.Open("", "");
        if (wal)
            Scalar(connection, "pragma journal_mode=wal");
        Exec(connection, "create table items(id integer primary key, name varchar(20))");
        Exec(connection, "insert into items with recursive c(n) as (select 1 union all select n + 1 from c "
                         "where n < " +
                             std::to_string(rows) + ") select n, 'item' || n from c");
        query.SQL().SetText("select * from items order by id");
        data.Open();
    }
    void EditFirstName(const std::string& name) {
        data.GoTo(0);
        data.Edit();
        data.FieldByName("name").SetValue(TValue::FromText(name));
        data.Post();
    }
    std::string StoredFirstName() {
        return Scalar(connection, "select name from items where id = 1").ToText();
    }
    // A timer on this thread that counts how often it fired.
    void StartTicker() {
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start();
    }
    // `action` once, from this thread's event loop, after `ms`.
    void Later(int ms, std::function<void()> action) {
        QTimer::singleShot(ms, [action = std::move(action)] { action(); });
    }

    QTemporaryDir dir;
    std::string path;
    TConnection connection;
    TQuery query{&connection};
    TClientDataSet data{&query};
    QTimer ticker;
    int ticks = 0;
};

TEST_F(SqliteLockWait, ApplyWaitsWithTheEventsRunningAndGoesThroughOnceTheLockIsFree) {
    Open(""); // the default wait of 5 s
    EditFirstName("washer");
    TOtherConnection other(path);
    other.Hold();
    StartTicker();
    bool released = false;
    Later(1000, [&] {
        other.Release();
        released = true;
    });
    data.ApplyUpdates();
    EXPECT_TRUE(released) << "the apply waited for the lock, and the timer that let it go ran meanwhile";
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(data.ChangeCount(), 0);
    EXPECT_EQ(StoredFirstName(), "washer");
}

TEST_F(SqliteLockWait, AWaitLongerThanTheTimeoutFailsWithTheDatabasesMessageAndKeepsTheChanges) {
    Open("QSQLITE_BUSY_TIMEOUT=200");
    EditFirstName("washer");
    TOtherConnection other(path);
    other.Hold();
    StartTicker();
    try {
        data.ApplyUpdates();
        FAIL() << "the apply went through a lock held by another connection";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "database is locked");
    }
    EXPECT_GE(ticks, 1) << "the events ran while the apply waited";
    EXPECT_EQ(data.ChangeCount(), 1);
    EXPECT_EQ(data.FieldByName("name").AsString(), "washer");

    other.Release();
    data.ApplyUpdates();
    EXPECT_EQ(data.ChangeCount(), 0);
    EXPECT_EQ(StoredFirstName(), "washer");
}

TEST_F(SqliteLockWait, NoWaitWithATimeoutOfZero) {
    Open("QSQLITE_BUSY_TIMEOUT=0");
    EditFirstName("washer");
    TOtherConnection other(path);
    other.Hold();
    StartTicker();
    EXPECT_THROW(data.ApplyUpdates(), Exception);
    EXPECT_EQ(ticks, 0) << "no events ran: the statement did not wait";
    EXPECT_EQ(data.ChangeCount(), 1);
}

TEST_F(SqliteLockWait, EventsDuringTheWaitCannotUseTheConnection) {
    Open("");
    EditFirstName("washer");
    TOtherConnection other(path);
    other.Hold();
    bool checked = false;
    Later(50, [&] {
        EXPECT_TRUE(connection.WaitingForLock());
        TQuery another(&connection);
        another.SQL().SetText("select count(*) from items");
        EXPECT_THROW(another.Open(), Exception) << "SQLite allows no use of the handle inside its wait";
        EXPECT_THROW(connection.Close(), Exception);
        checked = true;
    });
    Later(300, [&] { other.Release(); });
    data.ApplyUpdates();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(connection.WaitingForLock());
    EXPECT_EQ(StoredFirstName(), "washer");
    EXPECT_EQ(Scalar(connection, "select count(*) from items").ToText(), "3") << "usable again";
}

TEST_F(SqliteLockWait, AConnectionWithHalfReadRowsFailsAtOnceInsteadOfWaiting) {
    // SQLite does not wait while the connection itself reads (the 70 rows not
    // fetched yet): both sides could wait for each other for ever.
    Open("", 100, true);
    ASSERT_FALSE(data.AllFetched());
    EditFirstName("washer");
    TOtherConnection other(path);
    other.Hold();
    StartTicker();
    EXPECT_THROW(data.ApplyUpdates(), Exception);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(data.ChangeCount(), 1);
}

// A result read part way on a connection that then sits idle lets go of the
// database's read lock, so another program (a plain SQLite connection here)
// can write; the reader then goes on where it was, every row once.
TEST(SqliteIdleResult, LetsOtherProgramsWriteAndReadsOnWhereItWas) {
    QTemporaryDir dir;
    const std::string path = CreateSqliteFile(dir.path(), "idle.db").toStdString();
    TWorker worker;
    TConnection connection;
    connection.MoveToThread(worker.Thread());
    connection.SetConnectionString("Provider=SQLite;Data Source=" + path);
    connection.Open("", "");
    constexpr int Rows = 5000;
    Exec(connection, "create table items(id integer primary key, name varchar(20))");
    Exec(connection,
         "insert into items with recursive c(n) as (select 1 union all select n + 1 from c where n < " +
             std::to_string(Rows) + ") select n, 'item' || n from c");
    TQuery query(&connection);
    query.SQL().SetText("select id, name from items order by id");
    query.Open();
    std::vector<TRowValues> rows = query.ReadRows(30);
    ASSERT_TRUE(query.Streaming());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Long enough for the idle reader to let go; a reader holding its lock
    // for ever makes this fail with "database is locked".
    sqlite3_busy_timeout(other, 60000);
    char* error = nullptr;
    const int rc = sqlite3_exec(other, "create table written(a integer)", nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(other);

    while (!query.Eof())
        for (TRowValues& row : query.ReadRows(1000))
            rows.push_back(std::move(row));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Rows));
    for (int i = 0; i < Rows; ++i)
        ASSERT_EQ(rows[static_cast<std::size_t>(i)][0].AsInt(), i + 1);
    query.Close();
    connection.Close();
}

// A statement that writes is never run a second time to go on reading it.
TEST(SqliteIdleResult, AStatementThatWritesIsNotParked) {
    QTemporaryDir dir;
    const std::string path = CreateSqliteFile(dir.path(), "returning.db").toStdString();
    TWorker worker;
    TConnection connection;
    connection.MoveToThread(worker.Thread());
    connection.SetConnectionString("Provider=SQLite;Data Source=" + path);
    connection.Open("", "");
    Exec(connection, "create table log(id integer primary key, n integer)");
    TQuery query(&connection);
    query.SQL().SetText("insert into log(n) with recursive c(n) as (select 1 union all select n + 1 from c "
                        "where n < 100) select n from c returning id");
    query.Open();
    std::vector<TRowValues> rows = query.ReadRows(10);
    // Idle past the parking time, then read on.
    QThread::msleep(TConnection::ParkAfterMilliseconds + 500);
    while (!query.Eof())
        for (TRowValues& row : query.ReadRows(1000))
            rows.push_back(std::move(row));
    EXPECT_EQ(rows.size(), 100U);
    query.Close();
    EXPECT_EQ(Scalar(connection, "select count(*) from log").AsInt(), 100);
    connection.Close();
}

} // namespace
