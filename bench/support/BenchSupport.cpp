#include "BenchSupport.h"

#include "data/access/Connection.h"
#include "data/access/Query.h"

#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

long CurrentRssKb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void ExecStatement(TConnection& connection, const std::string& sql) {
    TQuery q(&connection);
    q.SetParamCheck(false);
    q.SQL().SetText(sql);
    q.ExecSQL();
}

double GenerateSqliteTables(const QString& path, const std::string& columns, const std::string& rowsSelect,
                            const std::vector<std::pair<std::string, int>>& tables) {
    QElapsedTimer timer;
    timer.start();
    // The access layer refuses a missing SQLite file: make an empty one first.
    if (FILE* f = std::fopen(path.toLocal8Bit().constData(), "w"))
        std::fclose(f);
    TConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=" + path.toStdString());
    connection.Open("", "");
    for (const auto& [table, rows] : tables) {
        ExecStatement(connection, "create table " + table + "(" + columns + ")");
        connection.Run([&] { connection.Database().transaction(); });
        ExecStatement(connection,
                      "insert into " + table +
                          " with recursive c(n) as (select 1 union all select n + 1 from c where n < " +
                          std::to_string(rows) + ") " + rowsSelect);
        connection.Run([&] { connection.Database().commit(); });
    }
    connection.Close();
    return timer.elapsed() / 1000.0;
}
