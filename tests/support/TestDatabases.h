#pragma once
// Test databases: small SQLite files made on the fly, and the throwaway
// PostgreSQL and MariaDB servers that scripts/with-postgres.sh and
// scripts/with-mariadb.sh start (found through their environment variables;
// Available is false when the server is not running).
//
// CTest runs every test in a process of its own, many at once, against the
// one server. So each process gets a schema of its own on it: the connection
// string that PostgresServer() hands out puts that schema first on the search
// path, and tables a test creates there never meet another test's.

#include <QString>
#include <string>

struct TPgServer {
    bool Available = false;
    std::string ConnectionString; // with the process's own schema on the search path
    std::string User;
    std::string Password;
    std::string Schema;
};

TPgServer PostgresServer();

// The throwaway MariaDB server that scripts/with-mariadb.sh starts (found
// through QUERBIT_TEST_MYSQL, QUERBIT_TEST_MYSQL_USER and
// QUERBIT_TEST_MYSQL_PASSWORD). A schema is a database there, so each process
// gets a database of its own (`Database`), named in the connection string's
// Initial Catalog.
struct TMariaDbServer {
    bool Available = false;
    std::string ConnectionString; // Initial Catalog: the process's own database
    std::string User;
    std::string Password;
    std::string Database;
};

TMariaDbServer MariaDbServer();

// Creates `name` in `folder` with one small table `t(id integer primary key, name varchar(20))`
// and returns its full path.
QString CreateSqliteFile(const QString& folder, const QString& name = "test.db");
