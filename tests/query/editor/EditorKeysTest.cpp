// The editor's own keys, and main-window commands taking a key first while
// they are enabled.
#include "query/editor/SqlEditor.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets a new editor. The reference and the pointer are initialised from it, so the
// editor has to stay declared first.
class EditorKeysTest : public ::testing::Test {
protected:
    TSqlEditor editor;
    TSqlEditorLines& lines = editor.Lines();
    QWidget* w = editor.TextWidget();

    // Sends a press and a release straight to the inner text widget, which is the one that handles
    // the keys, and not to the editor around it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(w, key, modifiers);
    }
};

TEST_F(EditorKeysTest, LineAndWordDeletion) {
    // X is the column and Y the line of the caret before the key, both counted from 1.
    struct Row {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int X, Y;
        QStringList Expected;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Column 8 of "select a" is just before the "a", so Ctrl+Shift+Y and Ctrl+T there both leave
    // "select " with its blank. Column 6 of "from t" is before the "t", so Ctrl+Backspace takes
    // "from" together with the blank behind it.
    const Row rows[] = {
        {"CtrlYDeletesTheLine", Qt::Key_Y, ctrl, 3, 1, {"from t", "where b"}},
        {"CtrlShiftYDeletesToLineEnd",
         Qt::Key_Y,
         ctrl | Qt::ShiftModifier,
         8,
         1,
         {"select ", "from t", "where b"}},
        {"CtrlTDeletesTheWordAtTheCaret", Qt::Key_T, ctrl, 8, 1, {"select ", "from t", "where b"}},
        {"CtrlBackspaceDeletesTheWordBefore", Qt::Key_Backspace, ctrl, 6, 2, {"select a", "t", "where b"}},
        {"DeleteDeletesTheNextCharacter",
         Qt::Key_Delete,
         Qt::NoModifier,
         1,
         3,
         {"select a", "from t", "here b"}},
    };
    for (const Row& row : rows) {
        // The rows share one editor, so the text is set anew before each key.
        lines.Assign({"select a", "from t", "where b"});
        editor.SetCaretXY(row.X, row.Y);
        Key(row.Key, row.Modifiers);
        EXPECT_EQ(lines.ToStringList(), row.Expected) << row.Name;
    }
}

TEST_F(EditorKeysTest, EnterBreaksTheLineAndDropsTrailingBlanks) {
    QTest::keyClicks(w, "select *   ");
    Key(Qt::Key_Return);
    QTest::keyClicks(w, "from t");
    // Text() ends every line with CR LF, the last one too. The three blanks typed after the star
    // are gone.
    EXPECT_EQ(lines.Text(), "select *\r\nfrom t\r\n");
    EXPECT_EQ(editor.CaretY(), 2);
    // Ctrl+M breaks the line as Enter does, which makes a third line.
    Key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(lines.Count(), 3);
}

TEST_F(EditorKeysTest, AutoIndentKeepsTheIndentOfTheLineAbove) {
    QTest::keyClicks(w, "  select");
    Key(Qt::Key_Return);
    QTest::keyClicks(w, "a");
    EXPECT_EQ(lines[1], "  a");
}

// Unlike Enter, Ctrl+N leaves the caret where it was: column 9 is behind "select a", and the rest
// of the line moves down with its leading blank.
TEST_F(EditorKeysTest, CtrlNInsertsALineBreakAfterTheCaret) {
    lines.Assign({"select a from t"});
    editor.SetCaretXY(9, 1);
    Key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(lines.ToStringList(), QStringList({"select a", " from t"}));
    EXPECT_EQ(editor.CaretX(), 9);
    EXPECT_EQ(editor.CaretY(), 1);
}

TEST_F(EditorKeysTest, TabTurnsIntoSpacesUnderTheNextWordAbove) {
    // The "a" stands in column 9, after six letters and two blanks, so Tab from column 1 has to
    // insert 8 spaces.
    lines.Assign({"select  a,", ""});
    editor.SetCaretXY(1, 2);
    Key(Qt::Key_Tab);
    EXPECT_EQ(lines[1], "        "); // under "a" of the line above
    EXPECT_EQ(editor.CaretX(), 9);
    Key(Qt::Key_Tab);
    EXPECT_EQ(lines[1], QString(12, ' ')); // no word further right: next tab stop
}

TEST_F(EditorKeysTest, BlockIndentAndUnindent) {
    lines.Assign({"select a", "from t", "where b"});
    editor.SetSelectionStart(0);
    // The first line takes offsets 0 to 7 and its CR LF 8 and 9, so offset 12 is two letters into
    // "from t". A line that is only partly selected is indented as a whole.
    editor.SetSelectionEnd(12); // into the second line
    Key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(lines.ToStringList(), QStringList({"  select a", "  from t", "where b"}));
    // No new selection is made, so this also needs the indent to have left both lines selected.
    Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(lines.ToStringList(), QStringList({"select a", "from t", "where b"}));
}

TEST_F(EditorKeysTest, BookmarksAreSetAndVisited) {
    lines.Assign({"select a", "from t", "where b"});
    editor.SetCaretXY(3, 2);
    Key(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    editor.SetCaretXY(5, 3);
    Key(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    // The caret is moved away from both marks first, so that the jumps below can be told from
    // standing still.
    editor.SetCaretXY(1, 1);
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(editor.CaretY(), 2);
    EXPECT_EQ(editor.CaretX(), 3);
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(editor.CaretY(), 3);
    EXPECT_EQ(editor.CaretX(), 5);
    // The mark follows its line when lines are added above it.
    editor.SetCaretXY(1, 1);
    Key(Qt::Key_Return);
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(editor.CaretY(), 3);
    // Setting it again on its own line takes it away.
    Key(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    editor.SetCaretXY(1, 1);
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(editor.CaretY(), 1);
}

TEST_F(EditorKeysTest, UndoAndRedoKeys) {
    QTest::keyClicks(w, "abc");
    // The three typed letters are undone as one step, leaving one empty line, whose text is just
    // CR LF. Alt+Backspace and Ctrl+Z work on the same history, with Shift turning each into redo.
    Key(Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(lines.Text(), "\r\n");
    Key(Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(lines.Text(), "abc\r\n");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines.Text(), "\r\n");
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(lines.Text(), "abc\r\n");
}

TEST_F(EditorKeysTest, KeysThatSelectAndMove) {
    lines.Assign({"select a", "from t"});
    editor.SetCaretXY(1, 1);
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(editor.SelectedText(), "select a");
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(editor.CaretY(), 2);
    EXPECT_EQ(editor.CaretX(), 7);
    Key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor.SelectedText(), "t");
    Key(Qt::Key_A, Qt::ControlModifier);
    // The selected text has a line break only between the lines, whereas Text() would add one at
    // the end.
    EXPECT_EQ(editor.SelectedText(), "select a\r\nfrom t");
}

TEST_F(EditorKeysTest, CtrlShiftBGoesToTheMatchingBracket) {
    lines.Assign({"select count(*) from t"});
    editor.SetCaretXY(13, 1); // before "("
    Key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    // The brackets stand in columns 13 and 15, so the caret lands just before the closing one.
    EXPECT_EQ(editor.CaretX(), 15);
}

// These combinations have no command in the editor, and their letters must not end up in the text
// either.
TEST_F(EditorKeysTest, UnboundControlKeysTypeNothing) {
    lines.Assign({"abc"});
    editor.SetCaretXY(2, 1);
    Key(Qt::Key_Q, Qt::ControlModifier);
    Key(Qt::Key_D, Qt::ControlModifier);
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(lines.Text(), "abc\r\n");
}

TEST(EditorShortcutTest, EnabledWindowCommandTakesItsKeyFirst) {
    QWidget window;
    // The window is the parent of both the editor and the action and deletes them, so neither is
    // freed here.
    auto* editor = new TSqlEditor(&window);
    auto* newQuery = new QAction(&window);
    newQuery->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // An action's shortcut works only once the action has been added to a widget.
    window.addAction(newQuery);
    int triggered = 0;
    QObject::connect(newQuery, &QAction::triggered, [&] { ++triggered; });
    window.show();
    window.activateWindow();
    // Qt matches window shortcuts only in the active window, so without activation the key counts
    // below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->SetFocus();
    editor->Lines().Assign({"select a"});

    QTest::keyClick(editor->TextWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    // Still one line: the command used up the key, and the editor's own Ctrl+N did not run as
    // well.
    EXPECT_EQ(editor->Lines().Count(), 1);

    // A disabled command leaves the key to the editor, which inserts a line.
    newQuery->setEnabled(false);
    QTest::keyClick(editor->TextWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(editor->Lines().Count(), 2);
}

} // namespace
