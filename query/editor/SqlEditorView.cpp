/*
 * Sets up a Scintilla view for editing SQL and decides what each key press does in it. A key is
 * offered first to an open completion list, then to the completion request, then to the view's own
 * commands, and last to Scintilla with the key table built at construction. Columns are counted in
 * UTF-16 units and include the virtual space past a line's end, while Scintilla's positions are
 * byte offsets, so code that mixes the two has to convert. Text inserted by the view itself first
 * turns virtual space into real blanks. Signals report text keys, completion requests and the
 * closing of the list.
 */
#include "query/editor/SqlEditorView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <optional>

namespace {

// Slot n uses marker 20 + n. Scintilla's folding symbols use the numbers from 25 up, so slots 5 to
// 9 rely on folding staying off.
constexpr int BookmarkMarkerBase = 20; // markers 20..29, drawn nowhere
constexpr int TabWidth = 4;
constexpr int BlockIndentWidth = 2;

// Scintilla expects the key in the low 16 bits and the modifiers above them: Ctrl (2) with 'Z'
// (0x5A) gives 0x2005A.
int KeyDef(int key, int modifiers) {
    return key | (modifiers << 16);
}

// The digit of a Ctrl+digit or Ctrl+Shift+digit key; with Shift held, a US
// keyboard reports the symbol above the digit instead.
int DigitOf(const QKeyEvent* e) {
    const int key = e->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // The index is the digit, so ")" stands first for 0; Ctrl+Shift+3 arriving as "#" gives 3.
    static const int shifted[10] = {
        Qt::Key_ParenRight, Qt::Key_Exclam,      Qt::Key_At,        Qt::Key_NumberSign, Qt::Key_Dollar,
        Qt::Key_Percent,    Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,   Qt::Key_ParenLeft};
    if (e->modifiers() & Qt::ShiftModifier)
        for (int i = 0; i < 10; ++i)
            if (shifted[i] == key)
                return i;
    return -1;
}

} // namespace

TSqlEditorView::TSqlEditorView(QWidget* parent) : QsciScintilla(parent) {
    setUtf8(true);
    // Keeps a table of line starts in UTF-16 units, which Scintilla's conversions between lines
    // and UTF-16 indexes need.
    Sci(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    // Together with the conversion of pasted text, this keeps a line break at one "\n" byte, on
    // which the line list and the offset arithmetic depend.
    setEolMode(EolUnix);
    Sci(SCI_SETPASTECONVERTENDINGS, 1);
    setWrapMode(WrapNone);
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setTabWidth(TabWidth);
    setIndentationWidth(BlockIndentWidth);
    setTabIndents(false);
    setBackspaceUnindents(false);
    // The caret may stand past a line's end; typing there fills the gap.
    Sci(SCI_SETVIRTUALSPACEOPTIONS, SCVS_USERACCESSIBLE | SCVS_RECTANGULARSELECTION);
    // Alt with the mouse selects a column.
    Sci(SCI_SETRECTANGULARSELECTIONMODIFIER, SCMOD_ALT);
    // Lets Alt pressed in the middle of a drag switch the selection to a column too.
    Sci(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 1);
    setBraceMatching(SloppyBraceMatch);
    setMatchedBraceBackgroundColor(QColor(0xDD, 0xEE, 0xDD));
    setMatchedBraceForegroundColor(QColor(0x1F, 0x1F, 0x1F));
    setUnmatchedBraceForegroundColor(QColor(0xC6, 0x28, 0x28));
    setCaretLineVisible(true);
    setCaretLineBackgroundColor(QColor(0xF3, 0xF6, 0xFB));
    setCaretWidth(2);
    setSelectionBackgroundColor(QColor(0xAD, 0xD6, 0xFF));
    Sci(SCI_SETSELFORE, 0, 0); // selected text keeps its colours
    // Starting from 1, tracking widens the scroll range to the widest line displayed; Scintilla's
    // large default would offer sideways scrolling for short lines too.
    setScrollWidth(1);
    setScrollWidthTracking(true);
    setFolding(NoFoldStyle);
    setAutoCompletionSource(AcsNone);
    // The completion list: entries are filtered and sorted by the caller,
    // so the list stays when the typed text matches none of them by
    // Scintilla's own comparison.
    Sci(SCI_AUTOCSETIGNORECASE, 1);
    Sci(SCI_AUTOCSETAUTOHIDE, 0);
    Sci(SCI_AUTOCSETMAXHEIGHT, 12);
    Sci(SCI_AUTOCSETMAXWIDTH, 0);
    Sci(SCI_AUTOCSETORDER, SC_ORDER_CUSTOM);
    // Margin 0 shows line numbers; the symbol and fold margins stay closed.
    setMarginType(0, NumberMargin);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setMarginsForegroundColor(QColor(0x9E, 0x9E, 0x9E));
    setMarginsBackgroundColor(QColor(0xF7, 0xF7, 0xF7));
    Sci(SCI_SETMARGINLEFT, 0, 6);
    for (int i = 0; i < 10; ++i)
        markerDefine(Invisible, BookmarkMarkerBase + i);
    // The margin has to follow the line count as it gains or loses digits; the direct call at the
    // end sets the first width, before any such signal.
    connect(this, &QsciScintilla::linesChanged, this, &TSqlEditorView::UpdateLineNumberWidth);
    SetUpKeys();
    UpdateLineNumberWidth();
}

void TSqlEditorView::SetUpKeys() {
    // Only the keys below act; everything else types or does nothing.
    Sci(SCI_CLEARALLCMDKEYS);
    const int N = SCMOD_NORM, S = SCMOD_SHIFT, C = SCMOD_CTRL, A = SCMOD_ALT;
    struct Binding {
        int Key;
        int Modifiers;
        int Command;
    };
    // Enter, Ctrl+A, Ctrl+M, Ctrl+N and the block, selection mode, bracket and bookmark keys are
    // missing here because HandleOwnKey takes them before Scintilla sees them. The plain Tab row
    // serves when SmartTab declines, and the plain Up and Down rows also move through an open
    // completion list.
    static const Binding bindings[] = {
        {SCK_DOWN, N, SCI_LINEDOWN},
        {SCK_DOWN, S, SCI_LINEDOWNEXTEND},
        {SCK_DOWN, C, SCI_LINESCROLLDOWN},
        {SCK_UP, N, SCI_LINEUP},
        {SCK_UP, S, SCI_LINEUPEXTEND},
        {SCK_UP, C, SCI_LINESCROLLUP},
        {SCK_LEFT, N, SCI_CHARLEFT},
        {SCK_LEFT, S, SCI_CHARLEFTEXTEND},
        {SCK_LEFT, C, SCI_WORDLEFT},
        {SCK_LEFT, C | S, SCI_WORDLEFTEXTEND},
        {SCK_RIGHT, N, SCI_CHARRIGHT},
        {SCK_RIGHT, S, SCI_CHARRIGHTEXTEND},
        {SCK_RIGHT, C, SCI_WORDRIGHT},
        {SCK_RIGHT, C | S, SCI_WORDRIGHTEXTEND},
        {SCK_HOME, N, SCI_VCHOME},
        {SCK_HOME, S, SCI_VCHOMEEXTEND},
        {SCK_HOME, C, SCI_DOCUMENTSTART},
        {SCK_HOME, C | S, SCI_DOCUMENTSTARTEXTEND},
        {SCK_END, N, SCI_LINEEND},
        {SCK_END, S, SCI_LINEENDEXTEND},
        {SCK_END, C, SCI_DOCUMENTEND},
        {SCK_END, C | S, SCI_DOCUMENTENDEXTEND},
        {SCK_PRIOR, N, SCI_PAGEUP},
        {SCK_PRIOR, S, SCI_PAGEUPEXTEND},
        {SCK_PRIOR, C, SCI_STUTTEREDPAGEUP},
        {SCK_PRIOR, C | S, SCI_STUTTEREDPAGEUPEXTEND},
        {SCK_NEXT, N, SCI_PAGEDOWN},
        {SCK_NEXT, S, SCI_PAGEDOWNEXTEND},
        {SCK_NEXT, C, SCI_STUTTEREDPAGEDOWN},
        {SCK_NEXT, C | S, SCI_STUTTEREDPAGEDOWNEXTEND},
        {SCK_INSERT, N, SCI_EDITTOGGLEOVERTYPE},
        {SCK_INSERT, C, SCI_COPY},
        {SCK_INSERT, S, SCI_PASTE},
        {SCK_DELETE, N, SCI_CLEAR},
        {SCK_DELETE, S, SCI_CUT},
        {SCK_BACK, N, SCI_DELETEBACK},
        {SCK_BACK, S, SCI_DELETEBACK},
        {SCK_BACK, C, SCI_DELWORDLEFT},
        {SCK_BACK, A, SCI_UNDO},
        {SCK_BACK, A | S, SCI_REDO},
        {SCK_TAB, N, SCI_TAB},
        {SCK_TAB, S, SCI_BACKTAB},
        {SCK_ESCAPE, N, SCI_CANCEL},
        {'T', C, SCI_DELWORDRIGHT},
        {'Y', C, SCI_LINEDELETE},
        {'Y', C | S, SCI_DELLINERIGHT},
        {'C', C, SCI_COPY},
        {'X', C, SCI_CUT},
        {'V', C, SCI_PASTE},
        {'Z', C, SCI_UNDO},
        {'Z', C | S, SCI_REDO},
    };
    for (const Binding& b : bindings)
        Sci(SCI_ASSIGNCMDKEY, static_cast<unsigned long>(KeyDef(b.Key, b.Modifiers)), b.Command);
}

bool TSqlEditorView::event(QEvent* e) {
    // An enabled main-window command takes its key before the editor does:
    // never claim a shortcut, so Qt offers the key to the window's commands
    // first and hands it to keyPressEvent only when none of them wants it.
    if (e->type() == QEvent::ShortcutOverride) {
        // Ignoring the event is what leaves the key unclaimed. Passed on to QsciScintilla, it
        // could be accepted there, and a window command on Ctrl+Z, say, would not run.
        e->ignore();
        return false;
    }
    return QsciScintilla::event(e);
}

// The order matters: the list has to see Enter and Tab before they become a line break or blanks,
// and the state for the completion signal has to be taken before anything edits the text.
void TSqlEditorView::keyPressEvent(QKeyEvent* e) {
    // A key pressed after a "\r" from TypeCharacter ends the pair, so a "\n" typed later is a
    // break of its own.
    m_lastTypedCR = false;
    if (isListActive() && HandleListKey(e)) {
        e->accept();
        return;
    }
    const bool asked = e->key() == Qt::Key_Space && e->modifiers() == Qt::ControlModifier;
    if (asked) {
        e->accept();
        emit CompletionKey(true);
        return;
    }
    const long lengthBefore = Sci(SCI_GETLENGTH);
    const long caretBefore = Sci(SCI_GETCURRENTPOS);
    // Completion follows keys that typed or deleted text at the caret.
    struct TAfterKey {
        TSqlEditorView& View;
        long Length;
        long Caret;
        // Runs on every way out of keyPressEvent, after the key has had its effect. Both values
        // are compared because Delete changes the length but not the caret, while overtyping can
        // move the caret and leave the length.
        ~TAfterKey() {
            if (!View.m_typingCharacter &&
                (View.Sci(SCI_GETLENGTH) != Length || View.Sci(SCI_GETCURRENTPOS) != Caret))
                emit View.CompletionKey(false);
        }
    };
    // Enter and Tab carry control characters, not printable text, so they do not ask for
    // completion. Backspace and Delete count with any modifier, so Ctrl+Backspace, which deletes a
    // word, does too.
    const bool textKey = (!e->text().isEmpty() && e->text().at(0).isPrint() &&
                          !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) ||
                         e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
    // Stays empty for other keys, so cursor moves send nothing. The temporary given to emplace is
    // destroyed at once and its destructor runs too; it stays silent only because nothing has
    // changed yet, so this must come before any edit.
    std::optional<TAfterKey> afterKey;
    if (textKey)
        afterKey.emplace(TAfterKey{*this, lengthBefore, caretBefore});
    if (HandleOwnKey(e)) {
        e->accept();
        return;
    }
    // A key with Ctrl, Alt or Meta either runs a command or does nothing: it
    // never types its letter.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // The copy has the same key and modifiers but no text, so Scintilla can look up a command
        // yet has nothing to insert. Its accepted state is copied back so that Qt treats the real
        // event accordingly.
        QKeyEvent command(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                          e->nativeModifiers(), QString(), e->isAutoRepeat(), e->count());
        QsciScintilla::keyPressEvent(&command);
        e->setAccepted(command.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

// Returns true when the key is used up. Shift is not filtered out, so Shift+Enter chooses an entry
// as well.
bool TSqlEditorView::HandleListKey(QKeyEvent* e) {
    // Enter and Tab choose the selected entry, Esc closes the list; the
    // cursor keys move in it through their usual commands.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        Sci(SCI_TAB); // completes the list while it is shown
        return true;
    case Qt::Key_Escape:
        cancelList();
        // Sent only for Esc; a list that closes after a choice does not come through here.
        emit CompletionDismissed();
        return true;
    default:
        return false;
    }
}

void TSqlEditorView::SelectAllText() {
    // The caret goes to the end, the anchor to the start.
    Sci(SCI_SETSEL, 0, Sci(SCI_GETLENGTH));
}

void TSqlEditorView::GotoMatchingBracket() {
    // The bracket after the caret, else the one before it. Matching compares
    // styles, so the text is coloured first even where it was never shown.
    Sci(SCI_COLOURISE, 0, -1);
    const long caret = Sci(SCI_GETCURRENTPOS);
    // The range check covers a caret at the end of the text and, for the bracket before the caret,
    // position -1 at the start.
    auto isBracket = [&](long pos) {
        if (pos < 0 || pos >= Sci(SCI_GETLENGTH))
            return false;
        const long c = Sci(SCI_GETCHARAT, static_cast<unsigned long>(pos));
        return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
    };
    long match = -1;
    if (isBracket(caret)) {
        match = Sci(SCI_BRACEMATCH, static_cast<unsigned long>(caret));
    } else if (isBracket(caret - 1)) {
        match = Sci(SCI_BRACEMATCH, static_cast<unsigned long>(caret - 1));
        // The caret keeps its side of the bracket: in "(a)" it goes from 3, after ")", to 1, after
        // "("; from 0, before "(", it goes to 2, before ")".
        if (match >= 0)
            ++match;
    }
    // Brackets without a partner, or no bracket at the caret, leave the caret and the selection as
    // they are.
    if (match < 0)
        return;
    Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(match));
    Sci(SCI_SCROLLCARET);
}

// Returns true when the key is used up. The modifiers are compared exactly, but the keypad flag is
// masked out first, so Enter on the keypad works like the main one.
bool TSqlEditorView::HandleOwnKey(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = e->key();
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);

    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        BreakLine();
        return true;
    }
    if (ctrl && key == Qt::Key_M) {
        BreakLine();
        return true;
    }
    if (ctrl && key == Qt::Key_N) {
        InsertLineAfterCaret();
        return true;
    }
    // False, with a selection or in overtype mode, passes the key on to Scintilla's own Tab
    // command.
    if (key == Qt::Key_Tab && mods == Qt::NoModifier)
        return SmartTab();
    if (ctrlShift && (key == Qt::Key_I || key == Qt::Key_U)) {
        IndentBlock(key == Qt::Key_I);
        return true;
    }
    if (ctrlShift && key == Qt::Key_N) {
        // In Scintilla, setting a selection mode also makes plain cursor moves extend the
        // selection; setting the same mode again ends that, as does Esc.
        Sci(SCI_SETSELECTIONMODE, SC_SEL_STREAM);
        return true;
    }
    if (ctrlShift && key == Qt::Key_C) {
        Sci(SCI_SETSELECTIONMODE, SC_SEL_RECTANGLE);
        return true;
    }
    if (ctrlShift && key == Qt::Key_L) {
        Sci(SCI_SETSELECTIONMODE, SC_SEL_LINES);
        return true;
    }
    if (ctrlShift && key == Qt::Key_B) {
        GotoMatchingBracket();
        return true;
    }
    if (ctrl && key == Qt::Key_A) {
        SelectAllText();
        return true;
    }
    if (ctrl || ctrlShift) {
        const int digit = DigitOf(e);
        if (digit >= 0) {
            if (ctrlShift)
                SetBookmark(digit);
            else
                GotoBookmark(digit);
            return true;
        }
    }
    return false;
}

void TSqlEditorView::contextMenuEvent(QContextMenuEvent* e) {
    // popup returns at once, so the event is finished before the user picks anything.
    if (m_contextMenu) {
        m_contextMenu->popup(e->globalPos());
        e->accept();
        return;
    }
    QsciScintilla::contextMenuEvent(e);
}

// Counts from 0, with the virtual space included: a caret two places past the end of "abc" gives
// 5. Characters count as UTF-16 units, so "é" is one although it takes two bytes.
int TSqlEditorView::CaretColumn() const {
    const long caret = Sci(SCI_GETCURRENTPOS);
    const long line = Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long lineStart = Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long main = Sci(SCI_GETMAINSELECTION);
    return static_cast<int>(Sci(SCI_COUNTCODEUNITS, static_cast<unsigned long>(lineStart), caret) +
                            Sci(SCI_GETSELECTIONNCARETVIRTUALSPACE, static_cast<unsigned long>(main)));
}

void TSqlEditorView::BreakLine() {
    // Trailing blanks before the caret go with the line break.
    beginUndoAction();
    // With a selection nothing is trimmed; the line break simply replaces it.
    if (!hasSelectedText()) {
        const long caret = Sci(SCI_GETCURRENTPOS);
        const long line = Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
        const long lineStart = Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        long blankStart = caret;
        // Stops at the line's start, so a line of blanks only is emptied and the line above is
        // left alone. With the caret before "c" in "ab  cd", two blanks go and "ab" and "cd"
        // remain.
        while (blankStart > lineStart) {
            const long c = Sci(SCI_GETCHARAT, static_cast<unsigned long>(blankStart - 1));
            if (c != ' ' && c != '\t')
                break;
            --blankStart;
        }
        if (blankStart < caret)
            Sci(SCI_DELETERANGE, static_cast<unsigned long>(blankStart), caret - blankStart);
        // Drops any virtual space, so the break follows the text directly. The position is read
        // again because the deletion has moved the caret.
        Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Sci(SCI_GETCURRENTPOS)));
    }
    // Scintilla reports this break as a typed character, which is what lets auto-indent work on
    // the new line; inserted text does not do that.
    Sci(SCI_NEWLINE);
    endUndoAction();
}

void TSqlEditorView::InsertLineAfterCaret() {
    // A line break after the caret; the caret stays where it is.
    const long caret = Sci(SCI_GETCURRENTPOS);
    const long main = Sci(SCI_GETMAINSELECTION);
    // Read before the selection is emptied, since that also drops the virtual space. A selection
    // is only undone here; its text stays.
    const long virtualSpace = Sci(SCI_GETSELECTIONNCARETVIRTUALSPACE, static_cast<unsigned long>(main));
    beginUndoAction();
    Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret));
    SciText(SCI_INSERTTEXT, static_cast<unsigned long>(caret), "\n");
    Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret));
    if (virtualSpace > 0) {
        // Caret and anchor need the same value, or the gap between them would be selected.
        Sci(SCI_SETSELECTIONNCARETVIRTUALSPACE, 0, virtualSpace);
        Sci(SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0, virtualSpace);
    }
    endUndoAction();
}

void TSqlEditorView::IndentBlock(bool indent) {
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    if (hasSelectedText()) {
        getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        if (indexTo == 0 && lineTo > lineFrom)
            --lineTo; // a selection ending at a line start leaves that line alone
    } else {
        getCursorPosition(&lineFrom, &indexFrom);
        lineTo = lineFrom;
    }
    beginUndoAction();
    for (int line = lineFrom; line <= lineTo; ++line) {
        // `this->` reaches the method of QsciScintilla that the parameter of the same name hides.
        if (indent)
            this->indent(line);
        else
            unindent(line);
    }
    endUndoAction();
}

bool TSqlEditorView::SmartTab() {
    // With nothing selected, Tab moves to under the next word of the nearest
    // longer line above; without one it goes to the next tab stop.
    if (hasSelectedText() || overwriteMode())
        return false;
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    const int column = CaretColumn();
    int target = -1;
    // Lines that do not reach past the caret's column are skipped. The first longer one decides,
    // even when no word follows there; the tab stop is used then. Under "select name" at column 0
    // the scan passes "select" and the blank and gives 7.
    for (int above = line - 1; above >= 0 && target < 0; --above) {
        QString text = this->text(above);
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        if (text.size() <= column)
            continue;
        int i = column;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i < text.size())
            target = i;
        break;
    }
    // The next stop is strictly to the right: column 5 goes to 8, and column 4 goes to 8 too.
    if (target < 0)
        target = (column / TabWidth + 1) * TabWidth;
    // `column` includes virtual space, which InsertAtCaret fills separately. Two places past the
    // end of "abc", it fills 2 blanks and adds these 3, ending at 8.
    InsertAtCaret(QString(target - column, u' '));
    return true;
}

// A slot holds one mark: setting it on another line moves it there. A negative handle means the
// slot is free.
void TSqlEditorView::SetBookmark(int slot) {
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    Bookmark& mark = m_bookmarks[static_cast<size_t>(slot)];
    if (mark.Handle >= 0) {
        // The handle follows its line through edits, so the current line is asked for rather than
        // stored. If the marker is gone this gives -1, which matches no caret line, and a new mark
        // is set.
        const int markedLine = markerLine(mark.Handle);
        markerDeleteHandle(mark.Handle);
        mark.Handle = -1;
        if (markedLine == line)
            return; // setting it again on its own line takes it away
    }
    mark.Handle = markerAdd(line, BookmarkMarkerBase + slot);
    mark.Column = CaretColumn();
}

void TSqlEditorView::GotoBookmark(int slot) {
    const Bookmark& mark = m_bookmarks[static_cast<size_t>(slot)];
    if (mark.Handle < 0)
        return;
    const int line = markerLine(mark.Handle);
    // The marked line may have been deleted together with its marker; the caret then stays put.
    if (line < 0)
        return;
    const long lineStart = Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd = Sci(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const long length = Sci(SCI_COUNTCODEUNITS, static_cast<unsigned long>(lineStart), lineEnd);
    // The line may have become shorter since. With column 12 and a length now of 8, the caret goes
    // to the line's end and gets 4 columns of virtual space, so it stands at the marked column
    // again.
    const long column = std::min<long>(mark.Column, length);
    const long pos = Sci(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(lineStart), column);
    Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(pos));
    if (mark.Column > length) {
        Sci(SCI_SETSELECTIONNCARETVIRTUALSPACE, 0, mark.Column - length);
        Sci(SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0, mark.Column - length);
    }
    Sci(SCI_SCROLLCARET);
}

// Replaces a selection or fills the virtual space before inserting, all as one undo step. The
// insert message does not carry the caret along, so it is moved by hand.
void TSqlEditorView::InsertAtCaret(const QString& text) {
    beginUndoAction();
    if (hasSelectedText()) {
        removeSelectedText();
    } else {
        const long main = Sci(SCI_GETMAINSELECTION);
        const long virtualSpace = Sci(SCI_GETSELECTIONNCARETVIRTUALSPACE, static_cast<unsigned long>(main));
        if (virtualSpace > 0) {
            const long caret = Sci(SCI_GETCURRENTPOS);
            const QByteArray fill(static_cast<qsizetype>(virtualSpace), ' ');
            SciText(SCI_INSERTTEXT, static_cast<unsigned long>(caret), fill.constData());
            Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret + virtualSpace));
        }
    }
    const QByteArray bytes = text.toUtf8();
    // Read only now, because removing the selection or filling the gap has moved the caret. The
    // step after the insertion counts bytes, not characters: "é" moves it by 2.
    const long caret = Sci(SCI_GETCURRENTPOS);
    SciText(SCI_INSERTTEXT, static_cast<unsigned long>(caret), bytes.constData());
    Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret + bytes.size()));
    Sci(SCI_SCROLLCARET);
    endUndoAction();
}

// Printable characters are sent as key presses, so overtype mode and virtual space behave as for
// real typing; line breaks, control characters and surrogate pairs are inserted directly.
void TSqlEditorView::TypeCharacter(QChar c) {
    if (c == u'\r' || c == u'\n') {
        const long caret = Sci(SCI_GETCURRENTPOS);
        // The "\n" of a "\r\n" pair typed one after the other is the same break.
        if (c == u'\n' && m_lastTypedCR && !hasSelectedText() && caret == m_afterCR) {
            // Only one "\n" is absorbed: "\r\n\n" gives two breaks. A caret moved since the "\r",
            // or a new selection, also makes the "\n" count.
            m_lastTypedCR = false;
            return;
        }
        InsertAtCaret(QStringLiteral("\n"));
        m_lastTypedCR = c == u'\r';
        m_afterCR = Sci(SCI_GETCURRENTPOS);
        return;
    }
    m_lastTypedCR = false;
    // A character outside the basic plane arrives as two halves: type it whole.
    if (c.isHighSurrogate()) {
        // Nothing is inserted until the second half arrives. If another character comes instead,
        // this half is dropped.
        m_pendingHighSurrogate = c;
        return;
    }
    QString text(c);
    if (c.isLowSurrogate() && !m_pendingHighSurrogate.isNull())
        text.prepend(m_pendingHighSurrogate);
    m_pendingHighSurrogate = QChar();
    // Catches the joined pair, control characters and a low half without its partner.
    if (text.size() > 1 || !c.isPrint() || c.isSurrogate()) {
        InsertAtCaret(text);
        return;
    }
    // Key code 0 matches no command or binding, so only the text takes effect. The flag around the
    // call keeps keyPressEvent from sending CompletionKey for it.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    m_typingCharacter = true;
    QCoreApplication::sendEvent(this, &press);
    m_typingCharacter = false;
}

void TSqlEditorView::SetLineNumbersVisible(bool visible) {
    m_lineNumbers = visible;
    UpdateLineNumberWidth();
}

void TSqlEditorView::UpdateLineNumberWidth() {
    if (!m_lineNumbers) {
        setMarginWidth(0, 0);
        return;
    }
    // At least three digits plus one spare: 12 lines give the width of "9999", 1500 lines that of
    // "99999". The margin therefore keeps its width up to 999 lines.
    const int digits = std::max(3, static_cast<int>(QString::number(std::max(1, lines())).size()));
    setMarginWidth(0, QString(digits + 1, u'9'));
}
