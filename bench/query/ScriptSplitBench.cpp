// Cutting a script into its statements should take time in proportion to the
// script: this program splits scripts of 10,000 to 1,000,000 one-line
// statements (a dump's INSERTs) and prints the time each took and the time per
// statement, which should stay about the same from size to size. A benchmark,
// not a test: run it by hand, in a Release build.
//
//   querbit_script_split_bench
#include "query/ScriptSplit.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

int main() {
    for (const int count : {10000, 100000, 1000000}) {
        QStringList lines;
        lines.reserve(count);
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("insert into t values (%1, 'a;b');").arg(i);
        QElapsedTimer timer;
        timer.start();
        const std::vector<TScriptStatement> statements = SplitScript(lines);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("%8d statements: %zu found, %9.1f ms, %6.3f us each, last on line %d\n", count,
                    statements.size(), ms, ms * 1000 / count,
                    statements.empty() ? 0 : statements.back().Line);
    }
    return 0;
}
