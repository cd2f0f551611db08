#pragma once
// Test databases: small SQLite files made on the fly, and the throwaway
// PostgreSQL server that scripts/with-postgres.sh starts (found through its
// environment variables; Available is false when it is not running).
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

// Creates `name` in `folder` with one small table `t(id integer primary key, name varchar(20))`
// and returns its full path.
QString CreateSqliteFile(const QString& folder, const QString& name = "test.db");
