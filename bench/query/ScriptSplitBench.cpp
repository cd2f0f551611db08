// Cutting a script into its statements should take time in proportion to the
// script: this program splits scripts of 10,000 to 1,000,000 one-line
// statements (a dump's INSERTs) and prints the time each took and the time per
// statement, which should stay about the same from size to size. It does so
// for a plain script, for a MariaDB dump's lines (backslash-escaped quotes,
// executable comments, a DELIMITER block) read by MySQL's rules, and for a
// pg_dump's COPY data read by PostgreSQL's rules. A benchmark, not a test:
// run it by hand, in a Release build.
//
//   querbit_script_split_bench
#include "data/access/DriverTraits.h"
#include "query/ScriptSplit.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace {

void Measure(const char* name, TDriverKind kind, const std::function<QStringList(int)>& script) {
    for (const int count : {10000, 100000, 1000000}) {
        const QStringList lines = script(count);
        QElapsedTimer timer;
        timer.start();
        const std::vector<TScriptStatement> statements = SplitScript(lines, Traits(kind).Lexis);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("%-12s %8d lines: %7zu statements, %9.1f ms, %6.3f us a line, last on line %d\n", name,
                    count, statements.size(), ms, ms * 1000 / count,
                    statements.empty() ? 0 : statements.back().Line);
    }
}

} // namespace

int main() {
    Measure("plain", TDriverKind::SQLite, [](int count) {
        QStringList lines;
        lines.reserve(count);
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("insert into t values (%1, 'a;b');").arg(i);
        return lines;
    });
    Measure("mariadb-dump", TDriverKind::MySQL, [](int count) {
        QStringList lines;
        lines.reserve(count + 8);
        lines << "/*!40014 SET FOREIGN_KEY_CHECKS=0 */;"
              << "DELIMITER ;;"
              << "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN IF NEW.a THEN SET NEW.b = 1; END "
                 "IF; END;;"
              << "DELIMITER ;";
        for (int i = 0; i < count; ++i)
            lines
                << QStringLiteral("INSERT INTO `t` VALUES (%1,'Up An\\' Atom; # -- /*',NULL); # note").arg(i);
        return lines;
    });
    Measure("pg_dump COPY", TDriverKind::PostgreSQL, [](int count) {
        QStringList lines;
        lines.reserve(count + 4);
        lines << "COPY t (a, b) FROM stdin;";
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("%1\tIt's; a \\N row").arg(i);
        lines << "\\."
              << "SELECT 1;";
        return lines;
    });
    return 0;
}
