#pragma once
// Test databases: small SQLite files made on the fly, and the throwaway
// PostgreSQL server that scripts/with-postgres.sh starts (found through its
// environment variables; Available is false when it is not running).

#include <QString>
#include <string>

struct TPgServer {
    bool Available = false;
    std::string ConnectionString;
    std::string User;
    std::string Password;
};

TPgServer PostgresServer();

// Creates `name` in `folder` with one small table `t(id integer primary key, name varchar(20))`
// and returns its full path.
QString CreateSqliteFile(const QString& folder, const QString& name = "test.db");
