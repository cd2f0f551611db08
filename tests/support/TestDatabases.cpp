#include "support/TestDatabases.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdlib>
#include <stdexcept>

TPgServer PostgresServer() {
    TPgServer pg;
    const char* cs = std::getenv("QUERBIT_TEST_PG");
    const char* user = std::getenv("QUERBIT_TEST_PG_USER");
    const char* password = std::getenv("QUERBIT_TEST_PG_PASSWORD");
    if (cs && *cs && user && password) {
        pg.Available = true;
        pg.ConnectionString = cs;
        pg.User = user;
        pg.Password = password;
    }
    return pg;
}

QString CreateSqliteFile(const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(path);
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
