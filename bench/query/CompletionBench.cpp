// Name completion in a query tab should show its list within 50 ms of the key
// on the demo database. This program opens a query frame on demo.db (beside
// the executable, or the file given), types
// `select * from measurements m where m` and measures from the '.' key to the
// list holding `value`, and from the blank after `from` to the list holding
// `measurements`: cold (the frame's names forgotten first, so the catalog is
// read on the frame's connection thread while the list waits) and warm (from
// the cache). It prints the median and the slowest of the runs, and whether
// the slowest is within 50 ms. A benchmark, not a test: run it by hand, in a
// Release build.
//
//   querbit_completion_bench [--runs N] [DATABASE]   (default: 20 runs, demo.db beside the executable)
#include "data/DataModule.h"
#include "platform/settings/Settings.h"
#include "query/NameCompleter.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double GoalMs = 50.0;

void Key(QWidget* widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Milliseconds from the key `last` to the list holding `entry`; -1 when it
// did not show within 5 s.
double MeasureKey(TfQuery& frame, const QString& before, QChar last, int key, const QString& entry,
                  bool cold) {
    frame.Editor()->Lines().SetText(before);
    const int lastLine = frame.Editor()->Lines().Count();
    frame.Editor()->SetCaretXY(static_cast<int>(frame.Editor()->Lines()[lastLine - 1].size()) + 1, lastLine);
    if (cold)
        frame.Completer().Reset();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    Key(frame.Editor()->TextWidget(), key, QString(last));
    while (!frame.Editor()->CompletionEntries().contains(entry)) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (timer.elapsed() > 5000)
            return -1;
    }
    // The list is on screen once this frame's paint has run.
    frame.Editor()->TextWidget()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// A script of about 1 MB whose last statement is the one completed: the
// whole text is read at every key.
QString BigScript() {
    QString text;
    while (text.size() < 1000000)
        text += "select id, value from measurements where sensor_id = 7 and label <> 'a;b'; -- x\n";
    return text + "select * from measurements m where m";
}

struct TFigures {
    double Median = 0;
    double Slowest = 0;
    bool Failed = false;
};

TFigures Summarise(std::vector<double> ms) {
    TFigures f;
    if (ms.empty() || std::any_of(ms.begin(), ms.end(), [](double v) { return v < 0; })) {
        f.Failed = true;
        return f;
    }
    std::sort(ms.begin(), ms.end());
    f.Median = ms[ms.size() / 2];
    f.Slowest = ms.back();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 20;
    QString database = QDir(QCoreApplication::applicationDirPath()).filePath("demo.db");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else
            database = args[i];
    }
    if (!QFileInfo::exists(database)) {
        std::fprintf(stderr, "No database %s (build the demo first)\n", qPrintable(database));
        return 1;
    }
    QTemporaryDir dir;
    TSettings settings((dir.path() + "/querbit.ini").toStdString());
    TDM dm(settings);
    if (!dm.ConnectMainSession("Bench", "", "", "Provider=SQLite;Data Source=" + database))
        return 1;
    TfQuery frame(dm);
    frame.InitQueryFrame();
    frame.resize(1000, 700);
    frame.show();
    if (!frame.ConnectQuerySession())
        return 1;
    QApplication::processEvents();

    struct TCase {
        const char* Name;
        QString Before;
        QChar Last;
        int Key;
        QString Entry;
    };
    const TCase cases[] = {
        {"m. -> fields", "select * from measurements m where m", u'.', Qt::Key_Period, "value"},
        {"from -> tables", "select * from", u' ', Qt::Key_Space, "measurements"},
        {"m. in 1 MB", BigScript(), u'.', Qt::Key_Period, "value"},
    };
    std::printf("Completion on %s, %d runs each: milliseconds from the key to the list\n",
                qPrintable(database), runs);
    std::printf("%-16s %-5s %10s %10s  %s\n", "case", "cache", "median", "slowest", "within 50 ms");
    bool allMet = true;
    bool failed = false;
    for (const TCase& c : cases) {
        for (const bool cold : {true, false}) {
            std::vector<double> ms;
            for (int i = 0; i < runs; ++i)
                ms.push_back(MeasureKey(frame, c.Before, c.Last, c.Key, c.Entry, cold));
            const TFigures f = Summarise(ms);
            if (f.Failed) {
                std::printf("%-16s %-5s  the list did not show\n", c.Name, cold ? "cold" : "warm");
                failed = true;
                continue;
            }
            const bool met = f.Slowest <= GoalMs;
            allMet = allMet && met;
            std::printf("%-16s %-5s %10.2f %10.2f  %s\n", c.Name, cold ? "cold" : "warm", f.Median, f.Slowest,
                        met ? "met" : "not met");
        }
    }
    frame.CloseQueryFrame();
    std::printf("%s\n", allMet ? "All within 50 ms." : "Not all within 50 ms.");
    return failed ? 1 : 0;
}
