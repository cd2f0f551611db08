// The command layer: rules are evaluated before every execution, whatever the
// way in; auto-check commands flip before their handler; the list keeps every
// rule current once the loop is idle after input; enabled commands take their
// shortcut before the focused control.

#include "platform/ui/Command.h"

#include "platform/core/Exception.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/TestApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A command with a switchable rule that counts its runs and rule checks.
struct TCountedCommand {
    explicit TCountedCommand(TCommandList& list, const QString& name = QStringLiteral("acTest"))
        : command(list.Add(name)) {
        command.OnExecute([this] { ++runs; }).OnUpdate([this] {
            ++checks;
            return allowed;
        });
    }
    TCommand& command;
    bool allowed = true;
    int runs = 0;
    int checks = 0;
};

TEST(Command, DisabledCommandDoesNothingWhicheverWayItIsRun) {
    TCommandList list;
    TCountedCommand c(list);
    c.allowed = false;
    EXPECT_FALSE(c.command.Execute());
    EXPECT_FALSE(c.command.Enabled());
    c.command.Action()->trigger();
    c.command.Action()->activate(QAction::Trigger);
    EXPECT_EQ(c.runs, 0);
}

TEST(Command, ExecuteEvaluatesTheRuleEveryTime) {
    TCommandList list;
    TCountedCommand c(list);
    list.UpdateAll();
    ASSERT_TRUE(c.command.Enabled());
    // The rule changes without any update in between: the stale enabled state
    // must not let the command run.
    c.allowed = false;
    EXPECT_FALSE(c.command.Execute());
    EXPECT_EQ(c.runs, 0);
    c.allowed = true;
    EXPECT_TRUE(c.command.Execute());
    EXPECT_EQ(c.runs, 1);
    EXPECT_TRUE(c.command.Enabled());
}

TEST(Command, TriggeredActionEvaluatesTheRuleBeforeRunning) {
    TCommandList list;
    TCountedCommand c(list);
    list.UpdateAll();
    c.allowed = false; // the action still shows enabled
    c.command.Action()->trigger();
    EXPECT_EQ(c.runs, 0);
    EXPECT_FALSE(c.command.Enabled());
}

TEST(Command, CommandWithoutRuleFollowsItsEnabledState) {
    TCommandList list;
    int runs = 0;
    TCommand& stop = list.Add(QStringLiteral("acStopSaveRes")).OnExecute([&] { ++runs; });
    EXPECT_TRUE(stop.Execute());
    stop.SetEnabled(false);
    list.UpdateAll(); // no rule: the state set stays
    EXPECT_FALSE(stop.Enabled());
    EXPECT_FALSE(stop.Execute());
    EXPECT_EQ(runs, 1);
}

TEST(Command, AutoCheckFlipsBeforeTheHandler) {
    TCommandList list;
    std::vector<bool> seen;
    bool allowed = true;
    TCommand& memo =
        list.Add(QStringLiteral("acShowMemoView")).SetAutoCheck(true).OnUpdate([&] { return allowed; });
    memo.OnExecute([&] { seen.push_back(memo.Checked()); });
    ASSERT_FALSE(memo.Checked());

    EXPECT_TRUE(memo.Execute());
    memo.Action()->trigger();
    EXPECT_TRUE(memo.Execute());
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(memo.Checked());

    // Disabled: neither way flips the state.
    allowed = false;
    EXPECT_FALSE(memo.Execute());
    memo.Action()->trigger();
    EXPECT_TRUE(memo.Checked());
    EXPECT_EQ(seen.size(), 3u);

    // Setting the state directly runs nothing.
    allowed = true;
    memo.SetChecked(false);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Command, PropertiesReachTheAction) {
    TCommandList list;
    TCommand& save = list.Add(QStringLiteral("acFileSave"))
                         .SetCaption(QStringLiteral("&Save"))
                         .SetHint(QStringLiteral("Save query"))
                         .SetShortcut(QKeySequence(Qt::CTRL | Qt::Key_S))
                         .SetCategory(QStringLiteral("File"));
    QAction* action = save.Action();
    EXPECT_EQ(action->text(), QStringLiteral("&Save"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Save query"));
    EXPECT_EQ(action->statusTip(), QStringLiteral("Save query"));
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(action->objectName(), QStringLiteral("acFileSave"));
    EXPECT_EQ(save.Category(), QStringLiteral("File"));
}

TEST(CommandList, LooksUpByNameAndRefusesDuplicates) {
    TCommandList list;
    TCommand& open = list.Add(QStringLiteral("acFileOpen"));
    list.Add(QStringLiteral("acFileNew"));
    EXPECT_EQ(list.Find(QStringLiteral("acFileOpen")), &open);
    EXPECT_EQ(&list.Get(QStringLiteral("acFileOpen")), &open);
    EXPECT_EQ(list.Find(QStringLiteral("acfileopen")), nullptr);
    EXPECT_THROW(list.Get(QStringLiteral("acNothing")), Exception);
    EXPECT_THROW(list.Add(QStringLiteral("acFileNew")), Exception);
    ASSERT_EQ(list.Actions().size(), 2);
    EXPECT_EQ(list.Actions()[0], open.Action());
}

// A window with a line edit, a tool button and a command list, shown and
// active so that input and shortcuts reach it as they would for the user.
class CommandWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        button = new QToolButton(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));
        WaitUntil([] { return false; }, 50); // let the focus events settle
    }

    QWidget window;
    QLineEdit* edit = nullptr;
    QToolButton* button = nullptr;
};

TEST_F(CommandWindowTest, RulesAreEvaluatedWhenIdleAfterAKeyPress) {
    TCommandList list;
    TCountedCommand c(list);
    WaitUntil([] { return false; }, 50);
    list.UpdateAll();
    ASSERT_TRUE(c.command.Enabled());
    c.allowed = false;
    const int checksBefore = c.checks;
    // No input: nothing is evaluated on its own.
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(c.checks, checksBefore);
    EXPECT_TRUE(c.command.Enabled());

    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_TRUE(WaitUntil([&] { return !c.command.Enabled(); }));
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
}

TEST_F(CommandWindowTest, ManyInputEventsGiveOneUpdate) {
    TCommandList list;
    TCountedCommand c(list);
    int updates = 0;
    QObject::connect(&list, &TCommandList::Updated, [&] { ++updates; });
    WaitUntil([] { return false; }, 50);
    updates = 0;
    // Posted, not sent, so that all of them are queued before the loop is idle.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b"));
    }
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(edit->text(), QStringLiteral("bbbbbbbbbb"));
    EXPECT_EQ(updates, 1);
}

TEST_F(CommandWindowTest, MouseClickUpdatesRules) {
    TCommandList list;
    TCountedCommand c(list);
    list.UpdateAll();
    c.allowed = false;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return !c.command.Enabled(); }));
}

TEST_F(CommandWindowTest, ToolButtonAndMenuGoThroughTheRule) {
    TCommandList list;
    TCountedCommand c(list);
    button->setDefaultAction(c.command.Action());
    list.UpdateAll();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(c.runs, 1);
    c.allowed = false; // stale: the button still looks enabled
    button->click();
    EXPECT_EQ(c.runs, 1);
}

// A line edit binds Ctrl+A (select all) and asks for it before shortcuts; an
// enabled command holding Ctrl+A takes it first, a disabled one leaves it to
// the control.
TEST_F(CommandWindowTest, EnabledCommandTakesItsShortcutBeforeTheFocusedControl) {
    TCommandList list;
    TCountedCommand c(list, QStringLiteral("acEditSelectAll"));
    c.command.SetShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    window.addActions(list.Actions());
    edit->setText(QStringLiteral("hello"));
    edit->setCursorPosition(0);

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(edit->selectedText(), QString());

    c.allowed = false;
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("hello"));
}

TEST_F(CommandWindowTest, ShortcutOfAnotherWindowIsLeftAlone) {
    TCommandList list;
    TCountedCommand c(list, QStringLiteral("acEditSelectAll"));
    c.command.SetShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QWidget other;
    other.addActions(list.Actions()); // live in another window only
    edit->setText(QStringLiteral("hello"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(c.runs, 0);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("hello"));
}

TEST_F(CommandWindowTest, ShortcutRunsACommandThatWasStaleDisabled) {
    TCommandList list;
    TCountedCommand c(list, QStringLiteral("acFileNew"));
    c.command.SetShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    window.addActions(list.Actions());
    c.allowed = false;
    list.UpdateAll();
    ASSERT_FALSE(c.command.Enabled());
    c.allowed = true; // no idle update since: the key itself brings the state up to date
    QTest::keyClick(edit, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(c.runs, 1);
}

TEST_F(CommandWindowTest, ErrorOfATriggeredCommandReachesTheDefaultErrorDisplay) {
    TScriptedUiScope ui;
    ui->PushButton(TMsgButton::OK);
    TCommandList list;
    list.Add(QStringLiteral("acFail")).OnExecute([] { throw Exception("the handler failed"); });
    list.Get(QStringLiteral("acFail")).Action()->trigger();
    ASSERT_EQ(ui->Calls().size(), 1u);
    EXPECT_EQ(ui->Calls()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(ui->Calls()[0].text, QStringLiteral("the handler failed"));
    EXPECT_EQ(ui->Calls()[0].icon, TMsgIcon::Error);
    // A programmatic execution hands the error to its caller.
    EXPECT_THROW(list.Get(QStringLiteral("acFail")).Execute(), Exception);
}

} // namespace
