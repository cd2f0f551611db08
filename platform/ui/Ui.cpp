/*
 * Puts message boxes, file and font choosers and modal dialogs behind one replaceable service.
 * Callers go through Ui(), which hands out whatever sits in a single process-wide slot and fills
 * an empty slot with the Qt implementation. SetUi() and TUiScope swap that slot, which is how a
 * scripted service can take the place of real windows. The helpers at the end build their texts
 * and then call the current service, so they follow a swap too and share the thread check in Ui().
 */
#include "platform/ui/Ui.h"

#include "platform/core/Exception.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <map>

namespace {

// A function-local static is built on first use, so the slot is ready even for a caller that runs
// during static initialisation. Null is a valid content: it means that the next Ui() creates the
// default service.
std::unique_ptr<TUi>& CurrentUi() {
    static std::unique_ptr<TUi> current;
    return current;
}

QMessageBox::Icon QtIcon(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Information:
        return QMessageBox::Information;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    case TMsgIcon::Question:
        return QMessageBox::Question;
    case TMsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The buttons are added with our own texts, so Qt knows them only by role; the role decides where
// the platform's button order places each one.
QMessageBox::ButtonRole QtRole(TMsgButton button) {
    switch (button) {
    case TMsgButton::OK:
    case TMsgButton::Retry:
    case TMsgButton::Ignore:
        return QMessageBox::AcceptRole;
    case TMsgButton::Cancel:
    case TMsgButton::Abort:
        return QMessageBox::RejectRole;
    case TMsgButton::Yes:
    case TMsgButton::YesToAll:
        return QMessageBox::YesRole;
    case TMsgButton::No:
    case TMsgButton::NoToAll:
        return QMessageBox::NoRole;
    case TMsgButton::None:
        break;
    }
    return QMessageBox::InvalidRole;
}

} // namespace

// Cancel wins over No, and No over OK: Yes and No give No, while OK and Cancel give Cancel. A set
// with none of the three gives its first member in AllMsgButtons order, and an empty set gives
// None.
TMsgButton EscapeButton(TMsgButtons buttons) {
    for (TMsgButton preferred : {TMsgButton::Cancel, TMsgButton::No, TMsgButton::OK})
        if (buttons.testFlag(preferred))
            return preferred;
    for (TMsgButton button : AllMsgButtons)
        if (buttons.testFlag(button))
            return button;
    return TMsgButton::None;
}

// The ampersand marks the keyboard mnemonic. "N&o to All" uses the o because "&No" already takes
// the N.
QString MsgButtonText(TMsgButton button) {
    switch (button) {
    case TMsgButton::OK:
        return QStringLiteral("OK");
    case TMsgButton::Cancel:
        return QStringLiteral("Cancel");
    case TMsgButton::Yes:
        return QStringLiteral("&Yes");
    case TMsgButton::No:
        return QStringLiteral("&No");
    case TMsgButton::YesToAll:
        return QStringLiteral("&All");
    case TMsgButton::NoToAll:
        return QStringLiteral("N&o to All");
    case TMsgButton::Abort:
        return QStringLiteral("&Abort");
    case TMsgButton::Retry:
        return QStringLiteral("&Retry");
    case TMsgButton::Ignore:
        return QStringLiteral("&Ignore");
    case TMsgButton::None:
        break;
    }
    return QString();
}

QString MsgButtonName(TMsgButton button) {
    switch (button) {
    case TMsgButton::OK:
        return QStringLiteral("OK");
    case TMsgButton::Cancel:
        return QStringLiteral("Cancel");
    case TMsgButton::Yes:
        return QStringLiteral("Yes");
    case TMsgButton::No:
        return QStringLiteral("No");
    case TMsgButton::YesToAll:
        return QStringLiteral("YesToAll");
    case TMsgButton::NoToAll:
        return QStringLiteral("NoToAll");
    case TMsgButton::Abort:
        return QStringLiteral("Abort");
    case TMsgButton::Retry:
        return QStringLiteral("Retry");
    case TMsgButton::Ignore:
        return QStringLiteral("Ignore");
    case TMsgButton::None:
        break;
    }
    return QStringLiteral("None");
}

// The names follow the order of AllMsgButtons, however the caller combined the flags, so equal
// sets give equal texts.
QString MsgButtonsName(TMsgButtons buttons) {
    QStringList names;
    for (TMsgButton button : AllMsgButtons)
        if (buttons.testFlag(button))
            names << MsgButtonName(button);
    return names.isEmpty() ? QStringLiteral("None") : names.join(QLatin1Char('|'));
}

QString MsgIconName(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Information:
        return QStringLiteral("Information");
    case TMsgIcon::Warning:
        return QStringLiteral("Warning");
    case TMsgIcon::Error:
        return QStringLiteral("Error");
    case TMsgIcon::Question:
        return QStringLiteral("Question");
    case TMsgIcon::None:
        break;
    }
    return QStringLiteral("None");
}

TMsgButton TQtUi::MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                             TMsgButtons buttons, TMsgButton defaultButton) {
    // With no button the box would have nothing to map its answer to, so an empty set becomes a
    // plain OK box.
    if (!buttons)
        buttons = TMsgButton::OK;
    QMessageBox box(QtIcon(icon), caption, text, QMessageBox::NoButton, parent);
    std::map<QAbstractButton*, TMsgButton> answers;
    QPushButton* escape = nullptr;
    const TMsgButton escapeButton = EscapeButton(buttons);
    for (TMsgButton button : AllMsgButtons) {
        if (!buttons.testFlag(button))
            continue;
        QPushButton* pushButton = box.addButton(MsgButtonText(button), QtRole(button));
        answers[pushButton] = button;
        // A default that is not among the offered buttons never matches here, and the choice is
        // then left to Qt.
        if (button == defaultButton)
            box.setDefaultButton(pushButton);
        if (button == escapeButton)
            escape = pushButton;
    }
    // Qt finds an escape button by itself only when the roles leave one candidate. Yes, No and
    // NoToAll hold two buttons of NoRole, so without this call Esc would have no button to press.
    box.setEscapeButton(escape);
    if (CarriesLinePointer(text)) {
        // The "^" stands under its character only when every character is
        // as wide as the next; QMessageBox names its text label so.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    box.exec();
    const auto found = answers.find(box.clickedButton());
    // A box closed without a click has no clicked button; it counts as answered with the escape
    // button.
    return found == answers.end() ? escapeButton : found->second;
}

std::optional<QString> TQtUi::OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter) {
    // Any name is taken, also one of no file: the callers check that it
    // exists and say so in their own words ("File ... not exists!").
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList names = dialog.selectedFiles();
    if (names.isEmpty() || names.front().isEmpty())
        return std::nullopt;
    return names.front();
}

std::optional<QString> TQtUi::SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter) {
    // Qt's own overwrite question is switched off, so the name of an existing file comes back like
    // any other and asking is left to the caller.
    const QString name = QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QFont> TQtUi::ChooseFont(QWidget* parent, const QFont& initial) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    // On cancel getFont() still returns a font, the initial one, so only the flag tells a cancel
    // from choosing the same font again.
    if (!ok)
        return std::nullopt;
    return font;
}

int TQtUi::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

// The thread check is skipped while no application object exists. The reference is good only until
// the slot is next replaced, so fetch it for each use instead of keeping it.
TUi& Ui() {
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() != app->thread())
        throw Exception("The user-interface service was called from a worker thread; "
                        "a worker must ask the user-interface thread with RunOnUiThread");
    std::unique_ptr<TUi>& current = CurrentUi();
    if (!current)
        current = std::make_unique<TQtUi>();
    return *current;
}

// The caller receives ownership of the previous service, and dropping the result destroys it. The
// result is null when nothing was installed or created before; putting that null back later is
// fine, since Ui() then makes a fresh default.
std::unique_ptr<TUi> SetUi(std::unique_ptr<TUi> ui) {
    std::unique_ptr<TUi> previous = std::move(CurrentUi());
    CurrentUi() = std::move(ui);
    return previous;
}

TUiScope::TUiScope(std::unique_ptr<TUi> ui) : m_previous(SetUi(std::move(ui))) {}

// The service that SetUi() returns here is the one installed for the scope, and it dies with the
// discarded result. Nested scopes must end in reverse order, or an outer service is restored too
// early.
TUiScope::~TUiScope() {
    SetUi(std::move(m_previous));
}

bool CarriesLinePointer(const QString& text) {
    // Line breaks may be LF, CR LF or the LF CR of ErrorText.
    static const QRegularExpression pointer(
        QStringLiteral(R"((?:^|[\r\n])LINE \d+: [^\r\n]*(?:\r\n|\n\r|\n)[ \t]*\^[ \t]*(?:[\r\n]|$))"));
    return pointer.match(text).hasMatch();
}

QString ErrorText(const QString& literal, const QString& message) {
    return literal + QStringLiteral("\n\r") + message;
}

void ShowError(QWidget* parent, const QString& literal, const QString& message, const QString& caption) {
    Ui().MessageBox(parent, ErrorText(literal, message), caption, TMsgIcon::Error, TMsgButton::OK);
}

void ShowError(QWidget* parent, const QString& literal, const std::exception& error, const QString& caption) {
    ShowError(parent, literal, QString::fromUtf8(error.what()), caption);
}

// Esc returns the EscapeButton() of the set, so with Yes and No it reads as No.
TMsgButton AskConfirm(QWidget* parent, const QString& text, TMsgButtons buttons, TMsgButton defaultButton) {
    return Ui().MessageBox(parent, text, QStringLiteral("Confirm"), TMsgIcon::Question, buttons,
                           defaultButton);
}

void ShowInformation(QWidget* parent, const QString& text) {
    Ui().MessageBox(parent, text, QStringLiteral("Information"), TMsgIcon::Information, TMsgButton::OK);
}
