/*
 * Stands in for the real user-interface service: each call is written down as a TUiCall, appended
 * to m_calls and then matched by Take() against the front of m_answers. Recording comes first, so
 * a call that fails is listed too. Fail() both stores the message and throws; the destructor looks
 * at the stored copy, so a test that expects a failure must empty the list with TakeFailures()
 * before the service goes away. TScriptedUiScope installs an instance and later puts the previous
 * service back.
 */
#include "platform/ui/ScriptedUi.h"

#include "platform/core/Exception.h"

#include <cstdio>
#include <cstdlib>

QString UiCallKindName(TUiCallKind kind) {
    switch (kind) {
    case TUiCallKind::MessageBox:
        return QStringLiteral("MessageBox");
    case TUiCallKind::OpenFileName:
        return QStringLiteral("OpenFileName");
    case TUiCallKind::SaveFileName:
        return QStringLiteral("SaveFileName");
    case TUiCallKind::ChooseFont:
        return QStringLiteral("ChooseFont");
    case TUiCallKind::ExecDialog:
        return QStringLiteral("ExecDialog");
    }
    return QStringLiteral("?");
}

QString TUiCall::Describe() const {
    QString line = UiCallKindName(kind) + QStringLiteral(" caption \"") + caption + QStringLiteral("\"");
    if (!text.isEmpty())
        line += QStringLiteral(" text \"") + text + QStringLiteral("\"");
    if (kind == TUiCallKind::MessageBox)
        line += QStringLiteral(" icon ") + MsgIconName(icon) + QStringLiteral(" buttons ") +
                MsgButtonsName(buttons);
    return line;
}

TScriptedUi::~TScriptedUi() {
    if (m_failures.empty())
        return;
    std::fprintf(stderr,
                 "TScriptedUi: %zu unexpected user-interface call(s) were never checked by the test:\n",
                 m_failures.size());
    for (const QString& failure : m_failures)
        std::fprintf(stderr, "  %s\n", failure.toUtf8().constData());
    // abort() need not flush open streams, so the report is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Nothing is checked when pushing; a button the box lacks shows up only when MessageBox() consumes
// the answer.
void TScriptedUi::PushButton(TMsgButton button) {
    m_answers.emplace_back(button);
}
void TScriptedUi::PushEscape() {
    m_answers.emplace_back(TEscape{});
}
void TScriptedUi::PushFileName(const QString& fileName) {
    m_answers.emplace_back(TFileAnswer{fileName});
}
// An empty optional means cancelled. PushFileName("") is different: the caller then gets an
// optional that holds an empty name.
void TScriptedUi::PushFileCancel() {
    m_answers.emplace_back(TFileAnswer{std::nullopt});
}
void TScriptedUi::PushFont(const QFont& font) {
    m_answers.emplace_back(TFontAnswer{font});
}
void TScriptedUi::PushFontCancel() {
    m_answers.emplace_back(TFontAnswer{std::nullopt});
}
// The handler runs later, inside ExecDialog(), so whatever it captures by reference must still be
// alive then.
void TScriptedUi::PushDialog(TDialogHandler handler) {
    m_answers.emplace_back(std::move(handler));
}
void TScriptedUi::PushDialogAccept() {
    PushDialog([](QDialog&) { return int(QDialog::Accepted); });
}
void TScriptedUi::PushDialogReject() {
    PushDialog([](QDialog&) { return int(QDialog::Rejected); });
}

// Returns copies, which stay valid after ClearCalls() or further calls, unlike the reference from
// the overload without a kind.
std::vector<TUiCall> TScriptedUi::Calls(TUiCallKind kind) const {
    std::vector<TUiCall> result;
    for (const TUiCall& call : m_calls)
        if (call.kind == kind)
            result.push_back(call);
    return result;
}

std::vector<QString> TScriptedUi::TakeFailures() {
    std::vector<QString> failures;
    failures.swap(m_failures);
    return failures;
}

// The stored text lacks the "TScriptedUi: " prefix that the exception message carries.
void TScriptedUi::Fail(const QString& message) {
    m_failures.push_back(message);
    throw Exception(("TScriptedUi: " + message).toStdString());
}

// On a mismatch the answer stays at the front of the queue. With a font and then a file name
// queued, OpenFileName() fails, and a ChooseFont() after it still gets the font.
TScriptedUi::TAnswer TScriptedUi::Take(const TUiCall& call, bool (*fits)(const TAnswer&)) {
    if (m_answers.empty())
        Fail(QStringLiteral("unexpected call with no scripted answer left: ") + call.Describe());
    if (!fits(m_answers.front())) {
        // Indexed by the variant's index(), so the order must follow the alternatives of TAnswer:
        // a TFileAnswer has index 2 and reads "a file name or cancel".
        static const char* const kinds[] = {"a message-box button", "a message-box Esc",
                                            "a file name or cancel", "a font or cancel", "a dialog handler"};
        Fail(QStringLiteral("unexpected call: ") + call.Describe() +
             QStringLiteral("; the next scripted answer is ") +
             QString::fromLatin1(kinds[m_answers.front().index()]));
    }
    TAnswer answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

TMsgButton TScriptedUi::MessageBox(QWidget*, const QString& text, const QString& caption, TMsgIcon icon,
                                   TMsgButtons buttons, TMsgButton defaultButton) {
    TUiCall call;
    call.kind = TUiCallKind::MessageBox;
    call.caption = caption;
    call.text = text;
    call.icon = icon;
    // The same substitution as in TQtUi::MessageBox(), so the record and the check below see OK
    // when no button was asked for.
    call.buttons = buttons ? buttons : TMsgButtons(TMsgButton::OK);
    call.defaultButton = defaultButton;
    m_calls.push_back(call);
    const TAnswer answer = Take(call, [](const TAnswer& a) {
        return std::holds_alternative<TMsgButton>(a) || std::holds_alternative<TEscape>(a);
    });
    // Esc is resolved against the buttons of this box: with Yes and No it becomes No.
    const TMsgButton button =
        std::holds_alternative<TEscape>(answer) ? EscapeButton(call.buttons) : std::get<TMsgButton>(answer);
    // Take() has already removed the answer, so unlike a mismatch of kind this failure uses it up.
    if (button == TMsgButton::None || !call.buttons.testFlag(button)) {
        const QString name =
            std::holds_alternative<TEscape>(answer) ? QStringLiteral("Esc") : MsgButtonName(button);
        Fail(QStringLiteral("scripted answer ") + name + QStringLiteral(" is not a button of the box: ") +
             call.Describe());
    }
    // `call` is only a copy, so the answer goes into the stored record. A call that failed keeps
    // None there.
    m_calls.back().answer = button;
    return button;
}

std::optional<QString> TScriptedUi::FileName(TUiCall call) {
    m_calls.push_back(call);
    const TAnswer answer =
        Take(call, [](const TAnswer& a) { return std::holds_alternative<TFileAnswer>(a); });
    return std::get<TFileAnswer>(answer).fileName;
}

std::optional<QString> TScriptedUi::OpenFileName(QWidget*, const QString& caption, const QString& dir,
                                                 const QString& filter) {
    TUiCall call;
    call.kind = TUiCallKind::OpenFileName;
    call.caption = caption;
    call.dir = dir;
    call.filter = filter;
    return FileName(call);
}

std::optional<QString> TScriptedUi::SaveFileName(QWidget*, const QString& caption, const QString& dir,
                                                 const QString& filter) {
    TUiCall call;
    call.kind = TUiCallKind::SaveFileName;
    call.caption = caption;
    call.dir = dir;
    call.filter = filter;
    return FileName(call);
}

std::optional<QFont> TScriptedUi::ChooseFont(QWidget*, const QFont& initial) {
    TUiCall call;
    call.kind = TUiCallKind::ChooseFont;
    call.font = initial;
    m_calls.push_back(call);
    const TAnswer answer =
        Take(call, [](const TAnswer& a) { return std::holds_alternative<TFontAnswer>(a); });
    return std::get<TFontAnswer>(answer).font;
}

int TScriptedUi::ExecDialog(QDialog& dialog) {
    TUiCall call;
    call.kind = TUiCallKind::ExecDialog;
    call.caption = dialog.windowTitle();
    call.text = QString::fromLatin1(dialog.metaObject()->className());
    m_calls.push_back(call);
    // The answer is off the queue before the handler runs, so calls made from within the dialog
    // take the answers that follow it.
    TAnswer answer = Take(call, [](const TAnswer& a) { return std::holds_alternative<TDialogHandler>(a); });
    // The handler plays the user: it may fill the dialog's widgets and press its
    // buttons. The dialog's result is what the handler returns.
    const int result = std::get<TDialogHandler>(answer)(dialog);
    // Makes dialog.result() agree with the returned value, even when the handler pressed a button
    // that set another result.
    dialog.setResult(result);
    return result;
}

TScriptedUiScope::TScriptedUiScope() {
    auto ui = std::make_unique<TScriptedUi>();
    m_ui = ui.get();
    m_previous = SetUi(std::move(ui));
}

// SetUi() returns the service installed until now, and dropping that result destroys it; for the
// scripted service this is the moment its failure check runs.
TScriptedUiScope::~TScriptedUiScope() {
    SetUi(std::move(m_previous));
}
