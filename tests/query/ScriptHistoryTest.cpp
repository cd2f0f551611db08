// Script history: running, stepping back and forth, storing edits, starting an
// empty script. A small frame stands in for the editor and the parameters; it
// reports every change of the editor text to the history, as the real editor's
// change event does, so a history that clears its flag too early shows.
#include "query/ScriptHistory.h"

#include <gtest/gtest.h>

namespace {

// Drives the history through a host that keeps its state in plain fields, so each step can be
// checked without a window. Play turns a line of actions into edits, runs and button presses; the
// history answers by calling back into the frame to read, show or clear the script. Entries then
// prints what was stored, and the tests compare it with the index, the editor and the parameters.
// Text changes pass through SetEditor, which marks the history changed, while parameter changes go
// unreported.
class FakeFrame : public TScriptHistoryHost {
public:
    TScript CurrentScript() const override { return {editor, params}; }
    // Showing a script marks the history changed in the middle of its own step, so the history has
    // to reset the flag after this call and not before it.
    void ShowScript(const TScript& script) override {
        SetEditor(script.Text);
        params = script.Params;
        modified = true;
    }
    // Leaves one empty line, the same state a new frame starts in, and does not touch the
    // parameters.
    void ClearEditor() override { SetEditor({""}); }
    void ClearUndoHistory() override { ++undoCleared; }
    void SetPreviousEnabled(bool enabled) override { previousEnabled = enabled; }

    // Setting the same text again also counts as a change, which is why "t=a run t=a run" stores
    // two entries.
    void SetEditor(const QStringList& lines) {
        editor = lines;
        history.SetChanged();
    }

    QStringList editor{""};
    QStringList params;
    bool modified = false;
    bool previousEnabled = false;
    int undoCleared = 0;
    // Declared last so that the fields the host methods use are built before the history receives
    // the frame, and outlive it.
    TScriptHistory history{*this};
};

// Actions, separated by blanks: "t=TEXT" types a one-line text (a change),
// "p=LINE" sets the parameter lines (one line, or none when empty; the text is
// not changed), "run" executes (pushing when changed), "prev" and "next" press
// the buttons.
void Play(FakeFrame& frame, const QString& actions) {
    // Blanks separate the actions, so a text or parameter line in a case cannot contain one.
    for (const QString& action : actions.split(u' ', Qt::SkipEmptyParts)) {
        if (action.startsWith("t="))
            frame.SetEditor({action.mid(2)});
        else if (action.startsWith("p="))
            frame.params = action.size() > 2 ? QStringList{action.mid(2)} : QStringList{};
        else if (action == "run") {
            // The check is made here because the caller decides whether a run is worth storing; a
            // second run without an edit finds the flag cleared and adds nothing.
            if (frame.history.Changed())
                frame.history.PushHistory();
        } else if (action == "prev")
            frame.history.btnHistPrevClick();
        else if (action == "next")
            frame.history.btnHistNextClick();
        else
            FAIL() << "unknown action " << action.toStdString();
    }
}

// Entries as "text[params]" joined by ",".
QString Entries(const TScriptHistory& history) {
    // A script "a" with one parameter followed by a plain "b" prints as "a[P:Integer=1],b"; lines
    // of a longer text are joined by "/".
    QStringList entries;
    for (int i = 0; i < history.Count(); ++i) {
        const TScript& entry = history.Entry(i);
        entries << entry.Text.join("/") +
                       (entry.Params.isEmpty() ? QString() : "[" + entry.Params.join(",") + "]");
    }
    return entries.join(",");
}

// The fields after actions are the state expected once the last action is done. An index equal to
// the number of entries means a new script that is not stored yet, as after "t=a next": one entry,
// index 1.
struct HistoryCase {
    const char* name;
    const char* actions;
    const char* entries;
    int index;
    const char* editor;
    const char* params;
    bool previousEnabled;
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptHistoryTest : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(ScriptHistoryTest, Steps) {
    const HistoryCase& c = GetParam();
    FakeFrame frame;
    Play(frame, c.actions);
    EXPECT_EQ(Entries(frame.history), c.entries);
    EXPECT_EQ(frame.history.Index(), c.index);
    EXPECT_EQ(frame.editor.join("/"), c.editor);
    EXPECT_EQ(frame.params.join(","), c.params);
    EXPECT_EQ(frame.previousEnabled, c.previousEnabled);
    // The history's own answer must agree with the last state it reported to the button; a frame
    // that was told nothing counts as disabled.
    EXPECT_EQ(frame.history.CanGoBack(), c.previousEnabled);
}

// Running an edited older entry appends it, while stepping away stores the edit in place: after a,
// b, c and prev, typing b2 and pressing prev gives a,b2,c at index 0. In the last case the text
// "a" is typed again because a parameter edit alone does not mark a change; next then stores
// a[Q:String=x] over entry 0.
const HistoryCase HistoryCases[] = {
    {"SameTextRunTwiceAddsOneEntry", "t=a run run", "a", 0, "a", "", false},
    {"RunAfterAKeystrokeAddsAnother", "t=a run t=a run", "a,a", 1, "a", "", true},
    {"RunAfterSteppingBackWithoutEditAddsNothing", "t=a run t=b run prev run", "a,b", 0, "a", "", false},
    {"TypingIntoAFreshFrameAndNextStoresEntryZero", "t=a next", "a", 1, "", "", true},
    {"NextOnAFreshEmptyFrameDoesNothing", "next", "", 0, "", "", false},
    {"PreviousAtTheStartDoesNothing", "t=a prev", "", 0, "a", "", false},
    {"PreviousShowsTheFirstAndDisablesItself", "t=a run t=b run prev", "a,b", 0, "a", "", false},
    {"NextThenShowsTheSecond", "t=a run t=b run prev next", "a,b", 1, "b", "", true},
    {"FurtherNextEmptiesTheEditorKeepingParameters", "t=a run t=b p=P:Integer=1 run prev next next",
     "a,b[P:Integer=1]", 2, "", "P:Integer=1", true},
    {"NextOnAnEmptyNewScriptDoesNothing", "t=a run next next", "a", 1, "", "", true},
    {"EditedOlderEntryRunAppendsAndKeepsTheOlder", "t=a run t=b run prev t=a2 run", "a,b,a2", 2, "a2", "",
     true},
    {"EditedOlderEntrySteppedBackStoresTheEdit", "t=a run t=b run t=c run prev t=b2 prev", "a,b2,c", 0, "a",
     "", false},
    {"EditedLastEntryThenNextStoresItAndStartsEmpty", "t=a run t=a2 next", "a2", 1, "", "", true},
    {"NewScriptThenPreviousAppendsIt", "t=a run next t=x prev", "a,x", 0, "a", "", false},
    {"NewScriptThenPreviousTwiceReachesTheFirst", "t=a run t=b run next t=x prev prev", "a,b,x", 0, "a", "",
     false},
    {"EntriesKeepTheirOwnParameters", "t=a p=P:Integer=1 run t=b p= run prev", "a[P:Integer=1],b", 0, "a",
     "P:Integer=1", false},
    {"ParametersEditedWithTheTextAreStored", "t=a run t=b run prev t=a p=Q:String=x next prev",
     "a[Q:String=x],b", 0, "a", "Q:String=x", false},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so a new case must follow that.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptHistoryTest, ::testing::ValuesIn(HistoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptHistoryFrameTest, SteppingClearsUndoAndMarksTheEditorModified) {
    FakeFrame frame;
    Play(frame, "t=a run t=b run");
    EXPECT_EQ(frame.undoCleared, 0);
    EXPECT_FALSE(frame.modified);
    Play(frame, "prev");
    EXPECT_EQ(frame.undoCleared, 1);
    EXPECT_TRUE(frame.modified);
    // ShowScript has just raised the flag, so false here proves that the history cleared it
    // afterwards.
    EXPECT_FALSE(frame.history.Changed());
    Play(frame, "next next");
    // The first next shows "b" and the second empties the editor; each clears the undo history
    // once, taking the count from 1 to 3.
    EXPECT_EQ(frame.undoCleared, 3);
    EXPECT_FALSE(frame.history.Changed());
}

TEST(ScriptHistoryFrameTest, AnOpenedFileIsAddedAtTheFirstRun) {
    FakeFrame frame;
    Play(frame, "t=a run");
    frame.SetEditor({"from", "file"}); // reading a query file changes the text...
    frame.history.SetChanged();        // ...and marks the history changed
    frame.history.PushHistory();
    // Marking the change twice still gives a single new entry, with the file's two lines kept as
    // one script.
    EXPECT_EQ(Entries(frame.history), "a,from/file");
    frame.history.Clear();
    EXPECT_EQ(frame.history.Count(), 0);
    EXPECT_EQ(frame.history.Index(), 0);
}

} // namespace
