#pragma once
// The QScintilla widget inside TSqlEditor: the keyboard map of the query editor
// (cursor keys, line and word deletion, block indent, bookmarks, selection
// modes, smart tabs, trailing blanks trimmed when a line is broken; while the
// completion list is shown, Enter and Tab choose from it and Esc closes it;
// Ctrl+Space asks for it), typing a single character as the keyboard would,
// the shared context menu, and giving enabled main-window shortcuts precedence
// over its own keys. TSqlEditor owns it as its only child; everything else goes
// through TSqlEditor. User-interface thread only.

#include <QMenu>
#include <QPointer>
#include <Qsci/qsciscintilla.h>
#include <array>

class TSqlEditorView : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSqlEditorView(QWidget* parent = nullptr);

    // Scintilla call with the plain integer overload.
    long Sci(unsigned int message, unsigned long wParam = 0, long lParam = 0) const {
        return SendScintilla(message, wParam, lParam);
    }
    long SciText(unsigned int message, unsigned long wParam, const char* text) const {
        return SendScintilla(message, static_cast<uintptr_t>(wParam), text);
    }

    // Types one character at the caret: printable characters go through the
    // keyboard path (selection replaced, overwrite mode, virtual space filled,
    // typing grouped for undo); a line break ("\r", "\n" or "\r\n" typed as two)
    // breaks the line without indenting; other control characters are inserted
    // as they are.
    void TypeCharacter(QChar c);

    // Inserts text at the caret, replacing a selection and filling the space
    // between a line's end and a caret beyond it, as one undo step.
    void InsertAtCaret(const QString& text);

    // Selects the whole text with the caret at its end.
    void SelectAllText();

    // The menu shown on a right click instead of QScintilla's own; not owned.
    void SetContextMenu(QMenu* menu) { m_contextMenu = menu; }

    // Width of the line-number margin follows the number of lines.
    void SetLineNumbersVisible(bool visible);
    void UpdateLineNumberWidth();

signals:
    // A key the user pressed changed the text (a character typed or deleted)
    // or asked for completion (Ctrl+Space); not sent for TypeCharacter.
    void CompletionKey(bool asked);
    // The user closed the completion list with Esc.
    void CompletionDismissed();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void SetUpKeys();
    bool HandleOwnKey(QKeyEvent* e);
    // A key while the completion list is shown: the list's own keys go to it.
    bool HandleListKey(QKeyEvent* e);
    void BreakLine();
    void InsertLineAfterCaret();
    void IndentBlock(bool indent);
    bool SmartTab();
    void GotoMatchingBracket();
    void SetBookmark(int slot);
    void GotoBookmark(int slot);
    int CaretColumn() const; // from 0, virtual space included

    struct Bookmark {
        int Handle = -1;
        int Column = 0;
    };
    std::array<Bookmark, 10> m_bookmarks;
    QPointer<QMenu> m_contextMenu;
    bool m_lineNumbers = true;
    bool m_lastTypedCR = false;
    bool m_typingCharacter = false; // inside TypeCharacter: no completion
    long m_afterCR = -1;
    QChar m_pendingHighSurrogate;
};
