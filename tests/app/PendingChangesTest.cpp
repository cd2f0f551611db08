// Pending changes of the Data page are never dropped without a word: every
// command that would drop the client dataset's rows (F9, choosing another
// table, a title click, reconnecting, closing the window) asks "Apply
// pending changes?" first. Yes applies and goes on, No drops them and goes
// on, Cancel keeps them and stops the command; without pending changes
// nothing is asked.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/TableData.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <functional>

namespace {

// Crosses five commands with three answers, then runs each command with nothing pending and with
// an apply that the database refuses. OpenOrders puts the rows of orders on the Data page,
// EditName leaves one change pending, Run gives the command and Ran judges by a visible trace
// whether it did its work. Message boxes open while Run is still working, so their answers are
// queued before it. The stored value is read over a second connection, apart from the client
// dataset.
enum class TCommandKind { F9, OtherTable, TitleClick, Reconnect, CloseWindow };

struct TCommandCase {
    // Becomes part of the generated test name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* Name;
    TCommandKind Kind;
};

const TCommandCase CommandCases[] = {
    {"F9", TCommandKind::F9},
    {"OtherTable", TCommandKind::OtherTable},
    {"TitleClick", TCommandKind::TitleClick},
    {"Reconnect", TCommandKind::Reconnect},
    {"CloseWindow", TCommandKind::CloseWindow},
};

struct TAnswerCase {
    const char* Name;
    TMsgButton Answer;
    bool CommandRuns;
    // The name of order 1 as stored once the command has ended.
    const char* NameInDatabase;
};

// The sample row starts as "bolt" and EditName makes it "washer". Only Yes stores "washer". No and
// Cancel both leave "bolt" in the database, and CommandRuns tells them apart.
const TAnswerCase AnswerCases[] = {
    {"Yes", TMsgButton::Yes, true, "washer"},
    {"No", TMsgButton::No, true, "bolt"},
    {"Cancel", TMsgButton::Cancel, false, "bolt"},
};

class PendingChangesTest : public TMainWindowFixture {
protected:
    std::string cs;

    TDataSetModel* Model() const { return window->PageData()->GridData()->DataModel(); }

    void OpenOrders() {
        ConnectSample();
        cs = dm->MainSession.ConnectionString();
        // ConnectSample writes no alias, so this one lets the Reconnect cases log in to the same
        // database again.
        AddAlias("Demo", cs, "scott");
        OpenWindow();
        Select(Node("orders"));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
    }
    void EditName() {
        // Row 0 is order 1, the row that NameInDatabase looks up.
        ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "washer"));
        // The edit so far lives in the client dataset alone; the count proves it is pending.
        ASSERT_EQ(dm->clData.ChangeCount(), 1);
    }
    std::string NameInDatabase() const {
        // A connection of its own sees what was stored, not what the grid shows, and still works
        // when the main session has reconnected.
        TConnection connection;
        connection.SetConnectionString(cs);
        connection.Open("", "");
        TQuery query(&connection);
        query.SQL().SetText("select name from orders where id = 1");
        query.Open();
        return query.Fields(0).AsString();
    }
    // Runs the command as the user gives it.
    void Run(TCommandKind kind) {
        switch (kind) {
        case TCommandKind::F9:
            window->PageData()->GridData()->setFocus();
            QTest::keyClick(window->PageData()->GridData(), Qt::Key_F9);
            break;
        case TCommandKind::OtherTable:
            Select(Node("customers"));
            break;
        case TCommandKind::TitleClick:
            // Emits the grid's signal directly, which spares the test from finding the title's
            // position on screen.
            emit window->PageData()->GridData()->TitleClick("name");
            QApplication::processEvents();
            break;
        case TCommandKind::Reconnect:
            window->acConnect()->Execute();
            break;
        case TCommandKind::CloseWindow:
            window->close();
            QApplication::processEvents();
            break;
        }
    }
    // Whether the command did its work.
    bool Ran(TCommandKind kind) {
        switch (kind) {
        case TCommandKind::F9:
            // This also holds for open rows that were never edited, so it says something only
            // after a change was made.
            return dm->clData.Active() && dm->clData.ChangeCount() == 0;
        case TCommandKind::OtherTable:
            return DataTableName(*dm) == "customers";
        case TCommandKind::TitleClick:
            return Panel(1) == "ORDER BY name";
        case TCommandKind::Reconnect:
            // Counts the login dialog being opened; whether the new connection succeeded is not
            // judged here.
            return ui->Calls(TUiCallKind::ExecDialog).size() == 1;
        case TCommandKind::CloseWindow:
            return !window->isVisible();
        }
        return false;
    }
};

using TPendingCase = std::tuple<TCommandCase, TAnswerCase>;

// The parameter is a tuple because Combine yields one command and one answer for each test.
class PendingChangesAnswerTest : public PendingChangesTest,
                                 public ::testing::WithParamInterface<TPendingCase> {};

TEST_P(PendingChangesAnswerTest, AsksAndDoesWhatTheAnswerSays) {
    const auto& [command, answer] = GetParam();
    OpenOrders();
    EditName();
    ui->PushButton(answer.Answer);
    // A login is queued only when the command goes on. After Cancel no dialog opens, and TearDown
    // reports an answer left unused.
    if (command.Kind == TCommandKind::Reconnect && answer.CommandRuns)
        AnswerLogin("Demo");
    Run(command.Kind);

    const auto boxes = ui->Calls(TUiCallKind::MessageBox);
    // One box exactly: none means the change went unasked, two that the question was repeated.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Apply pending changes?");
    EXPECT_EQ(boxes[0].buttons, TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel);
    EXPECT_EQ(Ran(command.Kind), answer.CommandRuns);
    EXPECT_EQ(NameInDatabase(), answer.NameInDatabase);
    if (!answer.CommandRuns) {
        // Everything as it was: the rows of orders with the change pending,
        // and the tree still on orders.
        ASSERT_TRUE(dm->clData.Active());
        EXPECT_EQ(dm->clData.ChangeCount(), 1);
        EXPECT_EQ(DataTableName(*dm), "orders");
        // For OtherTable the selection had already moved to customers, so Cancel has to bring it
        // back to orders.
        EXPECT_EQ(window->SelectedNode(), Node("orders"));
        EXPECT_EQ(Model()->data(Model()->index(0, Model()->FieldColumn("name"))).toString(), "washer");
        EXPECT_TRUE(window->isVisible());
    }
}

// Five commands times three answers make fifteen tests, named like "F9_Yes" or
// "CloseWindow_Cancel".
INSTANTIATE_TEST_SUITE_P(Commands, PendingChangesAnswerTest,
                         ::testing::Combine(::testing::ValuesIn(CommandCases),
                                            ::testing::ValuesIn(AnswerCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    std::get<1>(info.param).Name;
                         });

class PendingChangesCommandTest : public PendingChangesTest,
                                  public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(PendingChangesCommandTest, WithoutPendingChangesNothingIsAsked) {
    const TCommandCase& command = GetParam();
    OpenOrders();
    // With nothing to ask about, the command goes straight to the login dialog, so its answer is
    // always needed.
    if (command.Kind == TCommandKind::Reconnect)
        AnswerLogin("Demo");
    Run(command.Kind);
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
    if (command.Kind != TCommandKind::F9) { // F9 without changes: its rows read anew
        EXPECT_TRUE(Ran(command.Kind));
    }
}

TEST_P(PendingChangesCommandTest, AFailedApplyStopsTheCommandWithTheChangesPending) {
    const TCommandCase& command = GetParam();
    OpenOrders();
    // The second row takes the first row's key: the database refuses it.
    ASSERT_TRUE(Model()->setData(Model()->index(1, Model()->FieldColumn("id")), "1"));
    // Yes answers the question and OK the error box that follows. Reconnect gets no login answer,
    // since it must stop before its dialog opens.
    ui->PushButton(TMsgButton::Yes);
    ui->PushButton(TMsgButton::OK); // the apply's error
    Run(command.Kind);
    const auto boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith("Apply error:")) << boxes[1].text.toStdString();
    // For F9 this rests on the change still being counted, for the other commands on their trace
    // being absent.
    EXPECT_FALSE(Ran(command.Kind));
    ASSERT_TRUE(dm->clData.Active());
    EXPECT_EQ(dm->clData.ChangeCount(), 1);
    EXPECT_EQ(DataTableName(*dm), "orders");
}

// The same five commands feed both tests of this class, and the command's name alone is the
// suffix.
INSTANTIATE_TEST_SUITE_P(Commands, PendingChangesCommandTest, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
