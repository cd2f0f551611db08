// Find, Replace and Search again on a real query tab: the dialog as it opens,
// the remembered options and texts, search again in both directions, the
// not-found message and the question before each replacement answered each way.
#include "QueryTabsFixture.h"
#include "app/FindDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// What the dialog showed when it opened.
struct TDialogLook {
    // The defaults matter: if a command opens no dialog, the look keeps empty texts and false
    // flags, so a check of the caption fails instead of reading garbage.
    QString caption;
    QString find;
    QString replace;
    bool backward = false;
    bool matchCase = false;
    bool wholeWords = false;
    bool prompt = false;
    // True only when both the edit and its label are shown, so hiding just one of them counts as
    // not shown.
    bool replaceShown = false;
    bool promptShown = false;
    bool replaceAllShown = false;
};

// Visibility is read with isHidden(), which tells whether the control itself was hidden.
// isVisible() would also be false for as long as the dialog is not on the screen.
TDialogLook LookAt(TfFind& d) {
    TDialogLook look;
    look.caption = d.windowTitle();
    look.find = d.edFind->text();
    look.replace = d.edRepl->text();
    look.backward = d.rbBackward->isChecked();
    look.matchCase = d.cbCase->isChecked();
    look.wholeWords = d.cbWholeWords->isChecked();
    look.prompt = d.cbPromt->isChecked();
    look.replaceShown = !d.edRepl->isHidden() && !d.lbRepl->isHidden();
    look.promptShown = !d.cbPromt->isHidden();
    look.replaceAllShown = !d.btnReplaceAll->isHidden();
    return look;
}

// Drives the Find and Replace commands by queueing the user's answers first and then executing the
// command, which consumes them. The window remembers the options and texts of a confirmed dialog,
// so the order of the runs inside one test matters: each dialog opens with what the last confirmed
// one left.
class FindCommandsTest : public TQueryTabsFixture {
protected:
    void OpenWithText(const QString& text) {
        OpenSampleWindow();
        NewTab();
        Editor(0).Lines().SetText(text);
        Editor(0).SetCaretXY(1, 1);
        Editor(0).SetFocus();
        window->Commands()->UpdateAll();
    }
    // The user opens the dialog, looks at it, and does what `act` does (it
    // returns the dialog's result).
    // `boxes` answers the boxes that follow the dialog (None: Esc).
    TDialogLook Run(TCommand* command, const std::function<int(TfFind&)>& act,
                    const std::vector<TMsgButton>& boxes = {}) {
        // The queued callback fills this local by reference, so it has to run inside Execute
        // below, before the function returns.
        TDialogLook look;
        ui->PushDialog([&](QDialog& d) {
            // The cast is to a reference, so a dialog of another class throws std::bad_cast rather
            // than being searched for controls it lacks.
            auto& find = dynamic_cast<TfFind&>(d);
            look = LookAt(find);
            return act(find);
        });
        // The answers are queued after the dialog and in the order in which the boxes appear. A
        // missing or extra answer shifts the ones that follow.
        for (TMsgButton answer : boxes) {
            if (answer == TMsgButton::None)
                ui->PushEscape();
            else
                ui->PushButton(answer);
        }
        command->Execute();
        return look;
    }
    // The text is captured by value because the returned function runs after this call has ended.
    // Only the text is set: direction, case and the other options stay as the dialog opened with
    // them.
    static std::function<int(TfFind&)> Search(const QString& text) {
        return [text](TfFind& d) {
            d.edFind->setText(text);
            d.btnOk->click();
            return QDialog::Accepted;
        };
    }
    // The answers to the prompts, then OK for the box that says how many were replaced.
    static std::vector<TMsgButton> WithCountBox(std::vector<TMsgButton> answers) {
        answers.push_back(TMsgButton::OK);
        return answers;
    }
    // The scope and the direction are only ever switched on here. With false they stay as the
    // dialog opened, which may be the remembered choice of an earlier run.
    static std::function<int(TfFind&)> ReplaceAll(const QString& what, const QString& with,
                                                  bool selectedText = false, bool backward = false) {
        return [=](TfFind& d) {
            d.edFind->setText(what);
            d.edRepl->setText(with);
            // A click toggles the box, so it is clicked only when checked; the prompt thus ends up
            // off whatever was remembered.
            if (d.cbPromt->isChecked())
                d.cbPromt->click();
            // Qt ignores click() on a disabled button, so the caller must have made a selection
            // first, or the scope silently stays as it was.
            if (selectedText)
                d.rbSelectedText->click();
            if (backward)
                d.rbBackward->click();
            d.btnReplaceAll->click();
            // The result comes from the button itself: clicking "Replace all" accepts the dialog,
            // with no OK needed.
            return d.result();
        };
    }
    QString Selected() { return Editor(0).SelectedText(); }
    int SelStart() { return Editor(0).SelectionStart(); }
};

// Both dialogs are cancelled, so the second one still shows the initial options and NoSearchYet()
// stays true to the end.
TEST_F(FindCommandsTest, FirstDialogsOfTheRunShowTheDesignedOptions) {
    OpenWithText("select 1");
    const TDialogLook find = Run(window->acFind(), [](TfFind&) { return QDialog::Rejected; });
    EXPECT_EQ(find.caption, "Find");
    EXPECT_FALSE(find.backward);
    EXPECT_FALSE(find.matchCase);
    EXPECT_FALSE(find.wholeWords);
    EXPECT_FALSE(find.replaceShown);
    EXPECT_FALSE(find.promptShown);
    EXPECT_FALSE(find.replaceAllShown);

    const TDialogLook replace = Run(window->acReplace(), [](TfFind&) { return QDialog::Rejected; });
    EXPECT_EQ(replace.caption, "Replace");
    EXPECT_FALSE(replace.backward);
    EXPECT_FALSE(replace.matchCase);
    EXPECT_FALSE(replace.wholeWords);
    EXPECT_TRUE(replace.prompt) << "\"Prompt on replace\" is on at first";
    EXPECT_TRUE(replace.replaceShown);
    EXPECT_TRUE(replace.promptShown);
    EXPECT_TRUE(replace.replaceAllShown);
    EXPECT_TRUE(window->NoSearchYet()) << "cancelled dialogs confirm nothing";
}

TEST_F(FindCommandsTest, DialogTextsAndCaptions) {
    // The dialog is built directly, without a window or a query tab, so only its own controls are
    // under test.
    TfFind d;
    d.PrepareFindDialog(TFindMode::Replace, SearchOption::Prompt, "a", "b");
    EXPECT_EQ(d.lbFind->text(), "Text to find:");
    EXPECT_EQ(d.lbRepl->text(), "Replace with:");
    EXPECT_EQ(d.cbCase->text(), "Case sensitive");
    EXPECT_EQ(d.cbWholeWords->text(), "Whole words only");
    EXPECT_EQ(d.cbPromt->text(), "Prompt on replace");
    EXPECT_EQ(d.gbOptions->title(), " Options: ");
    EXPECT_EQ(d.rgDirect->title(), " Direction: ");
    EXPECT_EQ(d.rbForward->text(), "Forward");
    EXPECT_EQ(d.rbBackward->text(), "Backward");
    EXPECT_EQ(d.rgScope->title(), " Scope: ");
    EXPECT_EQ(d.rbWholeText->text(), "Whole text");
    EXPECT_EQ(d.rbSelectedText->text(), "Selected text");
    EXPECT_EQ(d.btnReplaceAll->text(), "Replace all");
    EXPECT_EQ(d.btnOk->text(), "OK");
    EXPECT_TRUE(d.btnOk->isDefault());
    EXPECT_EQ(d.btnCancel->text(), "Cancel");
    EXPECT_GE(d.minimumWidth(), 282);
    EXPECT_GE(d.minimumHeight(), 174);
}

// The bits each mode sets and clears, and what the option controls change.
TEST_F(FindCommandsTest, DialogBitsByModeAndClicks) {
    TfFind d;
    const SearchOptions all = 0xFF;
    d.PrepareFindDialog(TFindMode::Find, all, "", "");
    // Starting from every bit set shows what a mode clears: Find drops Replace and ReplaceAll but
    // lets SelectedOnly and Prompt through.
    EXPECT_EQ(d.Options(), all & ~(SearchOption::Replace | SearchOption::ReplaceAll));
    d.PrepareFindDialog(TFindMode::Replace, all, "", "");
    // Replace mode drops SelectedOnly and ReplaceAll instead, and keeps its own Replace bit.
    EXPECT_EQ(d.Options(), all & ~(SearchOption::SelectedOnly | SearchOption::ReplaceAll));
    // Starting from zero shows what the mode sets by itself: Replace and nothing else.
    d.PrepareFindDialog(TFindMode::Replace, 0, "", "");
    EXPECT_EQ(d.Options(), SearchOption::Replace) << "preparing the controls does not feed back";
    d.rbBackward->click();
    EXPECT_EQ(d.Options(), SearchOption::Replace | SearchOption::Backwards);
    d.cbCase->click();
    d.cbWholeWords->click();
    d.cbPromt->click();
    EXPECT_EQ(d.Options(), SearchOption::Replace | SearchOption::Backwards | SearchOption::MatchCase |
                               SearchOption::WholeWords | SearchOption::Prompt);
    // The direction buttons exclude each other, so choosing Forward clears Backwards. The second
    // click on the prompt box takes Prompt away again.
    d.rbForward->click();
    d.cbPromt->click();
    EXPECT_EQ(d.Options(), SearchOption::Replace | SearchOption::MatchCase | SearchOption::WholeWords);
    d.btnReplaceAll->click();
    EXPECT_TRUE(d.Options() & SearchOption::ReplaceAll);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(FindCommandsTest, ConfirmedOptionsAndTextsAreRememberedForTheNextDialogs) {
    OpenWithText("abc abc");
    Run(window->acReplace(),
        [](TfFind& d) {
            d.edFind->setText("zzz");
            d.edRepl->setText("yyy");
            d.rbBackward->click();
            d.cbCase->click();
            d.cbWholeWords->click();
            d.cbPromt->click(); // off
            return QDialog::Accepted;
        },
        {TMsgButton::OK}); // "zzz" is not found
    EXPECT_FALSE(window->NoSearchYet());
    EXPECT_EQ(window->SearchText(), "zzz");
    EXPECT_EQ(window->ReplaceText(), "yyy");
    // Compared as a whole, so this also proves that Prompt, on at first, was switched off by the
    // click, and that OK did not set ReplaceAll. The options are kept although the search found
    // nothing.
    EXPECT_EQ(window->SearchOptions(), SearchOption::Replace | SearchOption::Backwards |
                                           SearchOption::MatchCase | SearchOption::WholeWords);

    const TDialogLook find = Run(window->acFind(), [](TfFind&) { return QDialog::Rejected; });
    EXPECT_EQ(find.find, "zzz");
    EXPECT_EQ(find.replace, "yyy") << "the hidden edit holds the remembered replacement";
    EXPECT_TRUE(find.backward);
    EXPECT_TRUE(find.matchCase);
    EXPECT_TRUE(find.wholeWords);
    const TDialogLook replace = Run(window->acReplace(), [](TfFind&) { return QDialog::Rejected; });
    EXPECT_FALSE(replace.prompt);
    EXPECT_TRUE(replace.backward);

    // Find keeps the remembered replacement though its edit was hidden.
    Editor(0).SetCaretXY(8, 1);
    // The caret stands in column 8, just after the seven characters of "abc abc". The remembered
    // backward direction therefore finds the second "abc", at offset 4 counted from zero.
    Run(window->acFind(), Search("abc"));
    EXPECT_EQ(SelStart(), 4) << "backwards from the end";
    EXPECT_EQ(window->ReplaceText(), "yyy");
    // The bit was not among the options checked above, yet it is set after a Find. After a Find it
    // therefore does not mean that the user chose the selected text as the scope.
    EXPECT_EQ(window->SearchOptions() & SearchOption::SelectedOnly, SearchOption::SelectedOnly);
    EXPECT_EQ(window->SearchOptions() & SearchOption::Replace, 0);
}

TEST_F(FindCommandsTest, SearchAgainFindsTheNextOccurrenceAndTheOneBeforeBackwards) {
    // The occurrences start at offsets 0, 6 and 11: the first line takes 0 to 8, the line break 9
    // and 10.
    OpenWithText("abc x abc\r\nabc");
    Run(window->acFind(), Search("abc"));
    EXPECT_EQ(SelStart(), 0);
    EXPECT_EQ(Selected(), "abc");
    window->Commands()->UpdateAll();
    ASSERT_TRUE(window->acSearchAgain()->Enabled());
    window->acSearchAgain()->Execute();
    EXPECT_EQ(SelStart(), 6) << "the next one, not the same again";
    window->acSearchAgain()->Execute();
    EXPECT_EQ(SelStart(), 11) << "a line break counts two";

    // Backwards from there: the one before.
    Run(window->acFind(), [](TfFind& d) {
        // The text is not set again: the dialog opens with the remembered "abc", and the search
        // starts from the occurrence selected at offset 11.
        d.rbBackward->click();
        return QDialog::Accepted;
    });
    EXPECT_EQ(SelStart(), 6);
    window->acSearchAgain()->Execute();
    EXPECT_EQ(SelStart(), 0);
    EXPECT_FALSE(Editor(0).Modified());
}

TEST_F(FindCommandsTest, CancelledDialogKeepsTheLastOperationForSearchAgain) {
    OpenWithText("one two one two");
    Run(window->acFind(), Search("two"));
    EXPECT_EQ(SelStart(), 4);
    Run(window->acFind(), [](TfFind& d) {
        d.edFind->setText("one");
        d.cbCase->click();
        return QDialog::Rejected;
    });
    EXPECT_EQ(window->SearchText(), "two");
    EXPECT_EQ(window->SearchOptions() & SearchOption::MatchCase, 0);
    EXPECT_EQ(SelStart(), 4) << "no search ran";
    window->acSearchAgain()->Execute();
    // The offset tells the two cases apart: from the "two" at 4 the next "two" is at 12, while the
    // cancelled "one" would have been found at 8.
    EXPECT_EQ(SelStart(), 12);
}

TEST_F(FindCommandsTest, NotFoundSaysSoAndChangesNothing) {
    OpenWithText("select 1");
    Run(window->acReplace(),
        [](TfFind& d) {
            d.edFind->setText("missing");
            d.edRepl->setText("x");
            d.btnReplaceAll->click();
            return QDialog::Accepted;
        },
        {TMsgButton::OK});
    const auto boxes = Boxes();
    // Just one box: when nothing is found, neither the question before a replacement nor the count
    // of replacements appears, though the prompt is on by default.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Search string 'missing' not found.");
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Information);
    EXPECT_EQ(Text(0), "select 1");
    EXPECT_FALSE(Editor(0).Modified());

    // An empty text finds nothing either.
    Run(window->acFind(), Search(""), {TMsgButton::OK});
    // The list of boxes grows through the whole test, so the newest one is taken from its end.
    EXPECT_EQ(Boxes().back().text, "Search string '' not found.");
}

// Replace all with the prompt on, the user's answers in turn.
struct TPromptCase {
    const char* name;
    // One answer for each question expected, without the OK for the closing box, which
    // WithCountBox adds.
    std::vector<TMsgButton> answers; // None: Esc
    QString result;
    QString count; // the box that ends the replacement
};
// GoogleTest finds this function by its name and argument type and prints the case's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const TPromptCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplacePromptTest : public FindCommandsTest, public ::testing::WithParamInterface<TPromptCase> {};

// The prompt box is left alone, since a fresh window opens Replace with it on. The replacement
// "bb" is longer than "a", so the later occurrences move while the replacing goes on.
TEST_P(ReplacePromptTest, AnswersToTheQuestionBeforeEachReplacement) {
    const TPromptCase& c = GetParam();
    OpenWithText("a x a x a");
    Run(
        window->acReplace(),
        [](TfFind& d) {
            d.edFind->setText("a");
            d.edRepl->setText("bb");
            d.btnReplaceAll->click();
            return QDialog::Accepted;
        },
        WithCountBox(c.answers));
    EXPECT_EQ(Text(0), c.result);
    auto boxes = Boxes();
    // One box per answer plus the count. An extra or a missing question fails here, before the
    // boxes are looked at one by one.
    ASSERT_EQ(boxes.size(), c.answers.size() + 1);
    EXPECT_EQ(boxes.back().text, c.count);
    EXPECT_EQ(boxes.back().caption, "Information");
    // The count box is taken off so that the loop sees only the questions.
    boxes.pop_back();
    for (const TUiCall& box : boxes) {
        EXPECT_EQ(box.text, "Replace this occurrence of 'a'?");
        EXPECT_EQ(box.caption, "Confirm");
        EXPECT_EQ(box.icon, TMsgIcon::Question);
        EXPECT_EQ(box.buttons, TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel | TMsgButton::YesToAll);
    }
}

// In the "All" case, No skips the first "a", then YesToAll replaces the second and third with no
// further question: two answers, "2 replaced", three boxes. Cancelling at the first question still
// ends with a box, "0 replaced", unlike a search that finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReplacePromptTest,
    ::testing::Values(
        TPromptCase{
            "YesEach", {TMsgButton::Yes, TMsgButton::Yes, TMsgButton::Yes}, "bb x bb x bb", "3 replaced"},
        TPromptCase{"NoSkipsAndGoesOn",
                    {TMsgButton::Yes, TMsgButton::No, TMsgButton::Yes},
                    "bb x a x bb",
                    "2 replaced"},
        TPromptCase{"AllReplacesTheRestWithoutAsking",
                    {TMsgButton::No, TMsgButton::YesToAll},
                    "a x bb x bb",
                    "2 replaced"},
        TPromptCase{"CancelLeavesTheRest", {TMsgButton::Yes, TMsgButton::Cancel}, "bb x a x a", "1 replaced"},
        TPromptCase{"EscapeIsCancel", {TMsgButton::None}, "a x a x a", "0 replaced"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindCommandsTest, SearchAgainAfterReplaceReplacesTheNextOccurrence) {
    OpenWithText("a a a");
    Run(window->acReplace(), [](TfFind& d) {
        d.edFind->setText("a");
        d.edRepl->setText("b");
        d.cbPromt->click(); // off: no question
        return QDialog::Accepted;
    });
    // One replacement without a prompt shows no box at all, so none was queued for this run.
    EXPECT_EQ(Text(0), "b a a") << "Ok replaces one occurrence";
    window->acSearchAgain()->Execute();
    EXPECT_EQ(Text(0), "b b a");
    EXPECT_TRUE(Editor(0).Modified());

    // With the prompt on, the replacement and Search again ask first.
    Editor(0).SetCaretXY(1, 1);
    // The prompt was remembered as off from the first run, so the same click now turns it on.
    Run(window->acReplace(),
        [](TfFind& d) {
            d.edFind->setText("b");
            d.edRepl->setText("c");
            d.cbPromt->click(); // on again
            return QDialog::Accepted;
        },
        {TMsgButton::No});
    EXPECT_EQ(Text(0), "b b a") << "skipped";
    // Search again opens no dialog, so only the answer to its question is queued. It goes on after
    // the skipped "b" and reaches the second one.
    ui->PushButton(TMsgButton::Yes);
    window->acSearchAgain()->Execute();
    EXPECT_EQ(Text(0), "b c a");
    // Just the two questions, No and Yes: replacing a single occurrence does not end with a count.
    EXPECT_EQ(Boxes().size(), 2u);
}

// Replace all reaches every occurrence wherever the caret stands, in either
// direction, and says how many it replaced.
TEST_F(FindCommandsTest, ReplaceAllFromTheMiddleReplacesTheWholeTextAndCounts) {
    OpenWithText("");
    // Forward has to come first: the helper only switches Backward on, and the choice is
    // remembered, so in the other order both passes would run backwards.
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        Editor(0).Lines().SetText("select name, name\r\nfrom t where name = name");
        // Two of the four occurrences lie before the caret and two from it on, so a replacement
        // that stopped at either end of the text would count fewer than four.
        Editor(0).SetCaretXY(14, 2); // on the third "name"
        // Without this the second pass would also see the count box of the first and fail on the
        // number of boxes.
        ui->ClearCalls();
        Run(window->acReplace(), ReplaceAll("name", "title", false, backward), {TMsgButton::OK});
        // The text was set with "\r\n" but is compared with "\n", the form in which Text() gives
        // it.
        EXPECT_EQ(Text(0), "select title, title\nfrom t where title = title");
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "4 replaced");
        EXPECT_EQ(boxes[0].icon, TMsgIcon::Information);
    }
}

// With "Selected text" as the scope only the selection changes; the scope can
// be chosen only over a selection and the next Replace dialog shows it again.
TEST_F(FindCommandsTest, ReplaceAllInTheSelectedTextOnly) {
    OpenWithText("a a\r\na a\r\na a");
    Run(window->acReplace(), [](TfFind& d) {
        EXPECT_FALSE(d.rbSelectedText->isEnabled()) << "nothing is selected";
        EXPECT_TRUE(d.rbWholeText->isChecked());
        return QDialog::Rejected;
    });

    Editor(0).SetSelectionStart(5); // the second line, caret at its end
    // Offsets count both characters of a line break: the first line is 0 to 2, its break 3 and 4,
    // so the second line runs from 5 up to 8.
    Editor(0).SetSelectionEnd(8);
    Run(window->acReplace(), ReplaceAll("a", "b", true), {TMsgButton::OK});
    EXPECT_EQ(Text(0), "a a\nb b\na a");
    EXPECT_EQ(Boxes().back().text, "2 replaced");
    EXPECT_TRUE(window->SearchOptions() & SearchOption::SelectedOnly);

    Editor(0).SetSelectionStart(0);
    Editor(0).SetSelectionEnd(3);
    Run(window->acReplace(), [](TfFind& d) {
        EXPECT_TRUE(d.rbSelectedText->isEnabled());
        // The selection is a new one, on another line: what is remembered is the choice of scope,
        // not the range.
        EXPECT_TRUE(d.rbSelectedText->isChecked()) << "the scope of the last Replace";
        return QDialog::Rejected;
    });
    // A Find in between says nothing about the scope of a replacement.
    Run(window->acFind(), Search("zzz"), {TMsgButton::OK});
    // Selected again so that "Whole text" below comes from the Find in between and not from the
    // lack of a selection.
    Editor(0).SetSelectionStart(0);
    Editor(0).SetSelectionEnd(3);
    Run(window->acReplace(), [](TfFind& d) {
        EXPECT_TRUE(d.rbWholeText->isChecked());
        // A Find leaves SelectedOnly in the window's options, so the Replace dialog must not take
        // its scope straight from that bit.
        EXPECT_FALSE(d.Options() & SearchOption::SelectedOnly);
        return QDialog::Rejected;
    });
}

TEST_F(FindCommandsTest, SearchAgainWaitsForAConfirmedDialogAndFindNeedsAQueryEditor) {
    OpenWithText("select 1");
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acFind()->Enabled());
    EXPECT_TRUE(window->acReplace()->Enabled());
    EXPECT_FALSE(window->acSearchAgain()->Enabled());
    // Confirming this dialog is what enables Search again; the state is read only after the next
    // UpdateAll.
    Run(window->acFind(), Search("1"));
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acSearchAgain()->Enabled());
    // With the focus in the tree all three commands go off, Search again too, although a search
    // has been confirmed by now.
    window->TreeView()->setFocus();
    window->Commands()->UpdateAll();
    for (TCommand* c : {window->acFind(), window->acReplace(), window->acSearchAgain()})
        EXPECT_FALSE(c->Enabled()) << c->Name().toStdString();
}

} // namespace
