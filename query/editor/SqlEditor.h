#pragma once
// The SQL text editor of a query tab (the frame's `Editor`): a QScintilla view
// with SQL colouring behind the interface the rest of the program uses — the
// text as `Lines`, the `Modified` flag, the caret, selection positions in the
// whole text, clipboard and undo operations, search and replace with the search
// option bits, and the events `OnChange` and `OnReplaceText`.
//
// Positions: `CaretX` and `CaretY` count from 1; `CaretX` counts the characters
// of its line and goes on past the line's end where the caret stands beyond it.
// `SelectionStart` and `SelectionEnd` are indexes from 0 into `Lines().Text()`,
// so every line break counts two (CR LF). Characters are counted as QString
// counts them (UTF-16 code units); the text is kept in UTF-8 inside the view.
//
// The caret is always one end of the selection. Setting `SelectionStart` puts
// the caret there with nothing selected; setting `SelectionEnd` moves the end
// of the selection: when the caret is at the selection's start it stays there,
// otherwise the caret is that end and moves with it.
//
// Modified is set by every change the user or an operation of this class makes
// (typing, cut, paste, undo, redo, replace, `SetSelectedText`, `TypeCharacter`);
// changes through `Lines` leave it as it is; the owner clears or sets it.
// ModifiedChanged tells each change of the flag (the tab's "*" follows it).
//
// The editor owns its view and the view its colouring, as Qt children; the
// context menu belongs to the main window. User-interface thread only.

#include "query/editor/SearchOptions.h"
#include "query/editor/SqlEditorLines.h"

#include <QByteArray>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMenu;
class TSqlColouring;
class TSqlEditorView;

class TSqlEditor : public QWidget {
    Q_OBJECT
public:
    // Asked before each prompted replacement, with the text to find, the
    // replacement and where the occurrence starts (line and column, from 1).
    using ReplaceTextHandler =
        std::function<TReplaceAnswer(const QString& search, const QString& replace, int line, int column)>;

    explicit TSqlEditor(QWidget* parent = nullptr);
    ~TSqlEditor() override;

    // State
    TSqlEditorLines& Lines() { return m_lines; }
    const TSqlEditorLines& Lines() const { return m_lines; }
    bool Modified() const { return m_modified; }
    void SetModified(bool modified);
    int CaretX() const;
    int CaretY() const;
    // Moves the caret; a column past the line's end puts it beyond the end, a
    // line past the last goes to the last line. Nothing stays selected.
    void SetCaretXY(int x, int y);
    void SetCaretX(int x) { SetCaretXY(x, CaretY()); }
    void SetCaretY(int y) { SetCaretXY(CaretX(), y); }
    int SelectionStart() const;
    int SelectionEnd() const;
    void SetSelectionStart(int position);
    void SetSelectionEnd(int position);
    // The selected text with CR LF line breaks; empty when nothing is selected.
    QString SelectedText() const;
    // Replaces the selection (an empty text deletes it), as one undo step; with
    // nothing selected a text is inserted at the caret.
    void SetSelectedText(const QString& text);
    QFont Font() const { return m_font; }
    void SetFont(const QFont& font);

    // Operations
    void TypeCharacter(QChar c);
    void CopySelection();
    void CutSelection();
    void PasteClipboard();
    void SelectAllText();
    bool CanUndoEdit() const;
    bool CanRedoEdit() const;
    void UndoEdit();
    void RedoEdit();
    void ClearUndoHistory();
    // Searches for `search` from the caret (see SearchOptions.h for the bits),
    // selects each occurrence it reaches (the caret at its end forwards, at its
    // start backwards), replaces it when asked (asking OnReplaceText first with
    // the Prompt bit) and returns how many occurrences it found, skipped and
    // cancelled ones included; 0 when none or when `search` is empty. With
    // SelectedOnly and a selection it searches the whole selection, ignoring
    // the caret; EntireText starts at the scope's start (or end, backwards).
    // ReplaceAll goes on through every further occurrence and implies Replace.
    // After a replacement nothing stays selected and the caret stands after it
    // (forwards) or before it (backwards). One call is one undo step. When
    // `replaced` is given it receives how many occurrences were replaced.
    int FindReplaceText(const QString& search, const QString& replace, SearchOptions options,
                        int* replaced = nullptr);

    // Focus
    void SetFocus();
    bool Focused() const;
    // The widget that takes the keyboard focus and the keys (for focus checks
    // by the main window and for key tests).
    QWidget* TextWidget() const;
    // The editor whose text widget (or which itself) is `widget`, else null;
    // tells whether the focus widget belongs to a query editor.
    static TSqlEditor* EditorOf(QWidget* widget);

    // The menu shown on a right click (the main window's edit menu); not owned.
    void SetContextMenu(QMenu* menu);
    // Line numbers in a narrow margin at the left; shown unless turned off.
    void SetLineNumbersVisible(bool visible);
    // Whether "..." is coloured as a quoted name (the default) or as a
    // string, for a database that reads it as a text (MySQL's default).
    void SetDoubleQuotedIdentifiers(bool identifiers);

    // ---- The completion list: QScintilla's list at the caret.
    // The text as the view holds it (UTF-8, one "\n" per line break) and the
    // caret's byte offset in it: what completion reads.
    QByteArray Utf8Text() const;
    long CaretOffset() const;
    // Shows `entries` at the caret (an empty list hides it); choosing one
    // replaces the text from byte offset `replaceFrom` up to the caret with
    // the entry, as one undo step.
    void ShowCompletionList(const QStringList& entries, long replaceFrom);
    void HideCompletionList();
    bool CompletionListVisible() const;
    // The entries of the list shown now (empty when none is).
    QStringList CompletionEntries() const;

    // Events
    ReplaceTextHandler OnReplaceText; // none: every occurrence is replaced

signals:
    // After each change of the text, also one made through Lines.
    void OnChange();
    // The Modified flag changed.
    void ModifiedChanged(bool modified);
    // A key typed or deleted text (asked false), or the user asked for
    // completion with Ctrl+Space (asked true). Not sent for TypeCharacter.
    void CompletionWanted(bool asked);
    // The user closed the list with Esc.
    void CompletionCancelled();

private:
    friend class TSqlEditorLines;

    long PositionFromIndex(long index) const; // index into Lines().Text() -> view position
    long IndexFromPosition(long position) const;
    long LineStartIndex(long line) const;
    long LineLength(long line) const; // in UTF-16 units
    QString LineText(long line) const;
    void SelectRange(long anchor, long caret);
    // Runs a change made through Lines: not undoable, Modified untouched,
    // one OnChange afterwards.
    void ChangeLines(const std::function<void(TSqlEditorView&)>& change);
    void TextChanged();

    TSqlEditorLines m_lines;
    TSqlEditorView* m_view = nullptr;
    TSqlColouring* m_colouring = nullptr;
    QFont m_font;
    bool m_modified = false;
    long m_completionFrom = 0;       // where a chosen entry starts (byte offset)
    long m_completionCaret = 0;      // the caret when the list was shown
    QStringList m_completionEntries; // of the list shown now
    bool m_noLines = true;           // the empty text holds no line (rather than one empty line)
    int m_linesChange = 0;           // inside a change made through Lines
};
