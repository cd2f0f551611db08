// The editor's text as lines: the CR LF text form, the difference between no
// line and one empty line, index errors, and that changes made through Lines
// are one change each, are not undoable and leave Modified alone.
#include "platform/core/Exception.h"
#include "query/editor/SqlEditor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Drives the line list of a fresh editor and compares its count, joined text and string list after
// each change. GoogleTest builds a new fixture for each test, so tests start from zero lines and
// share no undo history. The list and the editor show the same text: tests change it on one side
// and read caret, Modified flag or undo state on the other.
class LinesTest : public ::testing::Test {
protected:
    TSqlEditor editor;
    // This reference is taken from `editor`, so it has to be declared after it: members are
    // initialised in declaration order.
    TSqlEditorLines& lines = editor.Lines();
};

TEST_F(LinesTest, NewEditorHasNoLines) {
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Text(), QString());
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(editor.CaretX(), 1);
    EXPECT_EQ(editor.CaretY(), 1);
}

TEST_F(LinesTest, WholeTextIsEveryLineFollowedByCrLf) {
    lines.Add("select *");
    lines.Add("from t");
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[0], "select *");
    EXPECT_EQ(lines.Get(1), "from t");
    EXPECT_EQ(lines.Text(), "select *\r\nfrom t\r\n");
    EXPECT_EQ(lines.ToStringList(), QStringList({"select *", "from t"}));
}

// Text() tells no line from one empty line: "" against "\r\n". Clear() must go back to the first
// state, not leave an empty line behind.
TEST_F(LinesTest, EmptyLinesCount) {
    lines.Add("");
    EXPECT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Text(), "\r\n");
    lines.Add("");
    lines.Add("x");
    EXPECT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines.Text(), "\r\n\r\nx\r\n");
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Text(), "");
}

TEST_F(LinesTest, SetTextSplitsAtEveryKindOfLineBreak) {
    struct Row {
        const char* Text;
        QStringList Lines;
    };
    const Row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc\r\n", {"a", "b", "c"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
    };
    // A break ends a line rather than separating two, so "a\r\n" is one line and "a\r\n\r\n" is
    // "a" plus an empty one. A lone CR, a lone LF and the pair CR LF each count as one break.
    for (const Row& row : rows) {
        lines.SetText(QString::fromUtf8(row.Text));
        EXPECT_EQ(lines.ToStringList(), row.Lines) << row.Text;
        EXPECT_EQ(lines.Count(), row.Lines.size()) << row.Text;
        // Reading the text back and assigning it again changes nothing.
        const QString text = lines.Text();
        lines.SetText(text);
        EXPECT_EQ(lines.Text(), text) << row.Text;
    }
}

TEST_F(LinesTest, InsertSetAndDelete) {
    lines.Assign({"one", "two", "three"});
    lines.Insert(0, "zero");
    // Indexes refer to the list as it is now: after "zero" went in front, index 2 is "two", and
    // the new line lands before it.
    lines.Insert(2, "one and a half");
    lines.Insert(lines.Count(), "four");
    EXPECT_EQ(lines.ToStringList(), QStringList({"zero", "one", "one and a half", "two", "three", "four"}));
    lines.Set(2, "1.5");
    lines.Delete(0);
    lines.Delete(lines.Count() - 1);
    EXPECT_EQ(lines.Text(), "one\r\n1.5\r\ntwo\r\nthree\r\n");
    // The later lines move up after a delete, so index 1 removes "1.5", then "two", then "three".
    lines.Delete(1);
    lines.Delete(1);
    lines.Delete(1);
    EXPECT_EQ(lines.Text(), "one\r\n");
    // Deleting the last remaining line leaves none, unlike a user emptying the text, which leaves
    // one empty line.
    lines.Delete(0);
    EXPECT_EQ(lines.Count(), 0);
    lines.Insert(0, "again");
    EXPECT_EQ(lines.Text(), "again\r\n");
}

TEST_F(LinesTest, LineBreaksInsideALineStartNewLines) {
    lines.Add("a\r\nb");
    // Add made "a" and "b"; Set replaces "a" alone, and its second half pushes "b" to index 2.
    lines.Set(0, "c\nd");
    EXPECT_EQ(lines.ToStringList(), QStringList({"c", "d", "b"}));
}

TEST_F(LinesTest, IndexOutsideTheLinesRaises) {
    EXPECT_THROW(lines.Get(0), Exception);
    lines.Add("only");
    EXPECT_THROW(lines.Get(1), Exception);
    EXPECT_THROW(lines.Get(-1), Exception);
    EXPECT_THROW(lines.Set(1, "x"), Exception);
    EXPECT_THROW(lines.Delete(1), Exception);
    // With one line, Insert accepts 0 and 1 (append), so 2 is the first bad index, while Get, Set
    // and Delete already fail at 1.
    EXPECT_THROW(lines.Insert(2, "x"), Exception);
    EXPECT_EQ(lines.Text(), "only\r\n");
}

TEST_F(LinesTest, NonAsciiTextSurvives) {
    lines.Assign({"select 'Привет' from \"Таблица\"", "-- ✓ 𝄞"});
    EXPECT_EQ(lines[0], "select 'Привет' from \"Таблица\"");
    EXPECT_EQ(lines[1], QString::fromUtf8("-- ✓ 𝄞"));
}

TEST_F(LinesTest, EachChangeIsOneChangeNotUndoableAndLeavesModifiedAlone) {
    QSignalSpy changes(&editor, &TSqlEditor::OnChange);
    editor.TypeCharacter('x');
    // Without a step to undo here, the later CanUndoEdit() check would prove nothing: it shows
    // that line changes also drop what was typed before.
    ASSERT_TRUE(editor.CanUndoEdit());
    editor.SetModified(false);
    changes.clear();

    lines.SetText("a\r\nb\r\n");
    EXPECT_EQ(changes.count(), 1);
    lines.Add("c");
    lines.Delete(0);
    lines.Set(0, "B");
    lines.Insert(0, "A");
    lines.Clear();
    // SetText gave one change, and Add, Delete, Set, Insert and Clear one each.
    EXPECT_EQ(changes.count(), 6);
    EXPECT_FALSE(editor.Modified());
    EXPECT_FALSE(editor.CanUndoEdit());

    // The flag is tried from both sides, since code that always cleared it would pass the checks
    // above.
    editor.SetModified(true);
    lines.Add("x");
    EXPECT_TRUE(editor.Modified());
}

TEST_F(LinesTest, TypingIntoAnEmptyEditorMakesOneLineThatStaysWhenDeleted) {
    editor.TypeCharacter('x');
    EXPECT_EQ(lines.Count(), 1);
    editor.SelectAllText();
    editor.SetSelectedText("");
    // Like any editor the user emptied: one empty line, not none.
    EXPECT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Text(), "\r\n");
}

TEST_F(LinesTest, AssigningPutsTheCaretAtTheStart) {
    lines.SetText("select 1\r\nfrom dual");
    EXPECT_EQ(editor.CaretX(), 1);
    EXPECT_EQ(editor.CaretY(), 1);
}

} // namespace
