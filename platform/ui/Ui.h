#pragma once
// The one service through which the program runs every modal interaction:
// message boxes, the open and save file dialogs, the font dialog and our own
// modal dialogs. Logic code calls Ui() instead of opening a box itself, so a
// test can install a scripted service (ScriptedUi.h) that answers and records
// each call and every flow runs headless.
//
// Ownership: the process-wide current service is owned here (a
// std::unique_ptr); SetUi() hands back the previous one. The Qt implementation
// TQtUi is created on first use when nothing was installed.
// Threads: user-interface thread only. Ui() raises when called from another
// thread; a worker asks the user-interface thread with RunOnUiThread()
// (Application.h) and waits for the answer there.

#include <QFlags>
#include <QFont>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

enum class TMsgIcon { None, Information, Warning, Error, Question };

// Buttons of a message box, as bit flags; the answer is one of them.
enum class TMsgButton : unsigned {
    None = 0,
    OK = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    YesToAll = 1u << 4, // shown as "&All"
    NoToAll = 1u << 5,
    Abort = 1u << 6,
    Retry = 1u << 7,
    Ignore = 1u << 8,
};
Q_DECLARE_FLAGS(TMsgButtons, TMsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgButtons)

// The answer a box gives when the user presses Esc or closes it: Cancel when it
// is offered, else No, else OK, else the first offered button in flag order
// (Abort of Abort/Retry/Ignore). None for a box without buttons.
TMsgButton EscapeButton(TMsgButtons buttons);

// Every button in flag order, for loops over the flags.
inline constexpr TMsgButton AllMsgButtons[] = {TMsgButton::OK,    TMsgButton::Cancel,   TMsgButton::Yes,
                                               TMsgButton::No,    TMsgButton::YesToAll, TMsgButton::NoToAll,
                                               TMsgButton::Abort, TMsgButton::Retry,    TMsgButton::Ignore};

// The caption of a button as the Qt boxes show it ("OK", "&Yes", "&All", ...).
QString MsgButtonText(TMsgButton button);
// The button's name for messages and test output ("Yes", "YesToAll", ...).
QString MsgButtonName(TMsgButton button);
QString MsgButtonsName(TMsgButtons buttons);
QString MsgIconName(TMsgIcon icon);

class TUi {
public:
    virtual ~TUi() = default;

    // Shows a modal box and returns the button pressed; Esc or closing the box
    // gives EscapeButton(buttons). An empty `buttons` shows OK alone.
    virtual TMsgButton MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                                  TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) = 0;
    // The chosen file's full name, or nothing when cancelled. The dialog takes
    // a name of no file as well: callers check that it exists with their own text.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                                const QString& filter) = 0;
    // The chosen file's full name, or nothing when cancelled. The dialog does not
    // ask about overwriting: callers ask that themselves with their own text.
    virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                                const QString& filter) = 0;
    virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) = 0;
    // Runs one of our modal dialogs and returns its result (QDialog::Accepted or
    // QDialog::Rejected, or a done() code).
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// The Qt implementation: QMessageBox, QFileDialog, QFontDialog, QDialog::exec().
class TQtUi : public TUi {
public:
    TMsgButton MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgButton defaultButton = TMsgButton::None) override;
    std::optional<QString> OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter) override;
    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override;
    int ExecDialog(QDialog& dialog) override;
};

// The current service (a TQtUi unless one was installed).
TUi& Ui();
// Installs `ui` as the current service and returns the previous one (nothing
// when the default was never created). Installing nothing restores the default.
std::unique_ptr<TUi> SetUi(std::unique_ptr<TUi> ui);

// Installs a service for the lifetime of the scope and puts the previous one back.
class TUiScope {
public:
    explicit TUiScope(std::unique_ptr<TUi> ui);
    ~TUiScope();
    TUiScope(const TUiScope&) = delete;
    TUiScope& operator=(const TUiScope&) = delete;

private:
    std::unique_ptr<TUi> m_previous;
};

// Whether `text` carries a database's pointer into a statement: a line
// "LINE n: ..." (PostgreSQL's quote of the statement's line) with a line
// below it of blanks and one "^" under the offending character. Such a text
// reads right only in a fixed-width font, which TQtUi's boxes then use.
bool CarriesLinePointer(const QString& text);

// "literal" + line feed + carriage return + "message", caption "Error" (or the
// given one), error icon, OK.
QString ErrorText(const QString& literal, const QString& message);
void ShowError(QWidget* parent, const QString& literal, const QString& message,
               const QString& caption = QStringLiteral("Error"));
void ShowError(QWidget* parent, const QString& literal, const std::exception& error,
               const QString& caption = QStringLiteral("Error"));
// A question: caption "Confirm", question icon.
TMsgButton AskConfirm(QWidget* parent, const QString& text,
                      TMsgButtons buttons = TMsgButton::Yes | TMsgButton::No,
                      TMsgButton defaultButton = TMsgButton::None);
// Caption "Information", information icon, OK.
void ShowInformation(QWidget* parent, const QString& text);
