#include "platform/ui/Command.h"

#include "platform/core/Exception.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QWidget>
#include <exception>

TCommand::TCommand(const QString& name, QObject* parent) : QObject(parent), m_action(new QAction(this)) {
    setObjectName(name);
    m_action->setObjectName(name);
    connect(m_action, &QAction::triggered, this, &TCommand::ActionTriggered);
}

TCommand& TCommand::SetCaption(const QString& caption) {
    m_action->setText(caption);
    return *this;
}

TCommand& TCommand::SetHint(const QString& hint) {
    m_hint = hint;
    m_action->setToolTip(hint.isEmpty() ? QString() : hint);
    m_action->setStatusTip(hint);
    return *this;
}

TCommand& TCommand::SetShortcut(const QKeySequence& shortcut) {
    m_action->setShortcut(shortcut);
    return *this;
}

TCommand& TCommand::SetCategory(const QString& category) {
    m_category = category;
    return *this;
}

TCommand& TCommand::SetAutoCheck(bool autoCheck) {
    m_action->setCheckable(autoCheck);
    return *this;
}

TCommand& TCommand::SetChecked(bool checked) {
    m_action->setChecked(checked);
    return *this;
}

TCommand& TCommand::SetEnabled(bool enabled) {
    m_action->setEnabled(enabled);
    return *this;
}

TCommand& TCommand::SetVisible(bool visible) {
    m_action->setVisible(visible);
    return *this;
}

TCommand& TCommand::OnExecute(THandler handler) {
    m_handler = std::move(handler);
    return *this;
}

TCommand& TCommand::OnUpdate(TRule rule) {
    m_rule = std::move(rule);
    return *this;
}

bool TCommand::Update() {
    if (m_rule)
        m_action->setEnabled(m_rule());
    return m_action->isEnabled();
}

bool TCommand::Execute() {
    if (!Update())
        return false;
    if (m_action->isCheckable())
        m_action->setChecked(!m_action->isChecked());
    if (m_handler)
        m_handler();
    emit Executed();
    return true;
}

// The action was triggered from a menu, a button or a shortcut. Qt has already
// flipped a checkable action; when the rule now says disabled the flip is taken
// back and nothing runs. Errors end here, at the boundary of our own code, in
// the default error display rather than unwinding through Qt's signal code.
void TCommand::ActionTriggered(bool checked) {
    try {
        if (!Update()) {
            if (m_action->isCheckable()) {
                const QSignalBlocker blocker(m_action);
                m_action->setChecked(!checked);
            }
            return;
        }
        if (m_handler)
            m_handler();
        emit Executed();
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
}

TCommandList::TCommandList(QObject* parent) : QObject(parent) {
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(0);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        try {
            UpdateAll();
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TCommandList::~TCommandList() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

TCommand& TCommandList::Add(const QString& name) {
    if (name.isEmpty())
        throw Exception("A command needs a name");
    if (Find(name))
        throw Exception("A command named \"" + name.toStdString() + "\" exists already");
    auto* command = new TCommand(name, this);
    m_commands.push_back(command);
    return *command;
}

TCommand* TCommandList::Find(const QString& name) const {
    for (TCommand* command : m_commands)
        if (command->Name() == name)
            return command;
    return nullptr;
}

TCommand& TCommandList::Get(const QString& name) const {
    if (TCommand* command = Find(name))
        return *command;
    throw Exception("There is no command named \"" + name.toStdString() + "\"");
}

QList<QAction*> TCommandList::Actions() const {
    QList<QAction*> actions;
    for (TCommand* command : m_commands)
        actions << command->Action();
    return actions;
}

void TCommandList::UpdateAll() {
    m_idleTimer.stop();
    for (TCommand* command : m_commands)
        command->Update();
    emit Updated();
}

void TCommandList::ScheduleUpdate() {
    if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

bool TCommandList::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (TakeShortcut(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::TouchEnd:
    case QEvent::Shortcut:
        ScheduleUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// The window in which an action's shortcut is live: the window of the widget
// it was added to, where a menu counts as part of the window holding it.
QWidget* ActionWindow(QObject* associated) {
    auto* widget = qobject_cast<QWidget*>(associated);
    while (widget && qobject_cast<QMenu*>(widget) && widget->parentWidget())
        widget = widget->parentWidget();
    return widget ? widget->window() : nullptr;
}

bool LiveIn(const QAction* action, const QWidget* window) {
    if (action->shortcutContext() == Qt::ApplicationShortcut)
        return true;
    if (action->shortcutContext() != Qt::WindowShortcut)
        return false;
    for (QObject* associated : action->associatedObjects())
        if (ActionWindow(associated) == window)
            return true;
    return false;
}

} // namespace

// Before a key reaches the focused control Qt asks it whether it wants the key
// itself (ShortcutOverride). When one of our enabled commands has that key as
// its shortcut in this window, the control is not asked, so the command's
// shortcut fires instead of the control's own binding.
bool TCommandList::TakeShortcut(QObject* watched, QKeyEvent* event) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (TCommand* command : m_commands) {
        const QKeySequence shortcut = command->Shortcut();
        if (shortcut.count() != 1 || shortcut[0] != pressed || !command->Visible())
            continue;
        if (!LiveIn(command->Action(), widget->window()))
            continue;
        bool enabled = false;
        try {
            enabled = command->Update();
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
        if (enabled) {
            event->ignore();
            return true;
        }
    }
    return false;
}
