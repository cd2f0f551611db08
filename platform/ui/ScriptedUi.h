#pragma once
// A user-interface service for tests: it records every call (kind, caption,
// text, icon, buttons, ...) in a list the test reads and answers from a queue
// of answers the test pushed beforehand, in order. A call whose kind does not
// match the next answer, a call with an empty queue, or a message-box answer
// naming a button the box does not offer raises an Exception whose message
// names the call, and is kept in Failures(). A failure that the test never
// took with TakeFailures() aborts the process when the service is destroyed,
// so an error swallowed on its way (for example inside the application's
// default error display) still fails the test loudly.
//
// Ownership: the service owns its queue and its record; install it with
// TScriptedUiScope (or SetUi()). Threads: user-interface thread only, like Ui().

#include "platform/ui/Ui.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <variant>
#include <vector>

enum class TUiCallKind { MessageBox, OpenFileName, SaveFileName, ChooseFont, ExecDialog };

QString UiCallKindName(TUiCallKind kind);

struct TUiCall {
    TUiCallKind kind = TUiCallKind::MessageBox;
    QString caption; // box caption, dialog caption, or the dialog's window title
    QString text;    // box text; for ExecDialog the dialog's class name
    TMsgIcon icon = TMsgIcon::None;
    TMsgButtons buttons;
    TMsgButton defaultButton = TMsgButton::None;
    QString dir;    // file dialogs
    QString filter; // file dialogs
    QFont font;     // ChooseFont: the initial font
    TMsgButton answer = TMsgButton::None;

    // One line for test output: kind, caption and text.
    QString Describe() const;
};

class TScriptedUi : public TUi {
public:
    using TDialogHandler = std::function<int(QDialog&)>;

    ~TScriptedUi() override;

    // Answers, consumed in the order pushed.
    void PushButton(TMsgButton button);
    void PushEscape(); // the box is closed with Esc: EscapeButton() of its buttons
    void PushFileName(const QString& fileName);
    void PushFileCancel();
    void PushFont(const QFont& font);
    void PushFontCancel();
    void PushDialog(TDialogHandler handler);
    // Shortcuts for dialogs that are only accepted or rejected.
    void PushDialogAccept();
    void PushDialogReject();

    const std::vector<TUiCall>& Calls() const { return m_calls; }
    // Calls of one kind only (for example every message box).
    std::vector<TUiCall> Calls(TUiCallKind kind) const;
    void ClearCalls() { m_calls.clear(); }
    std::size_t PendingAnswers() const { return m_answers.size(); }
    std::vector<QString> TakeFailures();

    TMsgButton MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) override;
    std::optional<QString> OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter) override;
    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override;
    int ExecDialog(QDialog& dialog) override;

private:
    struct TEscape {};
    struct TFileAnswer {
        std::optional<QString> fileName;
    };
    struct TFontAnswer {
        std::optional<QFont> font;
    };
    using TAnswer = std::variant<TMsgButton, TEscape, TFileAnswer, TFontAnswer, TDialogHandler>;

    TAnswer Take(const TUiCall& call, bool (*fits)(const TAnswer&));
    [[noreturn]] void Fail(const QString& message);
    std::optional<QString> FileName(TUiCall call);

    std::vector<TUiCall> m_calls;
    std::deque<TAnswer> m_answers;
    std::vector<QString> m_failures;
};

// Creates a scripted service and installs it for the scope; the previous
// service comes back at the end.
class TScriptedUiScope {
public:
    TScriptedUiScope();
    ~TScriptedUiScope();
    TScriptedUiScope(const TScriptedUiScope&) = delete;
    TScriptedUiScope& operator=(const TScriptedUiScope&) = delete;

    TScriptedUi& Get() { return *m_ui; }
    TScriptedUi* operator->() { return m_ui; }
    TScriptedUi& operator*() { return *m_ui; }

private:
    TScriptedUi* m_ui; // owned by the installed service slot
    std::unique_ptr<TUi> m_previous;
};
