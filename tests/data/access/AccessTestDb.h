#pragma once
// The four databases the access layer's shared cases run against: an SQLite
// file in a temporary folder, the throwaway PostgreSQL server (each test gets a
// schema of its own on it, so tests may run in parallel), an SQLite file
// reached through Debian's SQLite ODBC driver, and the throwaway MariaDB server
// through the MySQL provider (each test gets a database of its own there).
// Test names carry the database (instantiations Sqlite, Postgres, Odbc, MariaDB).

#include "data/access/Connection.h"
#include "data/access/Identifier.h"
#include "data/access/Query.h"

#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum class TTestDbKind { Sqlite, Postgres, Odbc, MariaDB };

// How test names show the parameter.
void PrintTo(TTestDbKind kind, std::ostream* out);

class TAccessTestDb {
public:
    explicit TAccessTestDb(TTestDbKind kind);
    ~TAccessTestDb();

    TTestDbKind Kind() const { return m_kind; }
    TDriverKind Driver() const;
    // Empty when the database can be used, else why not.
    const std::string& Unavailable() const { return m_unavailable; }
    std::string ConnectionString() const { return m_connectionString; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }

    // A new open connection on the test's own database (or schema).
    std::unique_ptr<TConnection> Connect(TConnectMode mode = TConnectMode::cmReadWrite) const;
    // Puts a connection opened elsewhere onto the test's schema (PostgreSQL) or
    // database (MariaDB).
    void UseTestSchema(TConnection& connection) const;

    // A name as this database's SQL writes it ("..." or `...` where needed).
    std::string Quote(const std::string& name) const { return QuoteIdentifier(Driver(), name); }

    // Column types that differ between the databases. MariaDB's TIMESTAMP holds
    // only 1970 to 2038, and its DATETIME and TIME keep no fraction unless asked.
    std::string DateTimeType() const { return m_kind == TTestDbKind::MariaDB ? "datetime(3)" : "timestamp"; }
    std::string TimeType() const { return m_kind == TTestDbKind::MariaDB ? "time(3)" : "time"; }
    // Text a key can be made of (MariaDB keys no TEXT column without a length).
    std::string KeyTextType() const { return m_kind == TTestDbKind::MariaDB ? "varchar(20)" : "text"; }
    std::string BlobType() const {
        return m_kind == TTestDbKind::Postgres  ? "bytea"
               : m_kind == TTestDbKind::MariaDB ? "longblob"
                                                : "blob";
    }

private:
    TTestDbKind m_kind;
    std::string m_unavailable;
    std::string m_connectionString;
    std::string m_user;
    std::string m_password;
    std::string m_schema;   // PostgreSQL: the test's schema
    std::string m_database; // MariaDB: the test's database
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A QThread running its event loop, stopped at the end of the scope.
class TWorker {
public:
    TWorker() { m_thread.start(); }
    ~TWorker() {
        m_thread.quit();
        m_thread.wait();
    }
    QThread* Thread() { return &m_thread; }

private:
    QThread m_thread;
};

// Runs a statement without rows on `connection`.
void Exec(TConnection& connection, const std::string& sql);
// The first column of the first row of a query.
TValue Scalar(TConnection& connection, const std::string& sql);

// The field definitions and values of a statement as Qt's driver gives them,
// read the way queries read them before their rows came through the
// database's own client library.
struct TQtResult {
    std::vector<TFieldDef> Defs;
    std::vector<TRowValues> Rows;
};
TQtResult ReadThroughQt(TConnection& connection, const std::string& sql);
// Every row left of an open query.
std::vector<TRowValues> ReadAll(TQuery& q);

#define QB_INSTANTIATE_FOR_DATABASES(suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Sqlite, suite, ::testing::Values(TTestDbKind::Sqlite));                         \
    INSTANTIATE_TEST_SUITE_P(Postgres, suite, ::testing::Values(TTestDbKind::Postgres));                     \
    INSTANTIATE_TEST_SUITE_P(Odbc, suite, ::testing::Values(TTestDbKind::Odbc));                             \
    INSTANTIATE_TEST_SUITE_P(MariaDB, suite, ::testing::Values(TTestDbKind::MariaDB))

// A fixture with the database of the parameter and one open connection.
#include <gtest/gtest.h>

class TDbTest : public ::testing::TestWithParam<TTestDbKind> {
protected:
    void SetUp() override;
    void TearDown() override;
    TAccessTestDb& Db() { return *m_db; }
    TConnection& Conn() { return *m_connection; }
    bool IsPostgres() const { return GetParam() == TTestDbKind::Postgres; }
    bool IsMariaDB() const { return GetParam() == TTestDbKind::MariaDB; }

private:
    std::unique_ptr<TAccessTestDb> m_db;
    std::unique_ptr<TConnection> m_connection;
};
