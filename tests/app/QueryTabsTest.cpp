// Query tabs and the query-file commands through the real window and frames:
// numbering, every dialog and question answered each way, Close and Close All
// with their order and cancellation, the window's close request with tabs
// open, the posted close-tab message, reconnection, the status panel, and a
// query file that is not UTF-8, and the question about a tab's open
// transaction before it closes or the window connects anew.
#include "QueryTabsFixture.h"
#include "platform/codepage/Codepage.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "query/QueryFile.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {

// Runs the query-file commands on real tabs and compares captions, files on disk, the boxes shown
// and the window's cancelled flag. Each test queues its answers in the order the program will ask,
// executes the command, then reads the recorded calls; ClearCalls separates one step's calls from
// the next. The flag, FileCommandCancelled, ties the commands together: a Save that was refused or
// failed sets it, and Close and Close All report a stop through it. Closed frames go by deferred
// delete, so FlushDeletes follows where that matters. The last test covers open transactions, with
// the main session as witness of what was committed.
class QueryTabsTest : public TQueryTabsFixture {};

// ---- Numbering

TEST_F(QueryTabsTest, NewNumbersTabsOnACounterThatNeverGoesBack) {
    OpenSampleWindow();
    TfQuery* first = NewTab();
    EXPECT_EQ(Captions(), QStringList{"Query1"});
    EXPECT_EQ(ActivePage(), TfMain::FirstQueryPageIndex);
    EXPECT_TRUE(first->FrameConnection().Connected()) << "each tab has its own connection";
    // The focus can be demanded only of an active window, and a test run may not get one.
    EXPECT_TRUE(Editor(0).Focused() || !window->isActiveWindow());
    NewTab();
    NewTab();
    EXPECT_EQ(Captions(), (QStringList{"Query1", "Query2", "Query3"}));
    EXPECT_EQ(ActivePage(), TfMain::FirstQueryPageIndex + 2);
    for (int i = 0; i < 3; ++i) {
        // The leftmost tab is brought to the front each time, so three rounds close all three
        // whatever page came forward in between.
        ShowPage(TfMain::FirstQueryPageIndex);
        window->acFileClose()->Execute(); // none modified: no question
    }
    EXPECT_EQ(window->QueryTabCount(), 0);
    NewTab();
    EXPECT_EQ(Captions(), QStringList{"Query4"});
    // The counter holds the number for the next tab: after Query1 to Query4 it stands at 5.
    EXPECT_EQ(window->QueryTabCounter(), 5);
}

TEST_F(QueryTabsTest, NewWhileTheFrameCannotConnectCreatesNoTabAndUsesNoNumber) {
    OpenSampleWindow();
    const QString path = dir.path() + "/sample.db";
    // Moving the file away makes the new frame's own connection fail, while the main session was
    // opened before and the window stays up.
    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    ui->PushButton(TMsgButton::OK);
    window->acFileNew()->Execute();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].text.startsWith("Connect error:\n\r")) << Boxes()[0].text.toStdString();
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(window->QueryTabCount(), 0);
    // The number is taken only once the frame has connected, so the next tab is still Query1.
    EXPECT_EQ(window->QueryTabCounter(), 1);
    EXPECT_EQ(ActivePage(), TfMain::InfoPageIndex);

    ASSERT_TRUE(QFile::rename(path + ".away", path));
    NewTab();
    EXPECT_EQ(Captions(), QStringList{"Query1"});
}

// ---- Enabling rules with real tabs

TEST_F(QueryTabsTest, FileCommandsFollowTheTabsAndThePageInFront) {
    OpenSampleWindow();
    NewTab();
    window->Commands()->UpdateAll();
    for (TCommand* c : {window->acFileSave(), window->acFileSaveAs(), window->acFileClose(),
                        window->acSaveAll(), window->acCloseAll()})
        EXPECT_TRUE(c->Enabled()) << c->Name().toStdString();
    ShowPage(TfMain::InfoPageIndex);
    window->Commands()->UpdateAll();
    for (TCommand* c : {window->acFileSave(), window->acFileSaveAs(), window->acFileClose()})
        EXPECT_FALSE(c->Enabled()) << c->Name().toStdString();
    // These two depend on there being tabs, not on the page in front, so they stay enabled on the
    // Info page.
    EXPECT_TRUE(window->acSaveAll()->Enabled());
    EXPECT_TRUE(window->acCloseAll()->Enabled());
}

// ---- Save

TEST_F(QueryTabsTest, SaveOfANeverSavedTabProposesItsCaptionAndAddsTheExtension) {
    // Written before the window opens; the proposal below is this folder plus the tab's caption.
    // Without the setting the proposal is the bare caption, as the Save All test shows.
    settings.Write(SettingsKeys::QueryDir, QueryFolder().toStdString());
    OpenSampleWindow();
    NewTab();
    NewTab();
    Type(1, "select 1");
    const QString chosen = QueryFolder() + "/Query2"; // the user takes the proposal
    ui->PushFileName(chosen);
    window->acFileSave()->Execute();
    ASSERT_EQ(SaveDialogs().size(), 1u);
    EXPECT_EQ(SaveDialogs()[0].caption, "Save Query...");
    EXPECT_EQ(SaveDialogs()[0].dir, QueryFolder() + "/Query2");
    EXPECT_EQ(SaveDialogs()[0].filter, "Query files (*.sql);;All files (*.*)");
    // The name came without an extension, so .sql is added, and the last line is ended with CR LF
    // though the editor holds no line break.
    EXPECT_EQ(ReadFile(chosen + ".sql"), "select 1\r\n");
    EXPECT_EQ(Frame(1)->QueryFileName(), chosen + ".sql");
    EXPECT_EQ(Caption(1), "Query2");
    EXPECT_FALSE(Editor(1).Modified());
    EXPECT_FALSE(window->FileCommandCancelled());
    EXPECT_EQ(QString::fromStdString(settings.Read(SettingsKeys::QueryDir)), QueryFolder());
}

TEST_F(QueryTabsTest, SaveAsNamesTheTabWithItsExtensionAndSaveThenWritesWithoutAsking) {
    OpenSampleWindow();
    NewTab();
    Type(0, "select 2");
    const QString report = QueryFolder() + "/report.sql";
    ui->PushFileName(report);
    window->acFileSave()->Execute();
    EXPECT_EQ(Caption(0), "report");

    // Save As to the same file: the replace question, then the caption keeps the extension.
    ui->PushFileName(report);
    // The answers are queued in the order of asking: the dialog's file name first, then the
    // replace question.
    ui->PushButton(TMsgButton::Yes);
    window->acFileSaveAs()->Execute();
    ASSERT_EQ(SaveDialogs().size(), 2u);
    EXPECT_EQ(SaveDialogs()[1].caption, "Save Query As...");
    EXPECT_EQ(SaveDialogs()[1].dir, report) << "Save As proposes the file name";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "File " + report + " already exists! Replace?");
    EXPECT_EQ(Boxes()[0].caption, "Confirm");
    EXPECT_EQ(Boxes()[0].icon, TMsgIcon::Question);
    EXPECT_EQ(Boxes()[0].buttons, TMsgButton::Yes | TMsgButton::No);
    // Save As keeps the extension in the caption and Save drops it: the same file shows as
    // report.sql here and as report again after the Save below.
    EXPECT_EQ(Caption(0), "report.sql");

    // A named query is written at once: no dialog, no question.
    ui->ClearCalls();
    Type(0, " from orders");
    window->acFileSave()->Execute();
    EXPECT_TRUE(ui->Calls().empty());
    EXPECT_EQ(ReadFile(report), "select 2 from orders\r\n");
    EXPECT_EQ(Caption(0), "report");
    EXPECT_FALSE(window->FileCommandCancelled());
}

// Save and Save As, each answer of the dialog and of the replace question.
struct TSaveCase {
    const char* name;
    // Chooses the command under test: Save As when true, Save when false.
    bool saveAs;
    bool fileExists;
    bool cancelDialog;
    // Queued only when the file exists and the dialog is not cancelled; the other cases carry
    // None, which is never used.
    TMsgButton replaceAnswer; // when the file exists
    // The expected outcome, from which the file's content, the modified mark, the caption and the
    // flag are all derived.
    bool written;
};
// googletest finds this function through the argument's namespace and prints the case by its name
// instead of its raw bytes.
void PrintTo(const TSaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveAnswersTest : public TQueryTabsFixture, public ::testing::WithParamInterface<TSaveCase> {};

TEST_P(SaveAnswersTest, DialogAndReplaceQuestion) {
    const TSaveCase& c = GetParam();
    OpenSampleWindow();
    NewTab();
    Type(0, "select 3");
    const QString target = QueryFolder() + "/target.sql";
    if (c.fileExists)
        WriteFile(target, "old\r\n");
    // Only questions that will really be asked get an answer: a cancelled dialog leads to no
    // replace question, and neither does a new file.
    if (c.cancelDialog) {
        ui->PushFileCancel();
    } else {
        ui->PushFileName(target);
        if (c.fileExists)
            ui->PushButton(c.replaceAnswer);
    }
    // Starts from a known value, so that what is read afterwards comes from this command.
    window->SetFileCommandCancelled(false);
    (c.saveAs ? window->acFileSaveAs() : window->acFileSave())->Execute();
    EXPECT_EQ(Boxes().size(), !c.cancelDialog && c.fileExists ? 1u : 0u);
    // ReadFile gives an empty array for a file that does not exist, so "nothing written" is the
    // empty text for a new name and the old text for an existing file.
    EXPECT_EQ(ReadFile(target),
              c.written ? QByteArray("select 3\r\n") : QByteArray(c.fileExists ? "old\r\n" : ""));
    EXPECT_EQ(Editor(0).Modified(), !c.written);
    EXPECT_EQ(Caption(0), c.written ? (c.saveAs ? "target.sql" : "target") : "Query1");
    // Save reports the refusal in the flag; Save As must leave it at the false set above.
    if (!c.saveAs)
        EXPECT_EQ(window->FileCommandCancelled(), !c.written);
    else
        EXPECT_FALSE(window->FileCommandCancelled()) << "Save As leaves it alone";
}

// The eight cases are four answers for each of the two commands. The last argument makes the case
// name part of the test's name; such names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveAnswersTest,
    ::testing::Values(TSaveCase{"SaveNewFile", false, false, false, TMsgButton::None, true},
                      TSaveCase{"SaveCancelled", false, false, true, TMsgButton::None, false},
                      TSaveCase{"SaveReplaceYes", false, true, false, TMsgButton::Yes, true},
                      TSaveCase{"SaveReplaceNo", false, true, false, TMsgButton::No, false},
                      TSaveCase{"SaveAsNewFile", true, false, false, TMsgButton::None, true},
                      TSaveCase{"SaveAsCancelled", true, false, true, TMsgButton::None, false},
                      TSaveCase{"SaveAsReplaceYes", true, true, false, TMsgButton::Yes, true},
                      TSaveCase{"SaveAsReplaceNo", true, true, false, TMsgButton::No, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTabsTest, FailedWriteCountsAsNotDone) {
    OpenSampleWindow();
    NewTab();
    Type(0, "select 4");
    // The folder does not exist, so the dialog's answer is accepted and the failure comes only
    // when the file is written.
    const QString nowhere = dir.path() + "/no/such/folder/q.sql";
    ui->PushFileName(nowhere);
    ui->PushButton(TMsgButton::OK); // the frame's "Write error:" box
    window->acFileSave()->Execute();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].text.startsWith("Write error:\n\r"));
    // A failed write sets the same flag as a cancelled dialog, so a caller sees in both cases that
    // the text is not saved.
    EXPECT_TRUE(window->FileCommandCancelled());
    EXPECT_EQ(Caption(0), "Query1");
    EXPECT_TRUE(Editor(0).Modified());
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// ---- Save All

TEST_F(QueryTabsTest, SaveAllCancelledAtTheFirstDialogSavesNothingAndAsksNoMore) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    Type(0, "select 1");
    Type(1, "select 2");
    // A single answer for two modified tabs: the count of dialogs below shows that the second tab
    // was not asked about.
    ui->PushFileCancel();
    window->acSaveAll()->Execute();
    EXPECT_EQ(SaveDialogs().size(), 1u);
    EXPECT_EQ(SaveDialogs()[0].caption, "Save Query...");
    EXPECT_TRUE(Editor(0).Modified());
    EXPECT_TRUE(Editor(1).Modified());
}

TEST_F(QueryTabsTest, SaveAllSkipsUnmodifiedTabsAndKeepsThePageInFront) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    NewTab();
    Type(0, "select 1");
    Type(2, "select 3");
    const QString named = QueryFolder() + "/named.sql";
    // Gives the third tab its file without any dialog; the typing after it makes the tab modified
    // again, so Save All has something to write there.
    Frame(2)->SaveQueryFile(named);
    Type(2, " from orders");
    ShowPage(TfMain::DataPageIndex);
    // Set to true on purpose: a Save All that cleared or set the flag itself would otherwise go
    // unnoticed.
    window->SetFileCommandCancelled(true);
    ui->PushFileName(QueryFolder() + "/first");
    window->acSaveAll()->Execute();
    ASSERT_EQ(SaveDialogs().size(), 1u) << "the named tab is written without a dialog";
    EXPECT_EQ(SaveDialogs()[0].dir, "Query1");
    EXPECT_EQ(ReadFile(QueryFolder() + "/first.sql"), "select 1\r\n");
    EXPECT_EQ(ReadFile(named), "select 3 from orders\r\n");
    // Save All names the tabs as Save As does, with the extension; Query2 was not modified and
    // keeps its caption.
    EXPECT_EQ(Captions(), (QStringList{"first.sql", "Query2", "named.sql"}));
    EXPECT_EQ(ActivePage(), TfMain::DataPageIndex);
    EXPECT_TRUE(window->FileCommandCancelled()) << "Save All leaves it alone";
}

TEST_F(QueryTabsTest, SaveAllStopsWhenAReplaceIsRefused) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    Type(0, "select 1");
    Type(1, "select 2");
    WriteFile(QueryFolder() + "/taken.sql", "old\r\n");
    ui->PushFileName(QueryFolder() + "/taken.sql");
    ui->PushButton(TMsgButton::No);
    window->acSaveAll()->Execute();
    EXPECT_EQ(SaveDialogs().size(), 1u);
    EXPECT_EQ(ReadFile(QueryFolder() + "/taken.sql"), "old\r\n");
    // Refusing to replace the first file ends the whole command, so the second tab is neither
    // asked about nor written.
    EXPECT_TRUE(Editor(1).Modified());
}

// ---- Open

TEST_F(QueryTabsTest, OpenLoadsTheFileIntoANewTabNamedAfterIt) {
    OpenSampleWindow();
    const QString file = QueryFolder() + "/report.v2.sql";
    // The part from [Parameters] on describes the query's parameters and is not SQL text: the
    // editor must show only the two lines above it, and Save must write the section back.
    WriteFile(file, "select * from orders\r\nwhere id = :ID\r\n[Parameters]\r\nID:Integer=2\r\n");
    ui->PushFileName(file);
    window->acFileOpen()->Execute();
    const auto opens = ui->Calls(TUiCallKind::OpenFileName);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].caption, "Open query");
    EXPECT_EQ(opens[0].filter, "Query files (*.sql);;All files (*.*)");
    ASSERT_EQ(window->QueryTabCount(), 1);
    // Only the last extension is cut off: report.v2.sql becomes report.v2.
    EXPECT_EQ(Caption(0), "report.v2");
    EXPECT_EQ(Text(0), "select * from orders\nwhere id = :ID");
    EXPECT_FALSE(Editor(0).Modified());
    EXPECT_EQ(Frame(0)->QueryFileName(), file);
    EXPECT_EQ(ActivePage(), TfMain::FirstQueryPageIndex);

    // Save on an opened query overwrites the file without any question.
    ui->ClearCalls();
    Type(0, "x");
    window->acFileSave()->Execute();
    EXPECT_TRUE(ui->Calls().empty());
    EXPECT_TRUE(ReadFile(file).contains("ID:Integer=2"));
}

TEST_F(QueryTabsTest, OpenTakesTheDefaultExtensionForANameTypedWithoutOne) {
    OpenSampleWindow();
    WriteFile(QueryFolder() + "/daily.sql", "select 1\r\n");
    // A second file whose name has no extension, to show that the name as given comes first and
    // .sql is tried only when no such file exists.
    WriteFile(QueryFolder() + "/README", "select 2\r\n");
    ui->PushFileName(QueryFolder() + "/daily");
    window->acFileOpen()->Execute();
    ASSERT_EQ(window->QueryTabCount(), 1);
    EXPECT_EQ(Frame(0)->QueryFileName(), QueryFolder() + "/daily.sql");
    EXPECT_EQ(Text(0), "select 1");
    // A file without extension that exists opens as it is.
    ui->PushFileName(QueryFolder() + "/README");
    window->acFileOpen()->Execute();
    ASSERT_EQ(window->QueryTabCount(), 2);
    EXPECT_EQ(Caption(1), "README");
    EXPECT_EQ(Text(1), "select 2");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueryTabsTest, OpenOfAMissingFileSaysSoAndCreatesNoTab) {
    OpenSampleWindow();
    const QString missing = QueryFolder() + "/missing.sql";
    ui->PushFileName(missing);
    ui->PushButton(TMsgButton::OK);
    window->acFileOpen()->Execute();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "File " + missing + " not exists!");
    EXPECT_EQ(Boxes()[0].caption, "Error");
    EXPECT_EQ(Boxes()[0].icon, TMsgIcon::Error);
    EXPECT_EQ(Boxes()[0].buttons, TMsgButtons(TMsgButton::OK));
    EXPECT_EQ(window->QueryTabCount(), 0);
    // A failed open uses up no number, just like a New that cannot connect.
    EXPECT_EQ(window->QueryTabCounter(), 1);

    // Cancelling the dialog ends the command in silence: no box is queued here and no tab comes.
    ui->PushFileCancel();
    window->acFileOpen()->Execute();
    EXPECT_EQ(window->QueryTabCount(), 0);
}

// A file holding NUL bytes (a binary file opened by mistake) is refused
// whole: one read error, no tab made, the open tabs as they were.
TEST_F(QueryTabsTest, OpenOfAFileHoldingNulBytesSaysSoAndCreatesNoTab) {
    OpenSampleWindow();
    const QString binary = QueryFolder() + "/binary.sql";
    // The length is given because the array would otherwise end at the first NUL: 10 bytes for the
    // first line, 3 control bytes and 11 for the rest make 24.
    const QByteArray bytes("select 1\r\n\0\x01\x02 select 2\r\n", 24);
    WriteFile(binary, bytes);
    WriteFile(QueryFolder() + "/daily.sql", "select 1\r\n");
    ui->PushFileName(QueryFolder() + "/daily.sql");
    window->acFileOpen()->Execute();
    ASSERT_EQ(window->QueryTabCount(), 1);
    // Kept after the first file was opened, so that the refused one can be shown to take no
    // number.
    const int counter = window->QueryTabCounter();

    ui->ClearCalls();
    ui->PushFileName(binary);
    ui->PushButton(TMsgButton::OK);
    window->acFileOpen()->Execute();
    ASSERT_EQ(Boxes().size(), 1u);
    // The refusal comes as one read error that names the file, and the checks after it show that
    // the open tab kept its caption, text and file name.
    EXPECT_EQ(Boxes()[0].text, "Read error:\n\r" + binary + " is not a text file: it holds NUL bytes");
    EXPECT_EQ(Boxes()[0].icon, TMsgIcon::Error);
    EXPECT_EQ(window->QueryTabCount(), 1);
    EXPECT_EQ(window->QueryTabCounter(), counter);
    EXPECT_EQ(Caption(0), "daily");
    EXPECT_EQ(Text(0), "select 1");
    EXPECT_EQ(Frame(0)->QueryFileName(), QueryFolder() + "/daily.sql");
    EXPECT_EQ(ReadFile(binary), bytes);
}

// A file that is not UTF-8 opens in the ANSI code page of the user's locale
// with one information box; Close, Save All and Save write it only once the
// user agreed to UTF-8, and until then its bytes stay as they were.
TEST_F(QueryTabsTest, AFileThatIsNotUtf8IsReplacedOnlyAfterTheUserAgreed) {
    OpenSampleWindow();
    const QString file = QueryFolder() + "/latin1.sql";
    // The byte E9 followed by a quote is no valid UTF-8 sequence, which is what makes the program
    // fall back to the code page.
    const QByteArray bytes = "select 'caf\xE9'\r\n";
    WriteFile(file, bytes);
    // The expected text and name are worked out from the locale of the machine, so the test does
    // not depend on one particular code page.
    const int codePage = AnsiCodePageForLocale(UserLocale());
    const QString shown = QString::fromStdString(CodePageToUtf8("select 'caf\xE9'", codePage));
    const QString codePageName = CodePageDisplayName(codePage);

    ui->PushFileName(file);
    ui->PushButton(TMsgButton::OK);
    window->acFileOpen()->Execute();
    ASSERT_EQ(window->QueryTabCount(), 1);
    EXPECT_EQ(Text(0), shown);
    EXPECT_FALSE(Editor(0).Modified());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "Information");
    EXPECT_TRUE(Boxes()[0].text.startsWith(
        "The file " + file + " is not UTF-8; it was read in the code page " + codePageName + "."))
        << Boxes()[0].text.toStdString();
    EXPECT_EQ(ReadFile(file), bytes);

    // Close, Yes to saving, No to UTF-8: the tab stays, modified, the file unchanged.
    Type(0, "x");
    ui->ClearCalls();
    // Two questions follow each other: whether to save at all, then whether UTF-8 may replace the
    // old encoding.
    ui->PushButton(TMsgButton::Yes);
    ui->PushButton(TMsgButton::No);
    window->acFileClose()->Execute();
    FlushDeletes();
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text,
              "Save " + file + " in UTF-8? Its text was read in the code page " + codePageName + ".");
    EXPECT_EQ(window->QueryTabCount(), 1);
    // No to UTF-8 counts as a save that was not done, so the flag is set and Close keeps the tab.
    EXPECT_TRUE(window->FileCommandCancelled());
    EXPECT_TRUE(Editor(0).Modified());
    EXPECT_EQ(Caption(0), "latin1");
    EXPECT_EQ(ReadFile(file), bytes);

    // Save All asks the same and stops at No.
    ui->ClearCalls();
    ui->PushButton(TMsgButton::No);
    window->acSaveAll()->Execute();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(ReadFile(file), bytes);
    // The refused saves left no second file beside the original.
    EXPECT_EQ(QDir(QueryFolder()).entryList(QDir::Files), QStringList{"latin1.sql"});

    // Save with Yes writes UTF-8; the tab then closes without a question.
    ui->ClearCalls();
    ui->PushButton(TMsgButton::Yes);
    window->acFileSave()->Execute();
    EXPECT_FALSE(window->FileCommandCancelled());
    EXPECT_TRUE(Text(0).contains(shown));
    // The text is one line, so the expected bytes are that line in UTF-8 with one CR LF at its
    // end.
    EXPECT_EQ(ReadFile(file), (Text(0) + "\r\n").toUtf8());
    EXPECT_FALSE(Editor(0).Modified());
    ui->ClearCalls();
    // Nothing is queued here: the saved tab is unmodified, so Close has no question to ask.
    window->acFileClose()->Execute();
    FlushDeletes();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(window->QueryTabCount(), 0);
}

// ---- Close

// Close of a modified tab, each answer.
struct TCloseCase {
    const char* name;
    TMsgButton answer;
    // Read only when the answer is Yes, the one answer that leads on to a save dialog.
    bool saveDialogCancelled; // after Yes
    bool closed;
    bool written;
};
// Prints the case by its name in googletest's messages.
void PrintTo(const TCloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseAnswersTest : public TQueryTabsFixture, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(CloseAnswersTest, NotSavedQuestion) {
    const TCloseCase& c = GetParam();
    OpenSampleWindow();
    NewTab();
    Type(0, "select 5");
    const QString target = QueryFolder() + "/closing.sql";
    ui->PushButton(c.answer);
    // No and Cancel open no dialog, so an answer for one is queued only after Yes.
    if (c.answer == TMsgButton::Yes) {
        if (c.saveDialogCancelled)
            ui->PushFileCancel();
        else
            ui->PushFileName(target);
    }
    window->acFileClose()->Execute();
    FlushDeletes();
    // Guards the access to the first box below; without a box the test ends here.
    ASSERT_GE(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "File Query1 not saved! Save?");
    EXPECT_EQ(Boxes()[0].caption, "Confirm");
    EXPECT_EQ(Boxes()[0].icon, TMsgIcon::Question);
    EXPECT_EQ(Boxes()[0].buttons, TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel);
    EXPECT_EQ(window->QueryTabCount(), c.closed ? 0 : 1);
    EXPECT_EQ(QFileInfo::exists(target), c.written);
    // The closed tab was the only one, so the Info page comes forward; otherwise the text has to
    // be as it was typed.
    if (c.closed)
        EXPECT_EQ(ActivePage(), TfMain::InfoPageIndex);
    else
        EXPECT_EQ(Text(0), "select 5");
}

// Yes with a cancelled dialog behaves like Cancel: the tab stays open and no file is written,
// while No closes it without a file.
INSTANTIATE_TEST_SUITE_P(Answers, CloseAnswersTest,
                         ::testing::Values(TCloseCase{"Yes", TMsgButton::Yes, false, true, true},
                                           TCloseCase{"YesThenDialogCancelled", TMsgButton::Yes, true, false,
                                                      false},
                                           TCloseCase{"No", TMsgButton::No, false, true, false},
                                           TCloseCase{"Cancel", TMsgButton::Cancel, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTabsTest, ClosingBringsTheRightNeighbourOrTheInfoPageToTheFront) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    NewTab();
    ShowPage(TfMain::FirstQueryPageIndex + 1);
    window->acFileClose()->Execute();
    EXPECT_EQ(Captions(), (QStringList{"Query1", "Query3"}));
    // The middle tab of three is gone, so the same index now holds Query3.
    EXPECT_EQ(ActivePage(), TfMain::FirstQueryPageIndex + 1) << "the right neighbour Query3";
    window->acFileClose()->Execute();
    EXPECT_EQ(Captions(), QStringList{"Query1"});
    // With no neighbour on the right the Info page is chosen, although Query1 is still open on the
    // left.
    EXPECT_EQ(ActivePage(), TfMain::InfoPageIndex) << "the rightmost tab was closed";
    // Close does nothing while a fixed page is in front.
    window->acFileClose()->Execute();
    EXPECT_EQ(window->QueryTabCount(), 1);
}

TEST_F(QueryTabsTest, ClosingTheRightmostTabDoesNotLoadTheDataPage) {
    OpenSampleWindow();
    // With a table selected the Data page would load its rows if it came to the front even for a
    // moment, so an inactive data set proves that it did not.
    Select(Node("orders"));
    NewTab();
    window->acFileClose()->Execute();
    EXPECT_EQ(ActivePage(), TfMain::InfoPageIndex);
    EXPECT_FALSE(dm->clData.Active()) << "the page control did not pass over the Data page";
    EXPECT_FALSE(window->MemoInfo()->toPlainText().isEmpty()) << "the Info page caught up";
}

// ---- Close All

TEST_F(QueryTabsTest, CloseAllAsksAboutModifiedTabsFromTheLastAndCancelKeepsTheRest) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    NewTab();
    // Only the middle tab is modified: Query3 is closed without a question before Query2 is
    // reached, and Query1 is never reached.
    Type(1, "select 2");
    ui->PushButton(TMsgButton::Cancel);
    window->acCloseAll()->Execute();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "File Query2 not saved! Save?");
    EXPECT_EQ(Captions(), (QStringList{"Query1", "Query2"})) << "the third was closed first";
    EXPECT_EQ(ActivePage(), TfMain::FirstQueryPageIndex + 1) << "the asked tab is in front";
    EXPECT_TRUE(window->FileCommandCancelled());

    // Yes and a cancelled dialog stop as well.
    ui->PushButton(TMsgButton::Yes);
    // Yes alone does not close the tab; the save it starts must succeed too, and here its dialog
    // is cancelled.
    ui->PushFileCancel();
    window->acCloseAll()->Execute();
    EXPECT_EQ(window->QueryTabCount(), 2);
    EXPECT_TRUE(window->FileCommandCancelled());

    // No goes on to the end.
    ui->PushButton(TMsgButton::No);
    window->acCloseAll()->Execute();
    EXPECT_EQ(window->QueryTabCount(), 0);
    EXPECT_EQ(ActivePage(), TfMain::InfoPageIndex);
    // A run that reaches the end leaves the flag false, although the two runs before had set it.
    EXPECT_FALSE(window->FileCommandCancelled());
}

TEST_F(QueryTabsTest, CloseAllWritesTheLayoutOfTheLeftmostTabAndSavesOnYes) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    Type(1, "select 7");
    const QString target = QueryFolder() + "/kept.sql";
    // Only the second tab is modified, so one answer and one file name are enough for both tabs.
    ui->PushButton(TMsgButton::Yes);
    ui->PushFileName(target);
    window->acCloseAll()->Execute();
    EXPECT_EQ(window->QueryTabCount(), 0);
    EXPECT_EQ(ReadFile(target), "select 7\r\n");
    // The height of the editor is stored on closing, which is the layout later tabs can start
    // from.
    EXPECT_TRUE(settings.ValueExists("States", "QueryEditorHeight"));
    EXPECT_FALSE(window->FileCommandCancelled());
}

// ---- The window's close request with tabs open

TEST_F(QueryTabsTest, ClosingTheWindowAsksAboutTheLastTabFirstAndCancelKeepsItOpen) {
    OpenSampleWindow();
    NewTab();
    NewTab();
    Type(0, "select 1");
    Type(1, "select 2");
    ui->PushButton(TMsgButton::Cancel);
    // QWidget::close() returns false when the window refuses the close event, and the window then
    // stays visible.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "File Query2 not saved! Save?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Captions(), (QStringList{"Query1", "Query2"}));
    EXPECT_EQ(Text(0), "select 1");

    // One No for each of the two modified tabs, the last tab being asked about first.
    ui->PushButton(TMsgButton::No);
    ui->PushButton(TMsgButton::No);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->QueryTabCount(), 0);
}

TEST_F(QueryTabsTest, AnEarlierCancelledSaveDoesNotKeepTheWindowOpenOnceNoTabIsLeft) {
    OpenSampleWindow();
    NewTab();
    Type(0, "select 1");
    // The cancelled Save leaves the flag set; what follows checks that this old value does not
    // count against the window's close once the tabs are gone.
    ui->PushFileCancel();
    window->acFileSave()->Execute();
    ASSERT_TRUE(window->FileCommandCancelled());
    ui->PushButton(TMsgButton::No);
    window->acFileClose()->Execute();
    ASSERT_EQ(window->QueryTabCount(), 0);
    EXPECT_TRUE(window->close());
}

// ---- The posted close-tab message

TEST_F(QueryTabsTest, CloseButtonClosesTheTabActiveWhenTheMessageIsHandled) {
    OpenSampleWindow();
    TfQuery* first = NewTab();
    NewTab();
    ShowPage(TfMain::FirstQueryPageIndex);
    first->btnClose()->click();
    EXPECT_EQ(window->QueryTabCount(), 2) << "posted, not yet handled";
    // The page is changed between the click and the handling, so Query2 closes although the button
    // belongs to Query1.
    ShowPage(TfMain::FirstQueryPageIndex + 1);
    // Delivers only this one message, and only to the window, so other pending events cannot
    // interfere.
    QCoreApplication::sendPostedEvents(window.get(), WM_CLOSEQUERYTAB);
    EXPECT_EQ(Captions(), QStringList{"Query1"});
    FlushDeletes();
}

// ---- Reconnection and shutdown

TEST_F(QueryTabsTest, ReconnectionDisconnectsEveryFrameAndKeepsTheTabs) {
    ConnectSample();
    // The login dialog picks its connection by alias, so the sample's connection string is stored
    // under one before the window opens.
    AddAlias("Demo", dm->MainSession.ConnectionString(), "scott");
    OpenWindow();
    NewTab();
    NewTab();
    Type(0, "select name from orders order by id");
    // The login's answer is queued before the command that shows the dialog.
    AnswerLogin("Demo");
    window->acConnect()->Execute();
    EXPECT_EQ(window->QueryTabCount(), 2);
    // The frames lose their sessions but keep their tabs and text, and they connect again only
    // when something is run.
    EXPECT_FALSE(Frame(0)->FrameConnection().Connected());
    EXPECT_FALSE(Frame(1)->FrameConnection().Connected());
    EXPECT_EQ(Text(0), "select name from orders order by id");

    // The next execution connects again with the new login.
    ShowPage(TfMain::FirstQueryPageIndex);
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 10000));
    EXPECT_TRUE(Frame(0)->FrameConnection().Connected());
    EXPECT_TRUE(Frame(0)->FrameResult().Active());
}

// ---- Status panels

TEST_F(QueryTabsTest, ThirdPanelShowsTheStatusOfTheTabInFront) {
    OpenSampleWindow();
    TfQuery* first = NewTab();
    NewTab();
    first->SetStatusText("Exporting to file...");
    // Put in by hand, so that the clearing on a page change can be seen.
    window->StatusPanel(1)->setText("ORDER BY NAME");
    ShowPage(TfMain::FirstQueryPageIndex);
    EXPECT_EQ(Panel(2), "Exporting to file...");
    EXPECT_EQ(Panel(1), "") << "cleared on every page change";
    ShowPage(TfMain::FirstQueryPageIndex + 1);
    EXPECT_EQ(Panel(2), "");
    ShowPage(TfMain::InfoPageIndex);
    EXPECT_EQ(Panel(2), "");
}

TEST_F(QueryTabsTest, RunningStatementShowsItsStatusWhileItsTabIsInFront) {
    OpenSampleWindow();
    NewTab();
    Type(0, "select * from orders");
    QStringList seen;
    // Qt calls the receivers of a signal in the order they were connected, so the window's own
    // handler has already set the panel when this one reads it.
    QObject::connect(Frame(0), &TfQuery::StatusTextChanged, window.get(), [&] { seen << Panel(2); });
    window->acExec()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame(0)->Executing(); }, 10000));
    // Exactly two changes: one at the start and one with the run's time and number of rows.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], "Opening query...");
    EXPECT_TRUE(seen[1].endsWith(" s · 3 rows")) << "the run's time and rows: " << seen[1].toStdString();
}

} // namespace

// ---- Open transactions

namespace {

// Runs `text` in the n-th tab (in front) and waits for it.
void RunInTab(TfQuery& frame, const QString& text) {
    // Replaces the whole text, so only the given statement is run. The assertion at the end leaves
    // just this function when the wait times out; the calling test goes on.
    frame.Editor()->Lines().SetText(text);
    frame.ExecuteQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Executing(); }, 10000));
}

// The rows of txn_app the window's own session sees.
int RowsSeenByMainSession(TDM& dm) {
    // Uses another session than the tabs, so it counts committed rows only. That makes the result
    // tell a commit from a rollback: a row of a transaction still open does not show.
    TQuery query(&dm.MainSession);
    query.SQL().SetText("select count(*) as n from txn_app");
    query.Open();
    const int n = std::stoi(query.FieldByName("n").AsString());
    // Ends the read, as a select left open could hold a lock on the SQLite file against the tab's
    // commit.
    query.Close();
    return n;
}

} // namespace

TEST_F(QueryTabsTest, ClosingATabOrReconnectingWithAnOpenTransactionAsksFirst) {
    OpenSampleWindow();
    TfQuery* frame = NewTab();
    // Runs while statements are still committed one by one, so the main session can see the table
    // from the start.
    RunInTab(*frame, "create table txn_app(id integer)");
    ASSERT_TRUE(frame->SetAutoCommit(false));
    RunInTab(*frame, "insert into txn_app(id) values (1)");
    // The steps below all rest on this: the insert opened a transaction that nothing has ended
    // yet.
    ASSERT_TRUE(frame->TransactionOpen());
    ui->ClearCalls();

    // Close, Cancel: the tab and its transaction stay.
    ui->PushButton(TMsgButton::Cancel);
    window->acFileClose()->Execute();
    FlushDeletes();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].text.startsWith("Commit the open transaction of Query1?"))
        << Boxes()[0].text.toStdString();
    EXPECT_EQ(window->QueryTabCount(), 1);
    EXPECT_TRUE(frame->TransactionOpen());

    // Reconnecting, Cancel: no login is asked and the tab keeps its session.
    ui->ClearCalls();
    ui->PushButton(TMsgButton::Cancel);
    window->acConnect()->Execute();
    ASSERT_EQ(Boxes().size(), 1u);
    // The transaction question comes before the login dialog, so cancelling it leaves the present
    // session fully in place.
    EXPECT_TRUE(ui->Calls(TUiCallKind::ExecDialog).empty());
    EXPECT_TRUE(frame->FrameConnection().Connected());
    EXPECT_TRUE(frame->TransactionOpen());
    // The table is visible but empty here: the row exists only inside the tab's transaction.
    EXPECT_EQ(RowsSeenByMainSession(*dm), 0);

    // Leaving the program, Cancel: the window stays.
    ui->ClearCalls();
    ui->PushButton(TMsgButton::Cancel);
    EXPECT_FALSE(window->close());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(frame->TransactionOpen());

    // Close, Yes: committed, then closed.
    ui->ClearCalls();
    ui->PushButton(TMsgButton::Yes);
    window->acFileClose()->Execute();
    FlushDeletes();
    EXPECT_EQ(window->QueryTabCount(), 0);
    // The row inserted as 1 is now seen from outside, so Yes committed it before the frame was
    // released.
    EXPECT_EQ(RowsSeenByMainSession(*dm), 1);

    // Leaving the program, No: rolled back, and the window closes.
    frame = NewTab();
    // The new frame starts with a connection of its own, so automatic commit has to be turned off
    // again.
    ASSERT_TRUE(frame->SetAutoCommit(false));
    RunInTab(*frame, "insert into txn_app(id) values (2)");
    ui->ClearCalls();
    ui->PushButton(TMsgButton::No);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(Boxes().size(), 1u);
    // Still one row: the second insert was rolled back. The main session can be asked after the
    // window has closed.
    EXPECT_EQ(RowsSeenByMainSession(*dm), 1);
}
