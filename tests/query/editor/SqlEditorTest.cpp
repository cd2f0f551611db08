// Positions, caret, selection, the Modified flag, typing and the clipboard and
// undo operations of the query editor.
#include "query/editor/SqlEditor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises one editor through its public calls and, where the input path matters, through real
// key, drop and menu events sent to its inner text widget. Tests fill the text through `lines`,
// place the caret or selection, run an operation and read back text, caret and flags. Two
// coordinate systems meet here: selection positions start at 0 and count a line break as two,
// while caret columns and rows start at 1. SetSelectionStart collapses the selection, so tests set
// the start before the end.
class EditorTest : public ::testing::Test {
protected:
    TSqlEditor editor;
    TSqlEditorLines& lines = editor.Lines();

    // Sends one UTF-16 unit per call, so a CR LF pair or a character outside the basic plane
    // reaches the editor in two halves that it has to join.
    void Type(const QString& text) {
        for (QChar c : text)
            editor.TypeCharacter(c);
    }
};

// "ab\r\n\r\ncde\r\n": a0 b1 CR2 LF3 CR4 LF5 c6 d7 e8, end 9.
TEST_F(EditorTest, SelectionPositionsCountEachLineBreakAsTwo) {
    // Set is the position asked for, Read the one reported afterwards, X and Y the caret's column
    // and row.
    struct Row {
        int Set;
        int Read;
        int X, Y;
    };
    const Row rows[] = {
        {0, 0, 1, 1}, {1, 1, 2, 1}, {2, 2, 3, 1}, {3, 2, 3, 1}, // inside CR LF: the line's end
        {4, 4, 1, 2}, {5, 4, 1, 2}, {6, 6, 1, 3}, {8, 8, 3, 3}, {9, 9, 4, 3}, {100, 9, 4, 3}, {-5, 0, 1, 1},
    };
    lines.Assign({"ab", "", "cde"});
    for (const Row& row : rows) {
        // Moving the start also moves the end, so both read the same. Position 5 lies between CR4
        // and LF5 and falls back to 4, row 2 column 1; 100 stops at 9 and -5 at 0.
        editor.SetSelectionStart(row.Set);
        EXPECT_EQ(editor.SelectionStart(), row.Read) << row.Set;
        EXPECT_EQ(editor.SelectionEnd(), row.Read) << row.Set;
        EXPECT_EQ(editor.CaretX(), row.X) << row.Set;
        EXPECT_EQ(editor.CaretY(), row.Y) << row.Set;
        EXPECT_EQ(editor.SelectedText(), QString()) << row.Set;
    }
}

TEST_F(EditorTest, SelectionSpansLineBreaksWithTheCaretLeftAtTheStart) {
    lines.Assign({"ab", "", "cde"});
    editor.SetSelectionStart(1);
    // The end is exclusive: positions 1 to 6 are b, two CR LF pairs and c, six characters. The
    // caret stays at position 1, which is column 2 of row 1.
    editor.SetSelectionEnd(7);
    EXPECT_EQ(editor.SelectionStart(), 1);
    EXPECT_EQ(editor.SelectionEnd(), 7);
    EXPECT_EQ(editor.SelectedText(), "b\r\n\r\nc");
    EXPECT_EQ(editor.SelectedText(), lines.Text().mid(1, 6));
    EXPECT_EQ(editor.CaretX(), 2);
    EXPECT_EQ(editor.CaretY(), 1);
}

TEST_F(EditorTest, CollapsingTheSelectionToEitherEnd) {
    lines.Assign({"select a", "from t"});
    // A forward selection: the caret is its end.
    editor.SelectAllText();
    EXPECT_EQ(editor.SelectionStart(), 0);
    // 8 characters, 2 for the break and 6 more make 16. The CR LF that Text() puts after the last
    // line is not part of the selection.
    EXPECT_EQ(editor.SelectionEnd(), 16);
    EXPECT_EQ(editor.CaretY(), 2);
    editor.SetSelectionStart(editor.SelectionEnd());
    EXPECT_EQ(editor.SelectionStart(), 16);
    EXPECT_EQ(editor.SelectedText(), QString());

    editor.SelectAllText();
    // Here the caret has to travel from the end back to the start, while in the first half it was
    // already in place.
    editor.SetSelectionEnd(editor.SelectionStart());
    EXPECT_EQ(editor.SelectionStart(), 0);
    EXPECT_EQ(editor.SelectionEnd(), 0);
    EXPECT_EQ(editor.CaretX(), 1);
    EXPECT_EQ(editor.CaretY(), 1);
}

TEST_F(EditorTest, PositionsCountCharactersAsQStringDoes) {
    lines.Assign({"Привет мир", QString::fromUtf8("𝄞x")});
    // The first line has 10 characters and its break takes 10 and 11, so the second line starts at
    // 12. Its first symbol is a surrogate pair filling 12 and 13, which puts x at 14 and in column
    // 3.
    editor.SetSelectionStart(7);
    editor.SetSelectionEnd(10);
    EXPECT_EQ(editor.SelectedText(), "мир");
    EXPECT_EQ(lines.Text().mid(7, 3), "мир");
    editor.SetSelectionStart(14);
    editor.SetSelectionEnd(15);
    EXPECT_EQ(editor.SelectedText(), "x");
    EXPECT_EQ(editor.CaretX(), 3);
    EXPECT_EQ(editor.CaretY(), 2);
}

TEST_F(EditorTest, CaretMayStandPastTheLineEnd) {
    lines.Assign({"ab", "cdef"});
    // Column 6 is three columns past the end of "ab". The text isn't padded until something is
    // typed: then columns 3 to 5 become spaces and x goes into column 6.
    editor.SetCaretXY(6, 1);
    EXPECT_EQ(editor.CaretX(), 6);
    EXPECT_EQ(editor.CaretY(), 1);
    EXPECT_EQ(editor.SelectionStart(), 2); // positions stop at the line's end
    editor.TypeCharacter('x');
    EXPECT_EQ(lines[0], "ab   x");
    EXPECT_EQ(editor.CaretX(), 7);

    // Rows are limited to the existing lines, so 9 becomes 2, whereas the column is kept as given.
    editor.SetCaretXY(3, 9);
    EXPECT_EQ(editor.CaretY(), 2);
    EXPECT_EQ(editor.CaretX(), 3);
    editor.SetCaretY(1);
    EXPECT_EQ(editor.CaretX(), 3);
    editor.SetCaretX(1);
    EXPECT_EQ(editor.SelectionStart(), 0);
}

TEST_F(EditorTest, TypingByKeyboardSetsModifiedAndAssignmentClearsIt) {
    QSignalSpy changes(&editor, &TSqlEditor::OnChange);
    // Key events go to the inner widget, which is what receives them from a user; each of the
    // three keys must give one change signal.
    QTest::keyClicks(editor.TextWidget(), "sel");
    EXPECT_EQ(lines.Text(), "sel\r\n");
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(changes.count(), 3);
    // Cleared so that the backspace has to set the flag again by itself.
    editor.SetModified(false);
    EXPECT_FALSE(editor.Modified());
    QTest::keyClick(editor.TextWidget(), Qt::Key_Backspace);
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(lines.Text(), "se\r\n");
}

// One operation for ModifiedTest. Name becomes part of the test's name, so it must be unique and
// made of letters and digits. Run receives an editor with "a" selected in "select a" and "x" on
// the clipboard; Modifies says whether the text should change.
struct OperationRow {
    const char* Name;
    std::function<void(TSqlEditor&)> Run;
    bool Modifies;
};

class ModifiedTest : public ::testing::TestWithParam<OperationRow> {};

TEST_P(ModifiedTest, OperationSetsModifiedOnlyWhenItChangesTheText) {
    TSqlEditor editor;
    editor.Lines().Assign({"select a", "from t"});
    // The clipboard is shared by the whole process, so it is set for each row; otherwise Paste
    // would depend on what an earlier Cut or Copy left there.
    QApplication::clipboard()->setText("x");
    editor.SetSelectionStart(7);
    editor.SetSelectionEnd(8); // "a"
    // The flag is cleared and the spy attached after the setup, so that what they record comes
    // from Run alone.
    editor.SetModified(false);
    QSignalSpy changes(&editor, &TSqlEditor::OnChange);
    GetParam().Run(editor);
    EXPECT_EQ(editor.Modified(), GetParam().Modifies);
    // Compared as none against some, because a row may change the text more than once: Undo types
    // a character first.
    EXPECT_EQ(changes.count() > 0, GetParam().Modifies);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ModifiedTest,
    ::testing::Values(
        OperationRow{"TypeCharacter", [](TSqlEditor& e) { e.TypeCharacter('b'); }, true},
        OperationRow{"Cut", [](TSqlEditor& e) { e.CutSelection(); }, true},
        OperationRow{"Paste", [](TSqlEditor& e) { e.PasteClipboard(); }, true},
        OperationRow{"DeleteSelection", [](TSqlEditor& e) { e.SetSelectedText(QString()); }, true},
        OperationRow{"Undo",
                     [](TSqlEditor& e) {
                         e.TypeCharacter('b');
                         // Typing has already set the flag; clearing it in between makes the undo
                         // itself responsible for the result.
                         e.SetModified(false);
                         e.UndoEdit();
                     },
                     true},
        OperationRow{"Replace", [](TSqlEditor& e) { e.FindReplaceText("t", "u", SearchOption::Replace); },
                     true},
        OperationRow{"Copy", [](TSqlEditor& e) { e.CopySelection(); }, false},
        OperationRow{"SelectAll", [](TSqlEditor& e) { e.SelectAllText(); }, false},
        OperationRow{"Find", [](TSqlEditor& e) { e.FindReplaceText("t", "u", 0); }, false},
        OperationRow{"MoveCaret", [](TSqlEditor& e) { e.SetCaretXY(3, 2); }, false},
        OperationRow{"DeleteWithNothingSelected",
                     [](TSqlEditor& e) {
                         // Collapses the selection made by the test, so the empty replacement has
                         // nothing to remove.
                         e.SetSelectionStart(0);
                         e.SetSelectedText(QString());
                     },
                     false},
        OperationRow{"UndoWithNothingToUndo", [](TSqlEditor& e) { e.UndoEdit(); }, false}),
    [](const ::testing::TestParamInfo<OperationRow>& info) { return std::string(info.param.Name); });

TEST_F(EditorTest, CutCopyAndPasteGoThroughTheClipboard) {
    lines.Assign({"select a", "from t"});
    editor.SetSelectionStart(7);
    editor.SetSelectionEnd(14); // "a\r\nfrom"
    editor.CopySelection();
    // SelectedText() would give this break as CR LF, but on the clipboard it is a single LF.
    EXPECT_EQ(QApplication::clipboard()->text(), "a\nfrom");
    editor.CutSelection();
    // The cut took the break along, so what is left of both lines joins: "select " and " t", with
    // two spaces.
    EXPECT_EQ(lines.Text(), "select  t\r\n");
    editor.SetSelectionStart(0);
    editor.PasteClipboard();
    EXPECT_EQ(lines.ToStringList(), QStringList({"a", "fromselect  t"}));
    // Text from elsewhere with CR LF breaks keeps one break per line.
    QApplication::clipboard()->setText("x\r\ny");
    editor.SelectAllText();
    // Were CR and LF taken as separate breaks, an empty line would appear between x and y.
    editor.PasteClipboard();
    EXPECT_EQ(lines.Text(), "x\r\ny\r\n");
}

TEST_F(EditorTest, TypingIsUndoneAsOneStepAndRedone) {
    Type("abc");
    EXPECT_TRUE(editor.CanUndoEdit());
    EXPECT_FALSE(editor.CanRedoEdit());
    editor.UndoEdit();
    // Three characters typed in a row form one undo step. Undoing it leaves one empty line, not
    // the zero lines the editor started with.
    EXPECT_EQ(lines.Text(), "\r\n");
    EXPECT_TRUE(editor.CanRedoEdit());
    editor.RedoEdit();
    EXPECT_EQ(lines.Text(), "abc\r\n");
    editor.ClearUndoHistory();
    EXPECT_FALSE(editor.CanUndoEdit());
    EXPECT_FALSE(editor.CanRedoEdit());
    // With the history gone, undo must be a harmless no-op.
    editor.UndoEdit();
    EXPECT_EQ(lines.Text(), "abc\r\n");
}

TEST_F(EditorTest, TypeCharacterReplacesTheSelection) {
    lines.Assign({"select a from t"});
    editor.SetSelectionStart(7);
    editor.SetSelectionEnd(8);
    editor.TypeCharacter('*');
    EXPECT_EQ(lines[0], "select * from t");
    // The star is the eighth character, so the caret stands in column 9.
    EXPECT_EQ(editor.CaretX(), 9);
}

TEST_F(EditorTest, TypeCharacterFollowsOverwriteMode) {
    lines.Assign({"abc"});
    editor.SetCaretXY(1, 1);
    // The Insert key toggles overwrite mode in the inner widget, and TypeCharacter has to follow
    // it: X and Y replace a and b, then after the second press Z goes in before c.
    QTest::keyClick(editor.TextWidget(), Qt::Key_Insert);
    Type("XY");
    EXPECT_EQ(lines[0], "XYc");
    QTest::keyClick(editor.TextWidget(), Qt::Key_Insert);
    Type("Z");
    EXPECT_EQ(lines[0], "XYZc");
}

TEST_F(EditorTest, TypedLineBreaksAndControlCharacters) {
    struct Row {
        const char* Name;
        QString Typed;
        QStringList Lines;
    };
    // An LF directly after a CR adds no second break, yet two LFs are two breaks. A typed break
    // also copies no indent from the line above.
    const Row rows[] = {
        {"CrLfIsOneBreak", "a\r\nb", {"a", "b"}},
        {"LfAlone", "a\nb", {"a", "b"}},
        {"CrAlone", "a\rb", {"a", "b"}},
        {"TwoCrLf", "a\r\n\r\nb", {"a", "", "b"}},
        {"LfLfIsTwo", "a\n\nb", {"a", "", "b"}},
        {"TabKept", "a\tb", {"a\tb"}},
        {"NoIndentAfterTypedBreak", "  a\rb", {"  a", "b"}},
        {"SurrogatePair", QString::fromUtf8("x𝄞y"), {QString::fromUtf8("x𝄞y")}},
    };
    for (const Row& row : rows) {
        lines.Clear();
        Type(row.Typed);
        EXPECT_EQ(lines.ToStringList(), row.Lines) << row.Name;
    }
}

TEST_F(EditorTest, CharactersTypedAtTheCaretLandThere) {
    lines.Assign({"select * from ", "where x = 1"});
    // The first line has 14 characters, so column 15 is its end; the second has 11, so column 12
    // is. Typing 15 characters there leaves the caret in column 27.
    editor.SetCaretXY(15, 1);
    Type("orders o");
    editor.SetCaretXY(12, 2);
    Type(" and o.id = :id");
    EXPECT_EQ(lines.Text(), "select * from orders o\r\nwhere x = 1 and o.id = :id\r\n");
    EXPECT_EQ(editor.CaretX(), 27);
    EXPECT_EQ(editor.CaretY(), 2);
}

TEST_F(EditorTest, SetSelectedTextReplacesOrInserts) {
    lines.Assign({"select a from t"});
    editor.SetSelectionStart(7);
    editor.SetSelectionEnd(8);
    editor.SetSelectedText("b,\r\nc");
    EXPECT_EQ(lines.ToStringList(), QStringList({"select b,", "c from t"}));
    // The replacement split the line in two, and a single undo must take back both the removal and
    // the insertion.
    editor.UndoEdit();
    EXPECT_EQ(lines[0], "select a from t");
}

TEST_F(EditorTest, FontStartsAsDesignedAndIsReplaced) {
    EXPECT_EQ(editor.Font().family(), "Courier New");
    // QFont reports -1 here for a font sized in points, so this also checks that the initial size
    // is given in pixels.
    EXPECT_EQ(editor.Font().pixelSize(), 13);
    QFont font("DejaVu Sans Mono");
    font.setPointSize(11);
    editor.SetFont(font);
    EXPECT_EQ(editor.Font(), font);
}

TEST_F(EditorTest, TakesTheKeyboardFocus) {
    QWidget window;
    // The window owns this editor and deletes it. A separate one is used because focus needs a
    // shown, active window around the widget.
    auto* inWindow = new TSqlEditor(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    inWindow->SetFocus();
    QApplication::processEvents();
    EXPECT_TRUE(inWindow->Focused());
    EXPECT_EQ(QApplication::focusWidget(), inWindow->TextWidget());
    // EditorOf accepts the inner text widget or the editor itself; for the surrounding window or
    // null it gives null.
    EXPECT_EQ(TSqlEditor::EditorOf(QApplication::focusWidget()), inWindow);
    EXPECT_EQ(TSqlEditor::EditorOf(inWindow), inWindow);
    EXPECT_EQ(TSqlEditor::EditorOf(&window), nullptr);
    EXPECT_EQ(TSqlEditor::EditorOf(nullptr), nullptr);
}

TEST_F(EditorTest, RightClickShowsTheGivenMenu) {
    QWidget window;
    auto* inWindow = new TSqlEditor(&window);
    QMenu menu;
    menu.addAction("Copy");
    inWindow->SetContextMenu(&menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            inWindow->TextWidget()->mapToGlobal(QPoint(5, 5)));
    // A scroll area gets its mouse and menu events through its viewport, so the event is sent
    // there. The visibility check runs right after, which requires the menu to open without
    // waiting for a choice.
    QApplication::sendEvent(static_cast<QAbstractScrollArea*>(inWindow->TextWidget())->viewport(), &event);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST_F(EditorTest, DroppedTextKeepsOneBreakPerLine) {
    lines.Assign({"ab"});
    editor.SetCaretXY(2, 1);
    QMimeData data;
    data.setText("x\r\ny\rz");
    editor.TextWidget()->show();
    QWidget* viewport = static_cast<QAbstractScrollArea*>(editor.TextWidget())->viewport();
    // A drop lands where the mouse is; what matters is the line breaks.
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drop is preceded by enter and move events, as in a real drag. All three point to `data`,
    // which must outlive them.
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // The dropped text holds two breaks, CR LF and a lone CR, which turn one line into three
    // wherever it lands.
    EXPECT_EQ(lines.Count(), 3);
    EXPECT_FALSE(lines.Text().contains("\r\r"));
    EXPECT_EQ(lines.Text().count(u'\r'), 3);
    // Positions still count each break as two.
    editor.SelectAllText();
    // The two subtracted are the CR LF after the last line, which a selection doesn't reach.
    EXPECT_EQ(editor.SelectionEnd(), lines.Text().size() - 2);
    EXPECT_EQ(editor.SelectedText() + "\r\n", lines.Text());
}

} // namespace
