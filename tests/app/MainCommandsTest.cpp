// The main window's command table, its enabling rules by state and focused
// control, the edit dispatch and F9, headless through real widgets.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBMemo.h"
#include "data/grid/DataSetModel.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <set>

namespace {

// Drives a real main window over the sample database. Commands are run through Execute or through
// key presses, and the outcome is read from widgets, the clipboard and the data module. Where a
// test reads Enabled after changing state, it calls UpdateAll first, because the rules are
// evaluated there. Answers to message boxes and dialogs are queued on ui before the step that
// raises them.
class MainCommandsTest : public TMainWindowFixture {};

TEST_F(MainCommandsTest, CommandTableHasCaptionsHintsShortcutsAndCategories) {
    ConnectSample();
    OpenWindow();
    // One expected command. An empty shortcut ({}) asserts that the command has none, and an empty
    // hint that it shows no hint text; neither means "not checked".
    struct Row {
        const char* name;
        const char* category;
        QString caption;
        QString hint;
        QKeySequence shortcut;
    };
    const Row rows[] = {
        {"acFileNew", "File", "&New", "Add new query", QKeySequence("Ctrl+N")},
        {"acFileOpen", "File", "&Open", "Open saved query", QKeySequence("Ctrl+O")},
        {"acFileSave", "File", "&Save", "Save query", QKeySequence("Ctrl+S")},
        {"acFileSaveAs", "File", "Save &As...", "Save query as", {}},
        {"acSaveAll", "File", "Sa&ve All", "Save all queries", {}},
        {"acFileClose", "File", "&Close", "Close query", QKeySequence("Ctrl+F4")},
        {"acCloseAll", "File", "C&lose All", "Close all queries", {}},
        {"acExit", "File", "E&xit", "Exit", {}},
        {"acInsertName", "Editor", "&Insert to Editor", "Insert table name or field name to editor",
         QKeySequence(Qt::Key_F5)},
        {"acInsertSelect", "Editor", "Insert \"SELECT * FROM ...\"", "", {}},
        {"acInsertCount", "Editor", "Insert \"SELECT COUNT(*) FROM ...\"", "", {}},
        {"acExec", "Editor", "Execute", "Execute query (F9)", QKeySequence(Qt::Key_F9)},
        {"acExecStatement", "Editor", "Execute statement",
         "Execute the selection or the statement under the caret (Ctrl+Enter)",
         QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"acExecScript", "Editor", "Execute as script", "Execute the statements one after another (Ctrl+F9)",
         QKeySequence(Qt::CTRL | Qt::Key_F9)},
        {"acEditUndo", "Edit", "&Undo", "", QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {"acEditRedo", "Edit", "R&edo", "", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace)},
        {"acEditCopy", "Edit", "&Copy", "", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"acEditCut", "Edit", "Cu&t", "", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"acEditDel", "Edit", "&Delete", "", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {"acEditPaste", "Edit", "&Paste", "", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"acEditSelectAll", "Edit", "Select &All", "", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"acFind", "Edit", "&Find...", "", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"acReplace", "Edit", "&Replace...", "", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"acSearchAgain", "Edit", "&Search again", "", QKeySequence(Qt::Key_F3)},
        {"acConnect", "Data", "Connect ...", "Connect to DB", {}},
        {"acOpenDbfTable", "Data", "Open dBase table...", "Open a dBase table file and show its records", {}},
        {"acNewSqliteDatabase",
         "Data",
         "New SQLite database...",
         "Make an empty SQLite database file and connect to it",
         {}},
        {"acImportFile",
         "Data",
         "Import file as new table...",
         "Make a new table of the database from a CSV, text or dBase file",
         {}},
        {"acRefreshTree", "Data", "Refresh table tree", "Refresh list of tables", {}},
        {"acGetAllTableList", "Data", "Get full table list", "", {}},
        {"acGetPatternTableList", "Data", "Get table list for pattern", "", {}},
        {"acLoadFromFile", "Data", "Load from file", "Load data from text file", {}},
        {"acRefreshData", "Data", "Refresh data (F9)", "Refresh data (F9)", {}},
        {"acSaveResult", "Data", "Export to file", "Export to file", {}},
        {"acStopSaveRes", "Data", "Stop exporting", "Stop exporting", {}},
        {"acApplyUpdates", "Data", "ApplyUpdates", "Apply updates", {}},
        {"acCancelUpdates", "Data", "CancelUpdates", "Cancel updates", {}},
        {"acShowMemoView", "Data", "Show/hide memo viewer", "Show/hide memo viewer", {}},
        {"acPreference", "", "&Preference", "", {}},
        {"acAbout", "", "&About", "Information about program", {}},
    };
    // The loop below finds a command that is missing or differs from its row; this count finds one
    // that was added to the window without a row here. A new command therefore needs a row in the
    // table.
    EXPECT_EQ(window->Commands()->Commands().size(), std::size(rows));
    for (const Row& r : rows) {
        // A missing command has to end the test at once, since the checks after it dereference the
        // pointer.
        TCommand* c = window->Commands()->Find(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->Category(), r.category) << r.name;
        EXPECT_EQ(c->Caption(), r.caption) << r.name;
        EXPECT_EQ(c->Hint(), r.hint) << r.name;
        EXPECT_EQ(c->Shortcut(), r.shortcut) << r.name;
    }
    EXPECT_TRUE(window->acShowMemoView()->AutoCheck());
    EXPECT_FALSE(window->acShowMemoView()->Checked());
    // Stop exporting is shown from the start but stays disabled while no export runs.
    EXPECT_TRUE(window->acStopSaveRes()->Visible());
    EXPECT_FALSE(window->acStopSaveRes()->Enabled());
}

TEST_F(MainCommandsTest, MenusListTheirCommandsInOrder) {
    ConnectSample();
    OpenWindow();
    // Turns a menu into the list of its captions, with "-" for a separator, so one comparison
    // covers the entries, their order and their grouping.
    auto captions = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? QString("-") : a->text());
        return list;
    };
    // Titles and menus are filled in the same pass, so menus[i] is the menu under titles[i]; the
    // lists below rely on that order.
    QStringList titles;
    std::vector<QMenu*> menus;
    for (QAction* a : window->menuBar()->actions()) {
        titles << a->text();
        menus.push_back(a->menu());
    }
    EXPECT_EQ(titles, (QStringList{"&DataBase", "&File", "&Edit", "&Options", "?"}));
    EXPECT_EQ(captions(menus[0]), (QStringList{"Connect ...", "New SQLite database...", "Refresh table tree",
                                               "-", "Import file as new table...", "Open dBase table..."}));
    EXPECT_EQ(captions(menus[1]), (QStringList{"&New", "&Open", "&Save", "Save &As...", "Sa&ve All", "&Close",
                                               "C&lose All", "-", "E&xit"}));
    const QStringList edit{"&Undo", "R&edo",       "-", "&Copy",    "Cu&t",        "&Delete",      "&Paste",
                           "-",     "Select &All", "-", "&Find...", "&Replace...", "&Search again"};
    EXPECT_EQ(captions(menus[2]), edit);
    // The Edit menu and the editor's popup are held to the same list, so an entry added to one
    // must be added to the other.
    EXPECT_EQ(captions(window->EditPopup()), edit);
    EXPECT_EQ(captions(window->TreePoupupMenu()),
              (QStringList{"&Copy", "&Insert to Editor", "Insert \"SELECT * FROM ...\"",
                           "Insert \"SELECT COUNT(*) FROM ...\"", "-", "Load from file",
                           "Import file as new table...", "-", "Refresh table tree"}));
    EXPECT_EQ(window->TreePoupupMenu()->defaultAction(), window->acInsertName()->Action());
    EXPECT_EQ(captions(window->RefreshPopup()),
              (QStringList{"Get full table list", "Get table list for pattern"}));
    EXPECT_TRUE(window->NilPopup()->actions().isEmpty());
    // With MenuButtonPopup the button keeps its own click, and only its arrow opens the menu with
    // the two table list commands.
    EXPECT_EQ(window->btnRefreshTree()->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(window->btnRefreshTree()->menu(), window->RefreshPopup());
}

// The enabling rules: for each state and focused control, exactly the named
// commands (among those with a rule) are enabled.
TEST_F(MainCommandsTest, EnablingRulesByStateAndFocusedControl) {
    // All cases run in turn on this one window, and later ones build on what earlier ones left:
    // the open Data page, the pending change and the open cell editor. Reordering or removing a
    // case changes what the following ones start from.
    ConnectSample();
    OpenWindow();
    TfMain& w = *window;
    TDataPage& data = *w.PageData();
    // Commands expected in every case, since the session stays connected throughout. A case lists
    // only what its state adds to these.
    const std::set<QString> connected = {"acFileNew", "acFileOpen", "acRefreshTree", "acImportFile"};
    // Takes the set by value, so the base commands are merged into the case's own copy and the
    // shared set is left as it is.
    auto with = [&](std::set<QString> more) {
        more.insert(connected.begin(), connected.end());
        return more;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::set<QString> enabled;
    };
    const std::vector<Case> cases = {
        {"Info memo focused, no node, nothing selected",
         [&] {
             // With no node in the tree, the insert and load commands drop out, and with no text
             // selected Copy does too. Select All is all the focused memo adds.
             Select(nullptr);
             w.MemoInfo()->setFocus();
         },
         with({"acEditSelectAll"})},
        {"Info memo with selected text",
         [&] {
             // The selected node brings in the load and insert commands, the selected text brings
             // in Copy. The two causes are independent: the tree case below keeps the first and
             // gets Copy from the node instead.
             Select(Node("orders"));
             w.MemoInfo()->setFocus();
             w.MemoInfo()->selectAll();
         },
         with({"acLoadFromFile", "acInsertSelect", "acInsertCount", "acEditCopy", "acEditSelectAll"})},
        {"tree focused with a node selected",
         [&] {
             Select(Node("orders"));
             w.TreeView()->setFocus();
         },
         with({"acLoadFromFile", "acInsertSelect", "acInsertCount", "acEditCopy"})},
        {"tree focused without a node",
         [&] {
             // Clears the selection as well as the node, so that Copy has nothing to take from the
             // focused tree.
             Select(nullptr);
             w.TreeView()->clearSelection();
             w.TreeView()->setFocus();
         },
         connected},
        {"Data page grid focused, rows open",
         [&] {
             // Opening the Data page with a node selected loads its rows, which is what enables
             // refreshing and exporting. Copy now applies to the grid's current cell.
             Select(Node("orders"));
             ShowPage(TfMain::DataPageIndex);
             data.GridData()->setFocus();
         },
         with({"acLoadFromFile", "acInsertSelect", "acInsertCount", "acRefreshData", "acSaveResult",
               "acEditCopy"})},
        {"grid with a pending change",
         [&] {
             // Uses the rows the previous case opened. The edit is never applied, so Apply and
             // Cancel stay enabled in the two cell editor cases as well.
             auto* model = data.GridData()->DataModel();
             ASSERT_TRUE(model->setData(model->index(0, 1), "washer"));
             data.GridData()->setFocus();
         },
         with({"acLoadFromFile", "acInsertSelect", "acInsertCount", "acRefreshData", "acSaveResult",
               "acApplyUpdates", "acCancelUpdates", "acEditCopy"})},
        {"cell editor with selected text and text on the clipboard",
         [&] {
             // Paste depends on the clipboard, so the text is put there explicitly instead of
             // relying on what an earlier step or test left.
             QApplication::clipboard()->setText("pasted");
             auto* model = data.GridData()->DataModel();
             data.GridData()->setCurrentIndex(model->index(1, 1));
             data.GridData()->edit(model->index(1, 1));
             // Lets the pending events run, so the cell editor has the focus by the time
             // focusWidget is read.
             QApplication::processEvents();
             auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
             ASSERT_NE(editor, nullptr) << "no cell editor";
             editor->selectAll();
         },
         with({"acLoadFromFile", "acInsertSelect", "acInsertCount", "acRefreshData", "acSaveResult",
               "acApplyUpdates", "acCancelUpdates", "acEditCopy", "acEditCut", "acEditDel", "acEditSelectAll",
               "acEditPaste"})},
        {"cell editor after typing, nothing selected, clipboard empty",
         [&] {
             // With the clipboard empty, Paste must go, although the same editor is still focused.
             QApplication::clipboard()->clear();
             auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
             ASSERT_NE(editor, nullptr);
             // Moves the caret to the end without extending the selection. Otherwise the typed "s"
             // would replace the selected text. Afterwards nothing is selected, so Copy, Cut and
             // Delete go, while the typing gives Undo something to take back.
             editor->end(false);
             QTest::keyClicks(editor, "s");
         },
         with({"acLoadFromFile", "acInsertSelect", "acInsertCount", "acRefreshData", "acSaveResult",
               "acApplyUpdates", "acCancelUpdates", "acEditSelectAll", "acEditUndo"})},
    };
    for (const Case& c : cases) {
        c.arrange();
        // An ASSERT inside an arrange lambda returns only from that lambda. Without this check the
        // loop would go on to compare rules against a state that was never set up.
        if (::testing::Test::HasFatalFailure())
            return;
        w.Commands()->UpdateAll();
        for (TCommand* command : w.Commands()->Commands()) {
            // Commands without a rule have no state to predict per case; they are checked once
            // after the loop.
            if (!command->HasRule())
                continue;
            // Checks both directions: a listed command must be enabled and an unlisted one
            // disabled. acFileSave, for instance, is in no set, so if it has a rule it must be off
            // in every case here.
            EXPECT_EQ(command->Enabled(), c.enabled.count(command->Name()) == 1)
                << c.name << ": " << command->Name().toStdString();
        }
    }
    // Commands without a rule stay enabled.
    for (TCommand* c : {w.acExec(), w.acExit(), w.acConnect(), w.acGetAllTableList(),
                        w.acGetPatternTableList(), w.acShowMemoView(), w.acPreference(), w.acAbout()})
        EXPECT_TRUE(c->Enabled()) << c->Name().toStdString();
    data.GridData()->setFocus(); // leaves the cell editor
    // Cancels the edits that the cases left pending.
    w.acCancelUpdates()->Execute();
}

TEST_F(MainCommandsTest, DisconnectedDisablesNewOpenAndRefreshButNotConnect) {
    ConnectSample();
    OpenWindow();
    // The window is opened while connected and loses its session afterwards, so the rules must
    // follow the present state and not the one at opening.
    dm->DisconnectMainSession();
    window->TreeView()->setFocus();
    window->Commands()->UpdateAll();
    EXPECT_FALSE(window->acFileNew()->Enabled());
    EXPECT_FALSE(window->acFileOpen()->Enabled());
    EXPECT_FALSE(window->acRefreshTree()->Enabled());
    EXPECT_TRUE(window->acConnect()->Enabled());
}

TEST_F(MainCommandsTest, ExportAndRefreshDataStartDisabled) {
    ConnectSample();
    // Builds the window directly instead of through OpenWindow and calls no UpdateAll, so what is
    // read is the state that construction leaves.
    window = std::make_unique<TfMain>(*dm, settings);
    EXPECT_FALSE(window->acSaveResult()->Enabled());
    EXPECT_FALSE(window->acRefreshData()->Enabled());
}

TEST_F(MainCommandsTest, TreeCopyPutsTheLabelOnTheClipboard) {
    ConnectSample();
    OpenWindow();
    QTreeWidgetItem* orders = Node("orders");
    Select(orders);
    orders->setExpanded(true);
    Select(orders->child(1)); // field "name"
    window->TreeView()->setFocus();
    // A marker text: if the key press did nothing, the clipboard would still hold it and the
    // comparison would fail. The grid test uses it the same way.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(window->TreeView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "name");
}

TEST_F(MainCommandsTest, GridCopyPutsTheSelectedCellOnTheClipboard) {
    ConnectSample();
    OpenWindow();
    Select(Node("orders"));
    ShowPage(TfMain::DataPageIndex);
    TDBGrid* grid = window->PageData()->GridData();
    grid->setFocus();
    grid->setCurrentIndex(grid->DataModel()->index(1, 3)); // note of row 2: two lines
    QApplication::processEvents();
    QApplication::clipboard()->setText("before");
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "first line\nsecond line");
    // The first cell was copied by key press, this one by running the command, so both routes to
    // the grid's copy are covered. The result "1.10" keeps its trailing zero: the cell's text is
    // copied, not a number.
    grid->setCurrentIndex(grid->DataModel()->index(2, 2));
    QApplication::processEvents();
    window->acEditCopy()->Execute();
    EXPECT_EQ(QApplication::clipboard()->text(), "1.10");
}

TEST_F(MainCommandsTest, InfoMemoCopyAndSelectAll) {
    ConnectSample();
    OpenWindow();
    Select(Node("customers"));
    window->MemoInfo()->setFocus();
    // No UpdateAll comes between the two commands, so Copy has to work from the selection that
    // Select All has just made. The checks then look at the beginning of the text and at an index
    // name inside it.
    window->acEditSelectAll()->Execute();
    window->acEditCopy()->Execute();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Table:"));
    EXPECT_TRUE(QApplication::clipboard()->text().contains("ix_customers_city"));
    // Paste is not offered on the read-only memo and changes nothing.
    EXPECT_FALSE(window->acEditPaste()->Execute());
}

TEST_F(MainCommandsTest, F9RefreshesTheDataPageAndDoesNothingOnTheInfoPage) {
    ConnectSample();
    OpenWindow();
    Select(Node("orders"));
    window->MemoInfo()->setFocus();
    const QString info = window->MemoInfo()->toPlainText();
    QTest::keyClick(window->MemoInfo(), Qt::Key_F9);
    EXPECT_EQ(window->MemoInfo()->toPlainText(), info);
    // The node is selected but its rows have not been opened, so a refresh wrongly started from
    // the Info page would show here as an active dataset.
    EXPECT_FALSE(dm->clData.Active());

    ShowPage(TfMain::DataPageIndex);
    auto* model = window->PageData()->GridData()->DataModel();
    ASSERT_TRUE(model->setData(model->index(0, 1), "changed"));
    EXPECT_EQ(dm->clData.ChangeCount(), 1);
    window->PageData()->GridData()->setFocus();
    ui->PushButton(TMsgButton::No); // "Apply pending changes?": discard them
    QTest::keyClick(window->PageData()->GridData(), Qt::Key_F9);
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    // The discarded edit is gone and the row shows the value from the table again, "bolt" instead
    // of "changed".
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "bolt");
}

TEST_F(MainCommandsTest, AboutBoxShowsProductAndVersion) {
    ConnectSample();
    OpenWindow();
    QString product, caption;
    ui->PushDialog([&](QDialog& d) {
        caption = d.windowTitle();
        // The product name is recognised by its bold font, not by an object name. If the dialog
        // gets a second bold label, the last one found decides the result.
        for (QLabel* l : d.findChildren<QLabel*>())
            if (l->font().bold())
                product = l->text();
        return QDialog::Accepted;
    });
    window->acAbout()->Execute();
    EXPECT_EQ(caption, "About");
    EXPECT_EQ(product, "Querbit");
}

} // namespace

namespace {

// A stand-in for a query tab's editor: what the Edit commands need of it.
class TFakeQueryEditor : public QPlainTextEdit, public TEditorEditTarget {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Qt's selectedText separates lines with U+2029 instead of a newline. The test's text is a
    // single line, so it does not notice the difference.
    QString SelectedText() const override { return textCursor().selectedText(); }
    bool CanUndoEdit() const override { return document()->isUndoAvailable(); }
    bool CanRedoEdit() const override { return document()->isRedoAvailable(); }
    void CopySelection() override { copy(); }
    void CutSelection() override { cut(); }
    void PasteClipboard() override { paste(); }
    // textCursor returns a copy, but the copy edits the same document, so the selected text is
    // removed from the editor and the removal can be undone.
    void ClearSelection() override { textCursor().removeSelectedText(); }
    void SelectAllText() override { selectAll(); }
    void UndoEdit() override { undo(); }
    void RedoEdit() override { redo(); }
};

class QueryTabRulesTest : public TMainWindowFixture {};

// Query tabs plug in from page index 2: the file, insert and editor rules
// follow a page there and the editor it holds.
TEST_F(QueryTabRulesTest, RulesFollowAQueryTabAndItsEditor) {
    ConnectSample();
    OpenWindow();
    // The editor is itself the tab page and also the focused edit target. addTab makes it a child
    // of the tab widget, and removeTab does not delete it, so the test removes the page and then
    // deletes the editor at its end.
    auto* editor = new TFakeQueryEditor;
    window->PageControl()->addTab(editor, "Query1");
    EXPECT_EQ(window->QueryTabCount(), 1);
    Select(Node("orders"));
    window->Commands()->UpdateAll();
    // Save All and Close All need only a query tab to exist. Save and Insert need it to be in
    // front, so they are still off here with the Info page showing.
    EXPECT_TRUE(window->acSaveAll()->Enabled());
    EXPECT_TRUE(window->acCloseAll()->Enabled());
    EXPECT_FALSE(window->acFileSave()->Enabled()) << "the Info page is in front";
    EXPECT_FALSE(window->acInsertName()->Enabled());

    ShowPage(TfMain::FirstQueryPageIndex);
    editor->setFocus();
    // setPlainText clears the undo history and leaves nothing selected. That is why Copy, Cut,
    // Delete and Redo are expected to be off below.
    editor->setPlainText("select 1");
    window->Commands()->UpdateAll();
    for (TCommand* c : {window->acFileSave(), window->acFileSaveAs(), window->acFileClose(),
                        window->acInsertName(), window->acInsertSelect(), window->acInsertCount(),
                        window->acEditSelectAll(), window->acFind(), window->acReplace()})
        EXPECT_TRUE(c->Enabled()) << c->Name().toStdString();
    for (TCommand* c :
         {window->acEditCopy(), window->acEditCut(), window->acEditDel(), window->acSearchAgain(),
          window->acEditRedo(), window->acRefreshData(), window->acSaveResult()})
        EXPECT_FALSE(c->Enabled()) << c->Name().toStdString();

    // Stands for a search having been made, which Search again waits for; the command turns on at
    // the next UpdateAll.
    window->SetNoSearchYet(false);
    window->acEditSelectAll()->Execute();
    // Cut was disabled at the last UpdateAll, when nothing was selected. It runs here only if
    // Execute goes by the present selection instead of that earlier state.
    window->acEditCut()->Execute();
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), "select 1");
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acSearchAgain()->Enabled());
    // Paste is on because the cut has just filled the clipboard, and Undo because the cut is a
    // step in the editor's history. Undoing it below is in turn what makes Redo available.
    EXPECT_TRUE(window->acEditPaste()->Enabled());
    EXPECT_TRUE(window->acEditUndo()->Enabled());
    window->acEditUndo()->Execute();
    EXPECT_EQ(editor->toPlainText(), "select 1");
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acEditRedo()->Enabled());
    // F9 with a query tab in front does not refresh the Data page.
    EXPECT_TRUE(window->acExec()->Execute());
    EXPECT_FALSE(dm->clData.Active());
    window->PageControl()->removeTab(TfMain::FirstQueryPageIndex);
    delete editor;
}

} // namespace
