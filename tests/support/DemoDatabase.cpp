/*
 * Builds a small SQLite file by cutting one large table out of the demo script and piping the rest
 * into the sqlite3 shell. Failures to read, cut or run the script are raised as
 * std::runtime_error.
 */
#include "support/DemoDatabase.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

const std::vector<std::string> DemoTables = {"employees", "customers",   "products",
                                             "orders",    "order_lines", "Order Notes"};

std::string DemoSqlWithoutMeasurements() {
    QFile file(QStringLiteral(QUERBIT_DEMO_SQL));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + std::string(QUERBIT_DEMO_SQL));
    std::string sql = file.readAll().toStdString();
    const std::size_t begin = sql.find("CREATE TABLE measurements");
    const std::size_t insert = sql.find("INSERT INTO measurements", begin);
    const std::string endMark = "FROM seq;";
    // Each search starts at the previous hit, so this finds the end of that insert and not an
    // earlier "FROM seq;". A miss carries through, as searching from npos gives npos.
    const std::size_t end = sql.find(endMark, insert);
    if (begin == std::string::npos || insert == std::string::npos || end == std::string::npos)
        throw std::runtime_error("demo.sql has no measurements table to leave out");
    sql.erase(begin, end + endMark.size() - begin);
    const std::size_t index = sql.find("CREATE INDEX ix_measurements_taken_at");
    if (index != std::string::npos)
        sql.erase(index, sql.find('\n', index) - index);
    return sql;
}

void CreateDemoDatabase(const QString& path) {
    // The shell would open an existing file, and creating its tables again would fail.
    QFile::remove(path);
    QProcess shell;
    // With -bail the shell stops at the first error, which the exit code check relies on.
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path});
    if (!shell.waitForStarted())
        throw std::runtime_error("the sqlite3 shell did not start");
    shell.write(QByteArray::fromStdString(DemoSqlWithoutMeasurements()));
    // End of input tells the shell to finish; without it the wait below would run out.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed on the demo script: " +
                                 shell.readAllStandardError().toStdString());
}
