#pragma once
// The command layer: a named command (TCommand) with caption, hint, shortcut,
// category, auto-check flag, an execute handler and an optional enabling rule,
// shown to the user through its QAction (menus, tool buttons and shortcuts only
// point at that action). Every way of running a command, a programmatic
// Execute() or the action being triggered, evaluates the enabling rule first
// and does nothing while it says disabled; an auto-check command flips its
// checked state before its handler runs.
//
// TCommandList owns a set of commands (as QObject children) and keeps their
// enabled states current: it evaluates every rule once the event loop goes
// idle after user input (key, mouse, wheel, focus and window activation events
// seen by an application event filter; many events give one coalesced
// zero-timer update) and on demand with UpdateAll(). The same filter lets an
// enabled command whose shortcut is pressed take the key before the focused
// control's own key handling (an editor that binds Ctrl+N itself does not get
// it while a command holds Ctrl+N).
//
// Threads: user-interface thread only, with a QApplication (QAction needs one).

#include <QAction>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QKeyEvent;

class TCommand : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void()>;
    using TRule = std::function<bool()>;

    explicit TCommand(const QString& name, QObject* parent = nullptr);

    QString Name() const { return objectName(); }
    // The action to put on menus and tool bars; owned by the command. Add it to
    // the window (QWidget::addAction) so its shortcut works there.
    QAction* Action() const { return m_action; }

    TCommand& SetCaption(const QString& caption);
    QString Caption() const { return m_action->text(); }
    TCommand& SetHint(const QString& hint); // tool tip and status tip
    QString Hint() const { return m_hint; }
    TCommand& SetShortcut(const QKeySequence& shortcut);
    QKeySequence Shortcut() const { return m_action->shortcut(); }
    TCommand& SetCategory(const QString& category);
    QString Category() const { return m_category; }
    // An auto-check command flips its checked state each time it runs.
    TCommand& SetAutoCheck(bool autoCheck);
    bool AutoCheck() const { return m_action->isCheckable(); }
    TCommand& SetChecked(bool checked); // sets the state without running the handler
    bool Checked() const { return m_action->isChecked(); }
    TCommand& SetEnabled(bool enabled); // for commands without a rule, and initial states
    bool Enabled() const { return m_action->isEnabled(); }
    TCommand& SetVisible(bool visible);
    bool Visible() const { return m_action->isVisible(); }
    TCommand& OnExecute(THandler handler);
    TCommand& OnUpdate(TRule rule);
    bool HasRule() const { return bool(m_rule); }

    // Evaluates the enabling rule (when there is one) into the enabled state and
    // returns that state.
    bool Update();
    // Evaluates the rule; when the command is enabled, flips an auto-check
    // command's checked state, then runs the handler. Returns whether it ran.
    // Exceptions of the handler or of the rule pass to the caller.
    bool Execute();

signals:
    void Executed();

private:
    void ActionTriggered(bool checked);

    QAction* m_action; // child of this
    QString m_hint;
    QString m_category;
    THandler m_handler;
    TRule m_rule;
};

class TCommandList : public QObject {
    Q_OBJECT
public:
    explicit TCommandList(QObject* parent = nullptr);
    ~TCommandList() override;

    // Creates a command owned by the list. Raises when the name is taken.
    TCommand& Add(const QString& name);
    // The command of that name (names compare exactly), or null.
    TCommand* Find(const QString& name) const;
    // The command of that name; raises when there is none.
    TCommand& Get(const QString& name) const;
    const std::vector<TCommand*>& Commands() const { return m_commands; }
    // Every command's action, in the order added, for QWidget::addActions.
    QList<QAction*> Actions() const;

    // Evaluates every enabling rule now.
    void UpdateAll();
    // Asks for one UpdateAll() when the event loop is next idle; many requests
    // before then give one update.
    void ScheduleUpdate();

signals:
    void Updated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TakeShortcut(QObject* watched, QKeyEvent* event);

    std::vector<TCommand*> m_commands; // children of this
    QTimer m_idleTimer;
};
