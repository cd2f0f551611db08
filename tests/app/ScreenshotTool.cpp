// querbit_app_screenshots: takes pictures of the main window for a look at
// the layout, without anyone at the keyboard. It starts the program the usual
// way on a settings file (by default querbit.ini beside the executable, so the
// demo database), confirms the login dialog as it stands, sizes the window,
// and saves PNG files of: the login dialog, the tree with a table expanded and the Info page,
// the Data page with rows, the Data page sorted with the memo viewer shown,
// a table with NULLs sorted by a column (the sort arrow),
// the about box, the preferences dialog, a query tab with a result, and the
// find and replace dialogs, a long statement running with its Stop button
// and after it was stopped, the Edit menu, the Data page after Last on the
// big table (columns widened for the later rows), the tree narrowed by
// the filter box and the status after a script run.
//
//   querbit_app_screenshots [settings.ini] [output-folder] [width] [height]
//
// Run it under any Qt platform (an X server such as Xvfb, or offscreen).
#include "app/DataPage.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/TreeFilter.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Command.h"
#include "platform/ui/ScriptedUi.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

void Settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void Save(QWidget& window, const QString& path) {
    Settle();
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

QTreeWidgetItem* FindTable(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    return tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName("Querbit");
    const QString ini = argc > 1 ? argv[1] : QString::fromStdString(TSettings::DefaultPath());
    const QString out = argc > 2 ? argv[2] : QDir::currentPath();
    const int width = argc > 3 ? QString(argv[3]).toInt() : 1280;
    const int height = argc > 4 ? QString(argv[4]).toInt() : 800;
    QDir().mkpath(out);

    TSettings settings(ini.toStdString());
    TSecretBox secrets(TSecretBox::DefaultKeyPath());
    TScriptedUiScope ui;
    const QString prefix = QString("%1/main-%2x%3-").arg(out).arg(width).arg(height);
    // The login as the settings preselect it, pictured as it opens.
    ui->PushDialog([&](QDialog& d) {
        d.show();
        Save(d, prefix + "0-login.png");
        return QDialog::Accepted;
    });
    RunStartup(settings, secrets, {[&](TfMain& w) {
                   w.setWindowState(Qt::WindowNoState);
                   w.setGeometry(0, 0, width, height);
                   Settle();
                   QTreeWidgetItem* table = FindTable(w.TreeView(), "orders");
                   if (table) {
                       w.TreeView()->setCurrentItem(table);
                       table->setExpanded(true);
                       if (table->childCount() > 1)
                           w.TreeView()->setCurrentItem(table->child(1));
                       w.TreeView()->setCurrentItem(table);
                   }
                   w.Commands()->UpdateAll();
                   Save(w, prefix + "1-info.png");
                   w.PageControl()->setCurrentIndex(TfMain::DataPageIndex);
                   w.Commands()->UpdateAll();
                   Save(w, prefix + "2-data.png");
                   TDBGrid* grid = w.PageData()->GridData();
                   const int column = grid->DataModel()->FieldColumn("comment");
                   if (grid->DataModel()->columnCount() > 1)
                       emit grid->TitleClick(grid->DataModel()->FieldName(1));
                   w.acShowMemoView()->Execute();
                   if (column >= 0)
                       grid->setCurrentIndex(grid->DataModel()->index(2, column));
                   w.Commands()->UpdateAll();
                   Save(w, prefix + "3-data-sorted-memo.png");
                   w.acShowMemoView()->Execute();
                   // A table with NULLs, sorted: grey italic NULL cells and the sort arrow.
                   if (QTreeWidgetItem* employees = FindTable(w.TreeView(), "employees")) {
                       w.TreeView()->setCurrentItem(employees);
                       Settle();
                       emit grid->TitleClick(QStringLiteral("last_name"));
                       w.Commands()->UpdateAll();
                       Save(w, prefix + "12-data-nulls-sorted.png");
                   }
                   // The about box and the preferences dialog, as they open.
                   auto grabDialog = [&](const QString& name) {
                       ui->PushDialog([&, name](QDialog& d) {
                           d.show();
                           Save(d, prefix + name);
                           return QDialog::Rejected;
                       });
                   };
                   grabDialog("4-about.png");
                   w.acAbout()->Execute();
                   grabDialog("5-preference.png");
                   w.acPreference()->Execute();
                   // A query tab with the rows of the table.
                   w.acFileNew()->Execute();
                   if (TfQuery* frame = w.ActiveQueryFrame()) {
                       frame->Editor()->Lines().SetText("select *\r\n  from " +
                                                        (table ? table->text(0) : QString("orders")) +
                                                        "\r\n -- the whole table");
                       w.acExec()->Execute();
                       QElapsedTimer waited;
                       waited.start();
                       while (frame->Executing() && waited.elapsed() < 10000)
                           QApplication::processEvents(QEventLoop::AllEvents, 50);
                       frame->Editor()->SetFocus();
                       w.Commands()->UpdateAll();
                       Save(w, prefix + "6-query.png");
                       // The handler itself: without a window manager the
                       // editor may lack the focus that the rule asks for.
                       grabDialog("7-find.png");
                       w.acFindExecute(*w.acFind());
                       grabDialog("8-replace.png");
                       w.acFindExecute(*w.acReplace());
                       // An export of a large result while it runs, and its format question.
                       frame->Editor()->Lines().SetText("select * from measurements");
                       w.acExec()->Execute();
                       waited.restart();
                       while (frame->Executing() && waited.elapsed() < 10000)
                           QApplication::processEvents(QEventLoop::AllEvents, 50);
                       QTemporaryDir exportDir;
                       ui->PushFileName(exportDir.filePath("measurements.txt"));
                       ui->PushDialog([&](QDialog& d) {
                           d.show();
                           Save(d, prefix + "9-export-format.png");
                           return QDialog::Accepted;
                       });
                       frame->btnSaveResClick();
                       waited.restart();
                       while (frame->ExportWorker() && waited.elapsed() < 700)
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                       Save(w, prefix + "10-exporting.png");
                       frame->btnStopSaveClick();
                       while (frame->ExportWorker() && waited.elapsed() < 20000)
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                       // The Data page's export of the same table, with its stop command shown.
                       if (QTreeWidgetItem* big = FindTable(w.TreeView(), "measurements")) {
                           w.PageControl()->setCurrentIndex(TfMain::DataPageIndex);
                           w.TreeView()->setCurrentItem(big);
                           Settle();
                           ui->PushFileName(exportDir.filePath("measurements.csv"));
                           ui->PushDialogAccept();
                           w.acSaveResult()->Execute();
                           waited.restart();
                           while (w.DataExportWorker() && waited.elapsed() < 500)
                               QApplication::processEvents(QEventLoop::AllEvents, 20);
                           w.Commands()->UpdateAll();
                           Save(w, prefix + "11-data-exporting.png");
                           w.acStopSaveRes()->Execute();
                           while (w.DataExportWorker() && waited.elapsed() < 20000)
                               QApplication::processEvents(QEventLoop::AllEvents, 20);
                       }
                       // A long statement while it runs, with its Stop button;
                       // QUERBIT_SHOT_HOLD_MS keeps it running that long for a
                       // picture of the whole screen taken from outside.
                       w.PageControl()->setCurrentIndex(w.PageControl()->indexOf(frame));
                       frame->Editor()->Lines().SetText(
                           "with recursive c(x) as (select 1 union all select x + 1 from c\r\n"
                           "  where x < 100000000) select count(*) from c");
                       w.acExec()->Execute();
                       waited.restart();
                       while (waited.elapsed() < 300)
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                       w.Commands()->UpdateAll();
                       Save(w, prefix + "13-running-stop.png");
                       const int hold = qEnvironmentVariableIntValue("QUERBIT_SHOT_HOLD_MS");
                       if (hold > 0) {
                           std::printf("running statement shown\n");
                           std::fflush(stdout);
                           waited.restart();
                           while (waited.elapsed() < hold)
                               QApplication::processEvents(QEventLoop::AllEvents, 20);
                       }
                       frame->btnStopClick();
                       waited.restart();
                       while (frame->Executing() && waited.elapsed() < 20000)
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                       Save(w, prefix + "14-cancelled.png");
                       // The Edit menu as it drops down, with its shortcuts.
                       for (QAction* menu : w.menuBar()->actions())
                           if (menu->menu() && menu->text() == "&Edit") {
                               menu->menu()->popup(w.mapToGlobal(QPoint(60, 20)));
                               Save(*menu->menu(), prefix + "15-edit-menu.png");
                               menu->menu()->hide();
                               if (hold > 0) {
                                   // Dropped down from the menu bar, for the picture from outside.
                                   w.menuBar()->setActiveAction(menu);
                                   std::printf("edit menu shown\n");
                                   std::fflush(stdout);
                                   waited.restart();
                                   while (waited.elapsed() < hold)
                                       QApplication::processEvents(QEventLoop::AllEvents, 20);
                                   menu->menu()->hide();
                               }
                           }
                       // A script run (Ctrl+F9): its last statement's rows and
                       // the status with the count of statements and the time.
                       frame->Editor()->Lines().SetText("-- three statements, the last fills the grid\r\n"
                                                        "select 1 as a;\r\nselect 2 as b;\r\n"
                                                        "select * from orders;");
                       w.acExecScript()->Execute();
                       waited.restart();
                       while (frame->Executing() && waited.elapsed() < 20000)
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                       w.Commands()->UpdateAll();
                       Save(w, prefix + "18-script-status.png");
                       if (hold > 0) {
                           std::printf("script status shown\n");
                           std::fflush(stdout);
                           waited.restart();
                           while (waited.elapsed() < hold)
                               QApplication::processEvents(QEventLoop::AllEvents, 20);
                       }
                   }
                   // Last on the big table: the columns widened for the rows
                   // that arrived after the first ones (the ids whole).
                   if (QTreeWidgetItem* big = FindTable(w.TreeView(), "measurements")) {
                       w.PageControl()->setCurrentIndex(TfMain::DataPageIndex);
                       w.TreeView()->setCurrentItem(big);
                       Settle();
                       QElapsedTimer last;
                       last.start();
                       w.PageData()->DBNavigator()->BtnClick(TNavigateBtn::nbLast);
                       // The rows arrive in batches while the window answers.
                       while (w.PageData()->FetchingAll() && last.elapsed() < 120000)
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                       Settle();
                       std::printf("Last on measurements: %lld ms\n", static_cast<long long>(last.elapsed()));
                       w.Commands()->UpdateAll();
                       Save(w, prefix + "16-data-last-widths.png");
                   }
                   // The tree narrowed by the filter box.
                   w.PageControl()->setCurrentIndex(TfMain::InfoPageIndex);
                   w.TreeFilter()->setText(QStringLiteral("or"));
                   w.Commands()->UpdateAll();
                   Save(w, prefix + "17-tree-filter.png");
                   if (qEnvironmentVariableIntValue("QUERBIT_SHOT_HOLD_MS") > 0) {
                       std::printf("tree filter shown\n");
                       std::fflush(stdout);
                       QElapsedTimer held;
                       held.start();
                       while (held.elapsed() < qEnvironmentVariableIntValue("QUERBIT_SHOT_HOLD_MS"))
                           QApplication::processEvents(QEventLoop::AllEvents, 20);
                   }
                   w.close();
               }});
    ui->TakeFailures();
    return 0;
}
