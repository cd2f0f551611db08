/*
 * Gives a test its own private space on a running server, or a small SQLite file. The two server
 * functions read their environment variables, create a randomly named schema or database through a
 * short-lived raw Qt connection, and keep the result for the rest of the process, so later calls
 * get copies of the same names. If the address, user or password variable is missing, or the
 * address is empty, the result keeps Available false and no connection is tried. A configured
 * server that refuses the connection or the SQL raises std::runtime_error instead, so a broken
 * setup is not mistaken for an absent one.
 */
#include "support/TestDatabases.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

// The few keys of the server's connection string that a raw Qt connection needs.
std::map<std::string, std::string> ParsePairs(const std::string& text) {
    std::map<std::string, std::string> pairs;
    std::size_t start = 0;
    // For "Data Source=h;Port=5" the first piece ends at 13 and start becomes 14; the second ends
    // at the text's size, 20, and start becomes 21, which ends the loop.
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        const std::size_t eq = part.find('=');
        // A piece without '=' is dropped, so a trailing ';' does no harm. Only the first '='
        // splits, so a value may hold more of them, and a repeated key keeps its last value.
        if (eq != std::string::npos)
            pairs[part.substr(0, eq)] = part.substr(eq + 1);
        start = end + 1;
    }
    return pairs;
}

void CreateSchema(const char* driver, const std::string& cs, const std::string& user,
                  const std::string& password, const std::string& createSql) {
    const auto pairs = ParsePairs(cs);
    // Qt keeps connections in a registry by name, and adding a name already in use replaces that
    // connection. A random name cannot disturb another one.
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection);
        db.setHostName(QString::fromStdString(pairs.count("Data Source") ? pairs.at("Data Source") : ""));
        if (pairs.count("Port"))
            db.setPort(std::stoi(pairs.at("Port")));
        db.setDatabaseName(
            QString::fromStdString(pairs.count("Initial Catalog") ? pairs.at("Initial Catalog") : ""));
        if (!db.open(QString::fromStdString(user), QString::fromStdString(password)))
            throw std::runtime_error("test schema: " + db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.exec(QString::fromStdString(createSql)))
            throw std::runtime_error("test schema: " + q.lastError().text().toStdString());
        db.close();
    }
    // Removal must come after the block above: while a QSqlDatabase or QSqlQuery still refers to
    // the connection, Qt warns that it is in use.
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

TPgServer PostgresServer() {
    // The initializer runs once even with several threads calling. If it throws, the static stays
    // uninitialized and the next call tries again.
    static const TPgServer server = [] {
        TPgServer pg;
        const char* cs = std::getenv("QUERBIT_TEST_PG");
        const char* user = std::getenv("QUERBIT_TEST_PG_USER");
        const char* password = std::getenv("QUERBIT_TEST_PG_PASSWORD");
        if (!cs || !*cs || !user || !password)
            return pg;
        pg.User = user;
        pg.Password = password;
        // Id128 prints 32 hex digits without braces or hyphens, so the name can stand unquoted in
        // the SQL and in the search path.
        pg.Schema = "qt_" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
        CreateSchema("QPSQL", cs, pg.User, pg.Password, "create schema " + pg.Schema);
        // The server is removed after the run, so the schema needs no dropping.
        pg.ConnectionString =
            std::string(cs) + ";Extended Properties=\"options='-c search_path=" + pg.Schema + "'\"";
        pg.Available = true;
        return pg;
    }();
    return server;
}

TMariaDbServer MariaDbServer() {
    static const TMariaDbServer server = [] {
        TMariaDbServer my;
        const char* cs = std::getenv("QUERBIT_TEST_MYSQL");
        const char* user = std::getenv("QUERBIT_TEST_MYSQL_USER");
        const char* password = std::getenv("QUERBIT_TEST_MYSQL_PASSWORD");
        if (!cs || !*cs || !user || !password)
            return my;
        my.User = user;
        my.Password = password;
        // The server grants its test user every database named qt_...
        my.Database = "qt_" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
        CreateSchema("QMYSQL", cs, my.User, my.Password,
                     "create database " + my.Database + " character set utf8mb4 collate utf8mb4_unicode_ci");
        // The server is removed after the run, so the database needs no dropping.
        std::string text = cs;
        // The given catalog serves only for the connection that creates the new database. Here it
        // is cut out so that the string names one catalog: "Data Source=h;Initial
        // Catalog=x;Port=3" becomes "Data Source=h;Port=3". When the entry comes last, a ';' is
        // left behind, which the loop below strips.
        const std::size_t at = text.find("Initial Catalog=");
        if (at != std::string::npos) {
            const std::size_t end = text.find(';', at);
            text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
            while (!text.empty() && text.back() == ';')
                text.pop_back();
        }
        my.ConnectionString = text + ";Initial Catalog=" + my.Database;
        my.Available = true;
        return my;
    }();
    return server;
}

QString CreateSqliteFile(const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(path);
        // Opening creates the file if it is absent, but not the folder. If the file already has a
        // table t, the create statement fails and this function throws.
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.exec("create table t(id integer primary key, name varchar(20))") ||
            !q.exec("insert into t values (1, 'one'), (2, 'two')"))
            throw std::runtime_error(q.lastError().text().toStdString());
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return path;
}
