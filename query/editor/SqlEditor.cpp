/*
 * Puts the program's view of the text, UTF-16 indexes with two units for each line break, on top
 * of a view that works in UTF-8 byte positions with one "\n" per break. Calls that take or return
 * an index go through PositionFromIndex or IndexFromPosition, and texts cross the border through
 * ToLf and ToCrLf. An edit in the view comes back as textChanged and TextChanged turns it into
 * Modified and OnChange, while ChangeLines mutes that path and reports once by itself. The
 * completion list works in byte offsets throughout: ShowCompletionList stores where the replaced
 * text starts, and the handler of the chosen entry reads it later.
 */
#include "query/editor/SqlEditor.h"

#include "query/editor/SqlColouring.h"
#include "query/editor/SqlEditorView.h"
#include "query/editor/TextSearch.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

// The pairs must go first: replacing single "\r" before them would turn "a\r\nb" into "a\n\nb",
// one line too many.
QString ToLf(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Going through ToLf first makes this harmless on text that already has CR LF; a plain replacement
// of "\n" would give "\r\r\n" there.
QString ToCrLf(const QString& text) {
    QString result = ToLf(text);
    result.replace(u'\n', QStringLiteral("\r\n"));
    return result;
}

// Scintilla's first argument is unsigned while positions and lines are kept as long here; a
// negative value would wrap to a huge one, so callers pass values from 0 up.
unsigned long U(long value) {
    return static_cast<unsigned long>(value);
}

} // namespace

// The order matters: SetFont uses both the view and the colouring, so they are created first, and
// the signals are connected last, when the members their handlers use are set.
TSqlEditor::TSqlEditor(QWidget* parent) : QWidget(parent), m_lines(*this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new TSqlEditorView(this);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_colouring = new TSqlColouring(m_view);
    m_view->setLexer(m_colouring);
    m_view->setMarginsForegroundColor(QColor(0x9E, 0x9E, 0x9E));
    m_view->setMarginsBackgroundColor(QColor(0xF7, 0xF7, 0xF7));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    SetFont(font);

    connect(m_view, &QsciScintilla::textChanged, this, &TSqlEditor::TextChanged);
    // When the list has closed in the meantime its remembered entries are dropped before the
    // signal goes out, so a handler that shows a new list starts from a clean state.
    connect(m_view, &TSqlEditorView::CompletionKey, this, [this](bool asked) {
        if (!CompletionListVisible())
            m_completionEntries.clear();
        emit CompletionWanted(asked);
    });
    connect(m_view, &QsciScintilla::userListActivated, this, [this](int, const QString& entry) {
        m_completionEntries.clear();
        const long caret = m_view->Sci(QsciScintillaBase::SCI_GETCURRENTPOS);
        // The text may have changed since the list was shown, so the stored start is held within 0
        // and the present caret; a start beyond the caret then becomes a plain insertion. With
        // "sel" typed at bytes 10 to 13, choosing "SELECT" replaces exactly those three bytes.
        const long from = std::clamp(m_completionFrom, 0L, caret);
        const QByteArray bytes = entry.toUtf8();
        m_view->beginUndoAction();
        m_view->Sci(QsciScintillaBase::SCI_SETSEL, U(from), caret);
        m_view->SciText(QsciScintillaBase::SCI_REPLACESEL, 0, bytes.constData());
        m_view->endUndoAction();
    });
    connect(m_view, &TSqlEditorView::CompletionDismissed, this, [this] {
        m_completionEntries.clear();
        emit CompletionCancelled();
    });
}

// The pointer leads into the view's own buffer and is good only until the next change, so the
// bytes are copied. The explicit length keeps a NUL character inside the text from cutting it
// short.
QByteArray TSqlEditor::Utf8Text() const {
    const long length = m_view->Sci(QsciScintillaBase::SCI_GETLENGTH);
    const auto* text =
        static_cast<const char*>(m_view->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return QByteArray(text, length);
}

long TSqlEditor::CaretOffset() const {
    return m_view->Sci(QsciScintillaBase::SCI_GETCURRENTPOS);
}

void TSqlEditor::ShowCompletionList(const QStringList& entries, long replaceFrom) {
    if (entries.isEmpty()) {
        HideCompletionList();
        return;
    }
    const long caret = CaretOffset();
    // All four conditions are needed: the same entries at another caret or with another start must
    // be shown again, because the list's place or the range to replace has changed.
    if (CompletionListVisible() && entries == m_completionEntries && replaceFrom == m_completionFrom &&
        caret == m_completionCaret)
        return; // the same list stays, with the entry the user moved to
    // Stored before the list opens, since choosing an entry reads the start from here; the two
    // exits that show nothing clear the entries again through HideCompletionList.
    m_completionFrom = replaceFrom;
    m_completionCaret = caret;
    m_completionEntries = entries;
    // QScintilla places its list on the screen under the caret and fails
    // when there is none (the caret scrolled or moved off every screen).
    const int x = static_cast<int>(m_view->Sci(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, caret));
    const int y = static_cast<int>(m_view->Sci(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, caret));
    const int lineHeight = static_cast<int>(m_view->Sci(QsciScintillaBase::SCI_TEXTHEIGHT, 0));
    const QWidget* area = m_view->viewport();
    // Both the top of the caret's line and the point one line below it must lie on a screen, as
    // the list opens under the line. The view answers in viewport coordinates, hence the mapping
    // to global ones.
    if (!QGuiApplication::screenAt(area->mapToGlobal(QPoint(x, y))) ||
        !QGuiApplication::screenAt(area->mapToGlobal(QPoint(x, y + lineHeight)))) {
        HideCompletionList();
        return;
    }
    m_view->showUserList(1, entries);
}

// May be called with no list open; the entries are cleared even then, so none outlive a list that
// closed by itself.
void TSqlEditor::HideCompletionList() {
    m_completionEntries.clear();
    if (!m_view->isListActive())
        return;
    m_view->cancelList();
}

bool TSqlEditor::CompletionListVisible() const {
    return m_view->isListActive();
}

QStringList TSqlEditor::CompletionEntries() const {
    return CompletionListVisible() ? m_completionEntries : QStringList();
}

TSqlEditor::~TSqlEditor() = default;

// ChangeLines mutes this handler through m_linesChange, because one change through Lines may raise
// textChanged several times. After an edit made here an emptied text counts as one empty line, no
// longer as none. Modified is set before OnChange so that its receivers already see the new flag.
void TSqlEditor::TextChanged() {
    if (m_linesChange > 0)
        return;
    m_noLines = false;
    SetModified(true);
    emit OnChange();
}

void TSqlEditor::SetModified(bool modified) {
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit ModifiedChanged(modified);
}

// The guard restores undo recording and the counter also when the change throws, for instance on a
// bad line index; OnChange is then not sent.
void TSqlEditor::ChangeLines(const std::function<void(TSqlEditorView&)>& change) {
    struct Guard {
        TSqlEditor& Editor;
        explicit Guard(TSqlEditor& editor) : Editor(editor) {
            ++Editor.m_linesChange;
            Editor.m_view->Sci(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
        }
        ~Guard() {
            // Recording is switched on again before the old steps are dropped, and the counter
            // falls last, so a textChanged raised during this cleanup is still muted.
            Editor.m_view->Sci(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
            Editor.m_view->Sci(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
            --Editor.m_linesChange;
        }
    };
    HideCompletionList(); // it belonged to the text replaced
    {
        // The inner block ends the guard before OnChange is sent: an edit that a receiver makes in
        // the view is then undoable and sets Modified as usual.
        Guard guard(*this);
        change(*m_view);
    }
    emit OnChange();
}

// ---- positions

long TSqlEditor::LineStartIndex(long line) const {
    // The view counts a line break as one character; the whole text as two.
    return m_view->Sci(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, U(line),
                       QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16) +
           line;
}

// The line's end position lies before its break, so the break is not counted. Bytes and units
// differ: "é" takes two bytes and one unit, a character outside the basic plane four bytes and two
// units.
long TSqlEditor::LineLength(long line) const {
    const long start = m_view->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, U(line));
    return m_view->Sci(QsciScintillaBase::SCI_COUNTCODEUNITS, U(start),
                       m_view->Sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, U(line)));
}

QString TSqlEditor::LineText(long line) const {
    const long start = m_view->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, U(line));
    const long end = m_view->Sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, U(line));
    return m_view->text(static_cast<int>(start), static_cast<int>(end));
}

long TSqlEditor::PositionFromIndex(long index) const {
    if (index <= 0)
        return 0;
    // The line whose text index (line breaks counted once) is `index` is at or
    // after the one sought: search below it only, so that lines after an edit
    // need not be counted again (the view keeps their starts up to date lazily).
    long low = 0;
    long high = std::min(m_view->Sci(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, U(index),
                                     QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16),
                         m_view->Sci(QsciScintillaBase::SCI_GETLINECOUNT) - 1);
    while (low < high) {
        // Rounding up is needed because low takes the value of mid: with low 0 and high 1,
        // rounding down would give mid 0 and the loop could run forever.
        const long mid = (low + high + 1) / 2;
        if (LineStartIndex(mid) <= index)
            low = mid;
        else
            high = mid - 1;
    }
    // An index inside a line break or past the text's end stands at the line's end.
    const long column = std::min(index - LineStartIndex(low), LineLength(low));
    return m_view->Sci(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS,
                       U(m_view->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, U(low))), column);
}

// The reverse of PositionFromIndex; counting starts at the line's start, so only one line's
// characters are walked.
long TSqlEditor::IndexFromPosition(long position) const {
    const long line = m_view->Sci(QsciScintillaBase::SCI_LINEFROMPOSITION, U(position));
    const long start = m_view->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, U(line));
    return LineStartIndex(line) + m_view->Sci(QsciScintillaBase::SCI_COUNTCODEUNITS, U(start), position);
}

int TSqlEditor::CaretX() const {
    const long caret = m_view->Sci(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line = m_view->Sci(QsciScintillaBase::SCI_LINEFROMPOSITION, U(caret));
    const long start = m_view->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, U(line));
    const long main = m_view->Sci(QsciScintillaBase::SCI_GETMAINSELECTION);
    // Virtual space is the distance of the caret beyond the line's end and is not part of the
    // text: a caret two columns past a line of three characters gives 3 + 2 + 1 = 6.
    return static_cast<int>(m_view->Sci(QsciScintillaBase::SCI_COUNTCODEUNITS, U(start), caret) +
                            m_view->Sci(QsciScintillaBase::SCI_GETSELECTIONNCARETVIRTUALSPACE, U(main)) + 1);
}

int TSqlEditor::CaretY() const {
    return static_cast<int>(m_view->Sci(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                        U(m_view->Sci(QsciScintillaBase::SCI_GETCURRENTPOS))) +
                            1);
}

// Values below 1 are raised to 1. For x = 6 on a line of three characters the column is 5: the
// caret goes to the line's end and the remaining 2 become virtual space.
void TSqlEditor::SetCaretXY(int x, int y) {
    const long line = std::clamp<long>(y, 1, m_view->Sci(QsciScintillaBase::SCI_GETLINECOUNT)) - 1;
    const long column = std::max(x, 1) - 1;
    const long length = LineLength(line);
    const long start = m_view->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, U(line));
    const long position =
        m_view->Sci(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS, U(start), std::min(column, length));
    m_view->Sci(QsciScintillaBase::SCI_SETEMPTYSELECTION, U(position));
    if (column > length) {
        // Set after the empty selection, which would otherwise replace it. Caret and anchor get
        // the same amount, or the space between them would count as selected.
        m_view->Sci(QsciScintillaBase::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0, column - length);
        m_view->Sci(QsciScintillaBase::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0, column - length);
    }
    m_view->Sci(QsciScintillaBase::SCI_SCROLLCARET);
}

int TSqlEditor::SelectionStart() const {
    return static_cast<int>(IndexFromPosition(m_view->Sci(QsciScintillaBase::SCI_GETSELECTIONSTART)));
}

int TSqlEditor::SelectionEnd() const {
    return static_cast<int>(IndexFromPosition(m_view->Sci(QsciScintillaBase::SCI_GETSELECTIONEND)));
}

// Takes view positions, not text indexes, so callers convert first; the order of the arguments
// decides at which end the caret stands.
void TSqlEditor::SelectRange(long anchor, long caret) {
    m_view->Sci(QsciScintillaBase::SCI_SETSEL, U(anchor), caret);
}

void TSqlEditor::SetSelectionStart(int position) {
    m_view->Sci(QsciScintillaBase::SCI_SETEMPTYSELECTION, U(PositionFromIndex(position)));
    m_view->Sci(QsciScintillaBase::SCI_SCROLLCARET);
}

void TSqlEditor::SetSelectionEnd(int position) {
    const long caret = m_view->Sci(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long anchor = m_view->Sci(QsciScintillaBase::SCI_GETANCHOR);
    const long end = PositionFromIndex(position);
    // An end before the present start pulls the start along, leaving an empty selection there:
    // with 2 to 5 selected, an end of 1 gives 1 to 1.
    const long start = std::min(std::min(caret, anchor), end);
    // With nothing selected caret and anchor are equal, so this branch also covers extending from
    // a bare caret, which then stays at the start.
    if (caret <= anchor)
        SelectRange(end, start); // the caret is the start and stays there
    else
        SelectRange(start, end); // the caret is the end and moves with it
}

QString TSqlEditor::SelectedText() const {
    return ToCrLf(m_view->selectedText());
}

void TSqlEditor::SetSelectedText(const QString& text) {
    if (text.isEmpty()) {
        if (m_view->hasSelectedText())
            m_view->removeSelectedText();
        return;
    }
    m_view->InsertAtCaret(ToLf(text));
}

void TSqlEditor::SetFont(const QFont& font) {
    // The font is kept as given, so Font() returns the pixel size that was set and not the
    // computed points.
    m_font = font;
    // QScintilla sizes its styles in points: a font given by its pixel height
    // gets the point size that makes it that high on this screen.
    QFont shown = font;
    // One point is 1/72 inch, so 13 pixels at 96 dots per inch become 13 * 72 / 96 = 9.75 points.
    // A font given in points has no positive pixel size and passes unchanged.
    if (font.pixelSize() > 0)
        shown.setPointSizeF(font.pixelSize() * 72.0 / std::max(1, m_view->logicalDpiY()));
    m_colouring->ApplyFont(shown);
    QFont marginFont = shown;
    marginFont.setBold(false);
    marginFont.setItalic(false);
    // Line numbers are a little smaller than the text, 9.75 points giving about 8.3, but never
    // below 6 so that they stay readable.
    marginFont.setPointSizeF(std::max(6.0, shown.pointSizeF() * 0.85));
    m_view->setMarginsFont(marginFont);
    m_view->UpdateLineNumberWidth();
}

// ---- operations

void TSqlEditor::TypeCharacter(QChar c) {
    m_view->TypeCharacter(c);
}

void TSqlEditor::CopySelection() {
    m_view->copy();
}

void TSqlEditor::CutSelection() {
    m_view->cut();
}

void TSqlEditor::PasteClipboard() {
    m_view->paste();
}

void TSqlEditor::SelectAllText() {
    m_view->SelectAllText();
}

bool TSqlEditor::CanUndoEdit() const {
    return m_view->isUndoAvailable();
}

bool TSqlEditor::CanRedoEdit() const {
    return m_view->isRedoAvailable();
}

// Undo reaches TextChanged like typing does, so Modified becomes true even when the undo brings
// back the text for which the flag was last cleared.
void TSqlEditor::UndoEdit() {
    if (CanUndoEdit())
        m_view->undo();
}

void TSqlEditor::RedoEdit() {
    if (CanRedoEdit())
        m_view->redo();
}

void TSqlEditor::ClearUndoHistory() {
    m_view->Sci(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

// A plain search selects the first occurrence and stops. Replacing handles one occurrence per
// round, and once no more questions are due the rest is gathered and replaced in a single change.
int TSqlEditor::FindReplaceText(const QString& search, const QString& replace, SearchOptions options,
                                int* replaced) {
    int replacedCount = 0;
    if (replaced)
        *replaced = 0;
    if (search.isEmpty())
        return 0;
    const bool matchCase = options & SearchOption::MatchCase;
    const bool wholeWords = options & SearchOption::WholeWords;
    const bool backwards = options & SearchOption::Backwards;
    const bool replacing = options & (SearchOption::Replace | SearchOption::ReplaceAll);
    bool all = options & SearchOption::ReplaceAll;
    // Without a handler the Prompt bit is ignored, because calling an empty std::function would
    // throw.
    bool prompt = (options & SearchOption::Prompt) && OnReplaceText;

    // The search runs on a copy of the text as it was; `shift` turns its
    // indexes into those of the changed text (replacements made forwards lie
    // before the next occurrence, those made backwards after it).
    const QString text = m_lines.Text();
    // Kept with CR LF because its size enters the index arithmetic, where a break counts two; what
    // is put into the view goes through ToLf.
    const QString replacement = ToCrLf(replace);
    const qsizetype selectionStart = SelectionStart();
    const qsizetype selectionEnd = SelectionEnd();
    // Searching in the selection only needs one; it then covers the whole
    // selection whatever the caret's end.
    const bool inSelection = (options & SearchOption::SelectedOnly) && selectionStart != selectionEnd;
    const qsizetype scopeStart = inSelection ? selectionStart : 0;
    const qsizetype scopeEnd = inSelection ? selectionEnd : text.size();
    // The caret is converted to a text index like the scope's ends, and it lies within the whole
    // text, which is the scope in this branch.
    qsizetype from;
    if (inSelection || (options & SearchOption::EntireText))
        from = backwards ? scopeEnd : scopeStart;
    else
        from = std::clamp<qsizetype>(IndexFromPosition(m_view->Sci(QsciScintillaBase::SCI_GETCURRENTPOS)),
                                     scopeStart, scopeEnd);
    TOccurrenceScanner scanner(text, search, replacement, from, scopeStart, scopeEnd, matchCase, wholeWords,
                               backwards);
    qsizetype shift = 0;

    int found = 0;
    // The loop is left with break, not return, so that the matching endUndoAction below is
    // reached.
    if (replacing)
        m_view->beginUndoAction();
    for (TTextMatch match = scanner.Next(); match.Found(); match = scanner.Next()) {
        ++found;
        // Also entered in a later round, after the user answered ReplaceAll to a question; shift
        // may then already differ from 0.
        if (replacing && all && !prompt) {
            // Every further occurrence goes without a question: replace them
            // all at once, as one change of the range they cover.
            std::vector<TTextMatch> matches{match};
            scanner.Replaced();
            for (TTextMatch next = scanner.Next(); next.Found(); next = scanner.Next()) {
                ++found;
                matches.push_back(next);
                scanner.Replaced();
            }
            // Backwards the matches arrive from last to first, but the new text is built from low
            // to high.
            if (backwards)
                std::reverse(matches.begin(), matches.end());
            const qsizetype low = matches.front().Start;
            const qsizetype high = matches.back().Start + matches.back().Length;
            QString changed;
            qsizetype at = low;
            // Copies the unchanged text before each match, then the replacement. With "a b a" and
            // "xy" for "a", the range 0 to 5 becomes "xy b xy", 7 units long, and the caret goes
            // to index 7.
            for (const TTextMatch& m : matches) {
                changed += QStringView(text).mid(at, m.Start - at);
                changed += replacement;
                at = m.Start + m.Length;
            }
            const QByteArray bytes = ToLf(changed).toUtf8();
            // Both ends are converted while the view still holds the old text; after the change
            // the index of the end would mean another place.
            m_view->Sci(QsciScintillaBase::SCI_SETTARGETRANGE,
                        U(PositionFromIndex(static_cast<long>(low + shift))),
                        PositionFromIndex(static_cast<long>(high + shift)));
            m_view->SciText(QsciScintillaBase::SCI_REPLACETARGET, U(bytes.size()), bytes.constData());
            // Forwards the caret follows the last replacement, backwards it
            // stands before the one nearest the text's start.
            const qsizetype caret = backwards ? low : low + shift + changed.size();
            m_view->Sci(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                        U(PositionFromIndex(static_cast<long>(caret))));
            m_view->Sci(QsciScintillaBase::SCI_SCROLLCARET);
            replacedCount += static_cast<int>(matches.size());
            break;
        }

        const long start = PositionFromIndex(static_cast<long>(match.Start + shift));
        const long end = PositionFromIndex(static_cast<long>(match.Start + shift + match.Length));
        if (backwards)
            SelectRange(end, start);
        else
            SelectRange(start, end);
        m_view->Sci(QsciScintillaBase::SCI_SCROLLCARET);
        if (!replacing)
            break;

        TReplaceAnswer answer = TReplaceAnswer::Replace;
        if (prompt) {
            // The occurrence is already selected and scrolled into view, so the user sees what the
            // question is about.
            const long line = m_view->Sci(QsciScintillaBase::SCI_LINEFROMPOSITION, U(start));
            const long column = IndexFromPosition(start) - LineStartIndex(line);
            answer = OnReplaceText(search, replace, static_cast<int>(line + 1), static_cast<int>(column + 1));
        }
        if (answer == TReplaceAnswer::Cancel)
            break;
        // The present occurrence is still replaced below; the later ones take the branch without
        // questions.
        if (answer == TReplaceAnswer::ReplaceAll) {
            all = true;
            prompt = false;
        }
        if (answer != TReplaceAnswer::Skip) {
            // The occurrence is selected: the replacement takes its place.
            m_view->replaceSelectedText(ToLf(replace));
            scanner.Replaced();
            ++replacedCount;
            // Computed before shift grows, since match.Start + shift must still name this
            // occurrence. Replacing "cat" by "horse" in "cat cat" puts the caret at 5 and raises
            // shift to 2; the second match, at 4, is then found at 6 and its caret is 4 + 2 + 5 =
            // 11.
            const qsizetype caret = backwards ? match.Start : match.Start + shift + replacement.size();
            if (!backwards)
                shift += replacement.size() - match.Length;
            m_view->Sci(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                        U(PositionFromIndex(static_cast<long>(caret))));
        }
        // Without ReplaceAll one occurrence is the whole call, even a skipped one, which stays
        // selected.
        if (!all)
            break;
    }
    if (replacing)
        m_view->endUndoAction();
    if (replaced)
        *replaced = replacedCount;
    return found;
}

// ---- focus, menu, margin

void TSqlEditor::SetFocus() {
    m_view->setFocus(Qt::OtherFocusReason);
}

bool TSqlEditor::Focused() const {
    return m_view->hasFocus();
}

QWidget* TSqlEditor::TextWidget() const {
    return m_view;
}

// The editor hands its focus to the view, so the focus widget is normally the view and its parent
// is the editor. A null widget gives null, as qobject_cast accepts it.
TSqlEditor* TSqlEditor::EditorOf(QWidget* widget) {
    if (auto* editor = qobject_cast<TSqlEditor*>(widget))
        return editor;
    if (qobject_cast<TSqlEditorView*>(widget))
        return qobject_cast<TSqlEditor*>(widget->parentWidget());
    return nullptr;
}

void TSqlEditor::SetContextMenu(QMenu* menu) {
    m_view->SetContextMenu(menu);
}

void TSqlEditor::SetDoubleQuotedIdentifiers(bool identifiers) {
    m_colouring->SetDoubleQuotedIdentifiers(identifiers);
}

void TSqlEditor::SetLineNumbersVisible(bool visible) {
    m_view->SetLineNumbersVisible(visible);
}
