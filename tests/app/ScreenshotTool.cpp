// querbit_app_screenshots: takes pictures of the main window for a look at
// the layout, without anyone at the keyboard. It starts the program the usual
// way on a settings file (by default querbit.ini beside the executable, so the
// demo database), confirms the login dialog as it stands, pictures the
// window where start-up placed it, sizes it, and saves PNG files of: the login dialog, the tree with a table
// expanded and the Info page, the Data page with rows, the Data page sorted with the memo viewer shown, a
// table with NULLs sorted by a column (the sort arrow), the about box, the preferences dialog, a query tab
// with a result, and the find and replace dialogs, a long statement running with its Stop button and after it
// was stopped, the Edit menu, the Data page after Last on the big table (columns widened for the later rows),
// the tree narrowed by the filter box and the status after a script run, the dBase export's code page
// question and its question about values that code page cannot hold, the charts of a few results (dates,
// integer ids, one row, bars) and an error box with a PostgreSQL "^" pointer, and a query tab with an open
// transaction.
//
//   querbit_app_screenshots [settings.ini] [output-folder] [width] [height]
//
// Run it under any Qt platform (an X server such as Xvfb, or offscreen).
#include "app/DataPage.h"
#include "app/DbfTab.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/TreeFilter.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "export/ExportFileDialog.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Command.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Ui.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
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
    RunStartup(
        settings, secrets, {[&](TfMain& w) {
            // The window as start-up placed it (most of the screen at the
            // first start), pictured with the whole screen where the
            // platform can grab it (an X server), else alone.
            Settle();
            std::printf("opened at %d,%d %dx%d on a %dx%d screen\n", w.geometry().x(), w.geometry().y(),
                        w.geometry().width(), w.geometry().height(), w.screen()->geometry().width(),
                        w.screen()->geometry().height());
            const QPixmap screen = w.screen()->grabWindow(0);
            if (screen.isNull() || !screen.save(prefix + "00-opened.png"))
                Save(w, prefix + "00-opened.png");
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
            // Its Fonts page, naming the fonts in use.
            ui->PushDialog([&](QDialog& d) {
                if (auto* pages = d.findChild<QTabWidget*>())
                    pages->setCurrentIndex(1);
                d.show();
                Save(d, prefix + "5b-preference-fonts.png");
                return QDialog::Rejected;
            });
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
                // The Data page's dBase export of customers: its code
                // page question, and (in the OEM code page of a locale
                // other than Russian) the question about the names that
                // code page cannot hold, answered Cancel.
                if (QTreeWidgetItem* customers = FindTable(w.TreeView(), "customers")) {
                    w.PageControl()->setCurrentIndex(TfMain::DataPageIndex);
                    w.TreeView()->setCurrentItem(customers);
                    Settle();
                    ui->PushFileName(exportDir.filePath("customers.dbf"));
                    ui->PushDialog([&](QDialog& d) {
                        d.show();
                        Save(d, prefix + "23-dbf-code-page.png");
                        return QDialog::Accepted;
                    });
                    ui->PushDialog([&](QDialog& d) {
                        d.show();
                        Save(d, prefix + "24-dbf-misfit-question.png");
                        return QDialog::Rejected;
                    });
                    w.acSaveResult()->Execute();
                    waited.restart();
                    while (w.DataExportWorker() && waited.elapsed() < 20000)
                        QApplication::processEvents(QEventLoop::AllEvents, 20);
                }
                // Import file as new table: the dialog with the types guessed
                // from a small CSV, cancelled so nothing is made.
                {
                    const QString csv = exportDir.filePath("sales 2024.csv");
                    QFile file(csv);
                    if (file.open(QIODevice::WriteOnly)) {
                        file.write("id,city,amount,sold_on,paid,code\n"
                                   "1,Riga,2.50,2024-01-31,true,007\n"
                                   "2,Oslo,10,2024-02-29,false,012\n"
                                   "3,,0.125,,t,100\n");
                        file.close();
                        ui->PushFileName(csv);
                        ui->PushDialogAccept(); // WIN
                        ui->PushDialog([&](QDialog& d) {
                            d.show();
                            Save(d, prefix + "25-import-new-table.png");
                            return QDialog::Rejected;
                        });
                        w.acImportFile()->Execute();
                    }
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
                // Auto-commit off: two statements in the tab's open
                // transaction, with Commit and Rollback; rolled back after.
                if (frame->SetAutoCommit(false)) {
                    for (const char* statement : {"update orders set id = id", "select * from orders"}) {
                        frame->Editor()->Lines().SetText(statement);
                        w.acExec()->Execute();
                        waited.restart();
                        while (frame->Executing() && waited.elapsed() < 20000)
                            QApplication::processEvents(QEventLoop::AllEvents, 20);
                    }
                    w.Commands()->UpdateAll();
                    Save(w, prefix + "26-open-transaction.png");
                    frame->RollbackTransaction();
                    frame->SetAutoCommit(true);
                }
                // Charts: dates against averages, integer ids against
                // amounts, a single row, and bars of text categories.
                const std::pair<const char*, const char*> charts[] = {
                    {"select taken_on, avg(value) from measurements group by taken_on", "chart-dates"},
                    {"select id, credit_limit from customers", "chart-ids"},
                    {"select 5 as x, 7 as y", "chart-one-row"},
                    {"select city, sum(credit_limit) as credit from customers group by city", "chart-bars"},
                };
                int chartShot = 0;
                for (const auto& [sql, name] : charts) {
                    frame->Editor()->Lines().SetText(sql);
                    w.acExec()->Execute();
                    waited.restart();
                    while (frame->Executing() && waited.elapsed() < 20000)
                        QApplication::processEvents(QEventLoop::AllEvents, 20);
                    frame->ShowChart(true);
                    waited.restart();
                    while (waited.elapsed() < 300)
                        QApplication::processEvents(QEventLoop::AllEvents, 20);
                    // The axes of the last chart go by deleteLater, which
                    // processEvents leaves to the event loop.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    Save(w, prefix + QString("19%1-%2.png").arg(QChar('a' + chartShot++)).arg(name));
                    frame->ShowChart(false);
                }
            }
            // The error box of a PostgreSQL syntax error, as the server
            // words it, with its "^" under the offending characters:
            // the real boxes here, not the scripted ones.
            {
                std::unique_ptr<TUi> scripted = SetUi(std::make_unique<TQtUi>());
                QTimer player;
                player.setInterval(50);
                QObject::connect(&player, &QTimer::timeout, [&] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        player.stop();
                        Save(*box, prefix + "20-error-pointer.png");
                        box->buttons().front()->click();
                    }
                });
                player.start();
                ShowError(&w, QStringLiteral("Execute error:"),
                          QStringLiteral("ERROR:  syntax error at or near \"=>\"\n"
                                         "LINE 4: where id => 1\n"
                                         "                 ^\n(42601)"));
                SetUi(std::move(scripted));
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
            // A dBase table tab: a table of CP866 names (its language
            // byte and .cpg say so) with two deleted records, shown and
            // marked; then the list of its code page chooser.
            {
                QTemporaryDir tables;
                const QString path = tables.filePath("clients.dbf");
                {
                    TDbf dbf;
                    dbf.CodePage = "CP866";
                    dbf.SetTableName(path.toStdString());
                    dbf.FieldDefs().AddFieldDef("ID", TFieldType::ftInteger, 6, false);
                    dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 30, false);
                    dbf.FieldDefs().AddFieldDef("CITY", TFieldType::ftString, 16, false);
                    dbf.CreateTableFromDefs();
                    dbf.Open();
                    const char* rows[][2] = {{"ООО \"Сибирские продукты\"", "Новосибирск"},
                                             {"Иванов и партнёры", "Москва"},
                                             {"Северный ветер", "Мурманск"},
                                             {"Часовой завод", "Пермь"},
                                             {"Ёлки-палки", "Тверь"},
                                             {"Уральские самоцветы", "Екатеринбург"}};
                    int id = 0;
                    for (const auto& row : rows) {
                        dbf.Append();
                        dbf.Fields(0).SetAsString(std::to_string(++id));
                        dbf.Fields(1).SetAsString(row[0]);
                        dbf.Fields(2).SetAsString(row[1]);
                        dbf.Post();
                    }
                    for (int recNo : {2, 5}) {
                        dbf.GotoBookmark(recNo);
                        dbf.Delete();
                    }
                    dbf.Close();
                }
                if (w.OpenDbfTab(path)) {
                    TfDbfTab* tab = w.DbfTab(w.PageControl()->currentIndex());
                    tab->chkShowDeleted()->setChecked(true);
                    w.Commands()->UpdateAll();
                    Save(w, prefix + "21-dbase-tab.png");
                    tab->cmbCodePage()->showPopup();
                    Save(*tab->cmbCodePage()->view(), prefix + "22-dbase-code-pages.png");
                    tab->cmbCodePage()->hidePopup();
                    tab->btnClose()->click();
                    Settle();
                }
                // The export of a larger table while it runs (its count and
                // Stop), then its end.
                const QString big = tables.filePath("readings.dbf");
                {
                    TDbf dbf;
                    dbf.SetTableName(big.toStdString());
                    dbf.FieldDefs().AddFieldDef("ID", TFieldType::ftInteger, 8, false);
                    dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftString, 40, false);
                    dbf.CreateTableFromDefs();
                    dbf.Open();
                    for (int id = 1; id <= 300000; ++id) {
                        dbf.Append();
                        dbf.Fields(0).SetAsString(std::to_string(id));
                        dbf.Fields(1).SetAsString("reading number " + std::to_string(id));
                        dbf.Post();
                    }
                    dbf.Close();
                }
                if (w.OpenDbfTab(big)) {
                    TfDbfTab* tab = w.DbfTab(w.PageControl()->currentIndex());
                    TExportChoice choice;
                    choice.FileName = tables.filePath("readings.csv");
                    tab->StartExport(choice);
                    QElapsedTimer running;
                    running.start();
                    while (tab->Exporting() && !tab->lbExport()->text().endsWith("rows") &&
                           running.elapsed() < 10000)
                        QApplication::processEvents(QEventLoop::AllEvents, 5);
                    w.Commands()->UpdateAll();
                    Save(w, prefix + "23-dbase-exporting.png");
                    tab->StopExport();
                    while (tab->Exporting() && running.elapsed() < 60000)
                        QApplication::processEvents(QEventLoop::AllEvents, 20);
                    Save(w, prefix + "24-dbase-export-end.png");
                    tab->btnClose()->click();
                    Settle();
                }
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
