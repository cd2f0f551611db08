// The window's commands acting on the query tab in front: the tree's insert
// commands and Insert to Editor, F9, and the Edit commands on its SQL editor.
#include "QueryTabsFixture.h"
#include "data/Preferences.h"
#include "data/TableTree.h"
#include "data/grid/DBGrid.h"
#include "query/ParamPage.h"
#include "query/SqlThread.h"

#include <QClipboard>
#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Drives the window's commands and real key presses against query tabs and checks what reaches the
// editor, the grid and the statement's worker. Most tests start with OpenWithTab, which leaves one
// tab open and the orders node selected, then type, execute a command and read the text back. Runs
// are asynchronous: a test starts one, checks Executing() at once, and waits with the event loop
// turning before it reads FrameResult(). The PostgreSQL test watches the tab's session through a
// second connection and is skipped without a server.
class QueryTabEditorTest : public TQueryTabsFixture {
protected:
    // Gives the first column of the first row as text, or an empty string when there is no row. It
    // waits for the answer on the connection it is given, so the PostgreSQL test uses a second one
    // while the tab's is busy.
    static std::string Value(TConnection& connection, const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.Open();
        return query.Eof() ? std::string() : query.Fields(0).AsString();
    }

    // The node is selected after the tab is made because the insert commands take their name from
    // the selected node; UpdateAll comes last so that the commands' enabled state reflects both.
    void OpenWithTab() {
        OpenSampleWindow();
        NewTab();
        Select(Node("orders"));
        window->Commands()->UpdateAll();
    }
};

TEST_F(QueryTabEditorTest, InsertToEditorTypesTheLabelWithTheSpacingRule) {
    OpenWithTab();
    Type(0, "select * from");
    // The text before the caret ends in a letter, so a space is put in first: "from" becomes "from
    // orders". After "o." in the second step the name follows directly.
    window->acInsertName()->Execute();
    EXPECT_EQ(Text(0), "select * from orders");
    Type(0, " o where o.");
    window->acInsertName()->Execute();
    EXPECT_EQ(Text(0), "select * from orders o where o.orders") << "no space after a full stop";
    EXPECT_TRUE(Editor(0).Modified());
}

TEST_F(QueryTabEditorTest, InsertStatementCommandsTypeTheStatementWithATrailingSpace) {
    OpenWithTab();
    Type(0, "select id from customers UNION");
    window->acInsertCount()->Execute();
    // One space is added before the statement, after UNION, and one stands behind it, so typing
    // can go on at once.
    EXPECT_EQ(Text(0), "select id from customers UNION SELECT COUNT(*) FROM orders ");
    Editor(0).Lines().Clear();
    window->acInsertSelect()->Execute();
    EXPECT_EQ(Text(0), "SELECT * FROM orders ") << "no space into an empty editor";
}

TEST_F(QueryTabEditorTest, ParametersPageStopsInsertToEditorButNotTheStatementCommands) {
    OpenWithTab();
    TfQuery* frame = Frame(0);
    frame->pcQuery()->setCurrentWidget(frame->tsQParam());
    ASSERT_FALSE(frame->QueryPageActive());
    // Refreshes the enabled state after the page change; the two kinds of command differ only from
    // here on.
    window->Commands()->UpdateAll();
    window->acInsertName()->Execute();
    EXPECT_EQ(Text(0), "");
    window->acInsertSelect()->Execute();
    EXPECT_EQ(Text(0), "SELECT * FROM orders ");
}

TEST_F(QueryTabEditorTest, FieldNodeGivesItsFieldNameAndOnlyTheTabInFrontIsTyped) {
    OpenWithTab();
    NewTab();
    QTreeWidgetItem* orders = Node("orders");
    // The field nodes are needed below; the events are processed before counting so that expanding
    // can fill them in. The count is asserted because child(1) would be null with fewer than two
    // children.
    orders->setExpanded(true);
    QApplication::processEvents();
    ASSERT_GT(orders->childCount(), 1);
    Select(orders->child(1)); // name
    window->acInsertSelect()->Execute();
    // The command puts the selected node's label after FROM whatever the node stands for, so a
    // field node yields its field name there.
    EXPECT_EQ(Text(1), "SELECT * FROM name ");
    EXPECT_EQ(Text(0), "") << "the tab behind is untouched";
}

TEST_F(QueryTabEditorTest, DoubleClickOnALabelTypesTheNameAndLeavesTheNode) {
    OpenWithTab();
    QTreeWidgetItem* orders = Node("orders");
    const QRect r = window->TreeView()->visualItemRect(orders);
    // A view without an icon size of its own reports an invalid size, and 16 pixels are assumed
    // instead. With the item's left edge at 20 the point is x = 20 + 16 + 10 = 46, beyond the icon
    // and on the text.
    const int iconWidth =
        window->TreeView()->iconSize().isValid() ? window->TreeView()->iconSize().width() : 16;
    const QPoint label(r.left() + iconWidth + 10, r.center().y());
    // The handler called below takes no position, so the real pointer has to rest on the label
    // first.
    QCursor::setPos(window->TreeView()->viewport()->mapToGlobal(label));
    EXPECT_TRUE(window->PointerOverLabel(orders));
    // The tree's double-click handler, with the pointer resting on the label.
    window->TreeViewDblClick();
    EXPECT_EQ(window->SelectedNode(), orders);
    EXPECT_EQ(Text(0), "orders");
    // The double click was used for typing the name, so it must not also open the node.
    EXPECT_FALSE(orders->isExpanded());
}

TEST_F(QueryTabEditorTest, F9RunsTheTabInFrontAndIsIgnoredWhileItRuns) {
    OpenWithTab();
    NewTab();
    Type(1, "select name from orders order by id");
    Editor(1).SetFocus();
    QTest::keyClick(Editor(1).TextWidget(), Qt::Key_F9);
    TfQuery* frame = Frame(1);
    ASSERT_TRUE(frame->Executing());
    // The worker's address identifies the run: if the second Execute started another statement,
    // the comparison below would see a different pointer.
    const TSqlThread* worker = frame->StatementWorker();
    Type(1, " desc");
    window->acExec()->Execute();
    EXPECT_EQ(frame->StatementWorker(), worker) << "no second statement while one runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 10000));
    ASSERT_TRUE(frame->FrameResult().Active());
    EXPECT_EQ(frame->FrameResult().FieldCount(), 1);
    // The sample's orders table has three rows; the " desc" typed during the run changes only the
    // editor's text.
    EXPECT_EQ(frame->FrameResult().RecordCount(), 3);
    EXPECT_TRUE(frame->btnExec()->isEnabled()) << "Execute is enabled again";
    EXPECT_FALSE(Frame(0)->FrameResult().Active()) << "the other tab ran nothing";
    EXPECT_FALSE(dm->clData.Active()) << "F9 on a query tab is not Refresh data";
}

// A completion list left open when the run starts is closed by it, so the
// first Esc stops the statement instead of closing the list.
TEST_F(QueryTabEditorTest, RunningClosesTheCompletionListSoEscStops) {
    OpenWithTab();
    // The recursion counts towards 4000000000, far more than can finish in the moments before Esc
    // is pressed, so the statement is still running then.
    Editor(0).Lines().SetText("with recursive c(x) as (\nselect 1 union all select x + 1 from c\n"
                              "where x < 4000000000)\nselect count(*)");
    Editor(0).SetCaretXY(16, 4);
    Editor(0).SetFocus();
    // Sent as key presses and not through Type(), so that the widget's own key handling opens the
    // list.
    QTest::keyClicks(Editor(0).TextWidget(), " from c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Editor(0).CompletionListVisible(); }, 10000))
        << Editor(0).CompletionEntries().join(", ").toStdString();
    EXPECT_TRUE(Editor(0).CompletionEntries().contains("c")) << "the statement's own table is offered";
    QTest::keyClick(Editor(0).TextWidget(), Qt::Key_F9);
    TfQuery* frame = Frame(0);
    ASSERT_TRUE(frame->Executing());
    EXPECT_FALSE(Editor(0).CompletionListVisible());
    QTest::keyClick(Editor(0).TextWidget(), Qt::Key_Escape);
    // Either the worker is already gone or it carries the request to cancel; both mean that Esc
    // reached the run and not the list.
    EXPECT_TRUE(frame->StatementWorker() == nullptr || frame->StatementWorker()->CancelRequested())
        << "the first Esc asks the statement to stop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 20000));
}

// The keys of Execute statement and Execute as script reach the tab in front
// from its editor.
TEST_F(QueryTabEditorTest, CtrlEnterRunsTheStatementUnderTheCaretAndCtrlF9TheScript) {
    struct TCase {
        const char* Name;
        QKeyCombination Key;
        int Fields; // of the statement that fills the grid
        int Records;
    };
    // The first statement gives one column and three rows, the second two columns and one row, so
    // the shape of the grid tells which statement filled it last.
    const TCase cases[] = {
        {"Ctrl+Return: the first statement", Qt::CTRL | Qt::Key_Return, 1, 3},
        {"Ctrl+Enter on the keypad", QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter),
         1, 3},
        {"Ctrl+F9: both, the last fills the grid", Qt::CTRL | Qt::Key_F9, 2, 1},
    };
    OpenWithTab();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set anew for each case, so that a character typed by a wrongly handled key cannot carry
        // over to the next.
        Editor(0).Lines().SetText("select name from orders;\r\nselect 1 as a, 2 as b");
        Editor(0).SetCaretXY(3, 1);
        Editor(0).SetFocus();
        QTest::keyClick(Editor(0).TextWidget(), c.Key.key(), c.Key.keyboardModifiers());
        TfQuery* frame = Frame(0);
        ASSERT_TRUE(frame->Executing()) << "the key started a run";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Executing(); }, 10000));
        ASSERT_TRUE(frame->FrameResult().Active());
        EXPECT_EQ(frame->FrameResult().FieldCount(), c.Fields);
        EXPECT_EQ(frame->FrameResult().RecordCount(), c.Records);
        // The text went in with CR LF, but Text() joins the lines with a single newline.
        EXPECT_EQ(Text(0), "select name from orders;\nselect 1 as a, 2 as b") << "the key typed nothing";
    }
}

// A tab whose statement still runs: the window answers, F9 starts nothing
// more, and closing the tab stops the statement before the frame goes.
TEST_F(QueryTabEditorTest, ClosingATabWhileItsStatementRunsOnPostgres) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    Connect("Pg", pg.ConnectionString, pg.User, pg.Password);
    OpenWindow(false);
    NewTab();
    NewTab();
    TfQuery* frame = Frame(1);
    // Read before the long statement starts, as the connection is busy afterwards; the number lets
    // the watcher find this very session.
    const std::string session = Value(frame->FrameConnection(), "select pg_backend_pid()");
    TConnection watcher;
    watcher.SetConnectionString(pg.ConnectionString);
    watcher.Open(pg.User, pg.Password);
    Type(1, "select pg_sleep(30), 1 as one");
    window->acExec()->Execute();
    ASSERT_TRUE(frame->Executing());
    // The event loop runs while the server computes the statement.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The match on pid, state and the exact statement text leaves out other sessions, the
            // watcher's among them. The string has to stay equal to the one typed into the tab
            // above.
            return Value(watcher, "select count(*) from pg_stat_activity where pid = " + session +
                                      " and state = 'active' and query = 'select pg_sleep(30), 1 as one'") ==
                   "1";
        },
        20000))
        << "the server runs the tab's statement";
    EXPECT_TRUE(frame->Executing());
    window->acExec()->Execute();
    EXPECT_TRUE(frame->Executing()) << "F9 starts nothing while the statement runs";
    ShowPage(TfMain::FirstQueryPageIndex);
    // The running status belongs to the second tab, so the panel is empty while the first is in
    // front and shows the text again on return.
    EXPECT_EQ(Panel(2), "");
    ShowPage(TfMain::FirstQueryPageIndex + 1);
    EXPECT_EQ(Panel(2), "Opening query...");

    // QPointer turns null when the frame is destroyed, which makes the deletion visible without
    // touching the freed object.
    QPointer<TfQuery> watched(frame);
    ui->PushButton(TMsgButton::No); // not saved: close without saving
    window->acFileClose()->Execute();
    EXPECT_EQ(Captions(), QStringList{"Query1"});
    // The tab leaves the page control at once but its frame is released through a deferred delete,
    // which has to be delivered before the pointer is checked.
    FlushDeletes();
    EXPECT_TRUE(watched.isNull()) << "released once the statement was stopped";
    // Zero is right both when the session has ended and when it is merely idle; what counts is
    // that the sleep was broken off before its 30 seconds.
    EXPECT_EQ(Value(watcher,
                    "select count(*) from pg_stat_activity where pid = " + session + " and state = 'active'"),
              "0")
        << "the server runs the statement no more";
    // The window is still usable: a new tab runs a statement to its end.
    NewTab();
    Type(1, "select 2 as two");
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(1)->Executing(); }, 10000));
    EXPECT_TRUE(Frame(1)->FrameResult().Active());
}

TEST_F(QueryTabEditorTest, EditCommandsWorkOnTheQueryEditor) {
    OpenWithTab();
    Type(0, "select 1");
    Editor(0).SetFocus();
    // Lets the focus change take effect, because EditFocusKind is given the widget that has the
    // focus now.
    QApplication::processEvents();
    ASSERT_EQ(window->EditFocusKind(QApplication::focusWidget()), TEditFocus::QueryEditor);
    window->Commands()->UpdateAll();
    EXPECT_FALSE(window->acEditCopy()->Enabled()) << "nothing selected";
    EXPECT_TRUE(window->acEditSelectAll()->Enabled());
    EXPECT_TRUE(window->acEditUndo()->Enabled());
    EXPECT_TRUE(window->acFind()->Enabled());

    window->acEditSelectAll()->Execute();
    window->acEditCopy()->Execute();
    EXPECT_EQ(QApplication::clipboard()->text(), "select 1");
    window->acEditDel()->Execute();
    EXPECT_EQ(Text(0), "");
    window->acEditUndo()->Execute();
    EXPECT_EQ(Text(0), "select 1");
    // Redo becomes available only through the undo just made, so the command states are refreshed
    // before they are read.
    window->Commands()->UpdateAll();
    ASSERT_TRUE(window->acEditRedo()->Enabled());
    window->acEditRedo()->Execute();
    EXPECT_EQ(Text(0), "");
    // The clipboard still holds the text of the earlier Copy; Delete in between did not replace
    // it.
    window->acEditPaste()->Execute();
    EXPECT_EQ(Text(0), "select 1");
    window->acEditSelectAll()->Execute();
    window->acEditCut()->Execute();
    EXPECT_EQ(Text(0), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "select 1");
}

TEST_F(QueryTabEditorTest, ConfirmedPreferencesGiveEveryTabItsFonts) {
    OpenWithTab();
    NewTab();
    const QFont editorBefore = Editor(0).Font();
    // Queues a handler that is given the real preferences dialog, clicks both font buttons and
    // returns the wanted result. Each font is queued right before the click that asks for it, so
    // the answers cannot change places. The cast to a reference throws if another dialog appears.
    auto choose = [&](int result) {
        ui->PushDialog([this, result](QDialog& d) {
            auto& pref = dynamic_cast<TfPrefDlg&>(d);
            ui->PushFont(QFont("DejaVu Serif", 15));
            pref.btnEditFont->click();
            ui->PushFont(QFont("DejaVu Sans Mono", 11));
            pref.btnDataFont->click();
            return result;
        });
        window->acPreference()->Execute();
    };
    // The same fonts are chosen both times, so only the dialog's result can account for the
    // difference between the two runs.
    choose(QDialog::Rejected);
    EXPECT_EQ(Editor(0).Font(), editorBefore) << "cancelled: no font changes";
    choose(QDialog::Accepted);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(Editor(n).Font().family(), "DejaVu Serif") << n;
        EXPECT_EQ(Editor(n).Font().pointSize(), 15) << n;
        EXPECT_EQ(Frame(n)->DBGrid()->font().family(), "DejaVu Sans Mono") << n;
        EXPECT_EQ(Frame(n)->DBGrid()->font().pointSize(), 11) << n;
    }
}

TEST_F(QueryTabEditorTest, CtrlNMakesATabEvenWhileTheEditorHasTheFocus) {
    OpenWithTab();
    Editor(0).SetFocus();
    QApplication::processEvents();
    // The key goes to the editor's text widget, which has a use of its own for Ctrl+N; the
    // window's command has to win.
    QTest::keyClick(Editor(0).TextWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Captions(), (QStringList{"Query1", "Query2"}));
    EXPECT_EQ(Text(0), "") << "the editor's own Ctrl+N did not run";
}

} // namespace
