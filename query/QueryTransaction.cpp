// The query frame's transactions: with auto-commit off the frame's runs go
// into one transaction on its own connection, opened before the first of
// them with Qt's transaction() on the connection's thread, and ended by
// Commit or Rollback, or by the question asked before the tab closes or
// connects anew. A connection lost meanwhile took the transaction with it;
// the frame says so and never lets a statement run in a fresh session as if
// the transaction still held it.
#include "data/access/DriverError.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/ThemeIcon.h"
#include "platform/ui/Ui.h"
#include "query/QueryFrame.h"
#include "query/RunStatus.h"

#include <QAction>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

QToolButton* MakeTextButton(QWidget* parent, const char* name, const QString& hint, const QString& text,
                            const char* iconName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setText(text);
    button->setIcon(ThemeIcon({iconName}));
    button->setAutoRaise(true);
    button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly
                                                       : Qt::ToolButtonTextBesideIcon);
    return button;
}

QString LostTransactionText(int statements) {
    return QStringLiteral("The connection was lost while a transaction was open. The server has rolled "
                          "it back: its %1 are undone.")
        .arg(statements == 1 ? QStringLiteral("1 statement")
                             : QStringLiteral("%1 statements").arg(statements));
}

} // namespace

void TfQuery::CreateTransactionControls() {
    m_btnAutoCommit = MakeTextButton(m_toolBar1, "btnAutoCommit",
                                     "Auto-commit: each statement is committed on its own; off: the "
                                     "statements run in one transaction until Commit or Rollback",
                                     "Auto-commit", "");
    m_btnAutoCommit->setCheckable(true);
    m_btnAutoCommit->setChecked(true);
    m_btnAutoCommit->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_btnCommit = MakeTextButton(m_toolBar1, "btnCommit", "Commit the transaction (Ctrl+Alt+C)", "Commit",
                                 "dialog-ok-apply");
    m_btnRollback = MakeTextButton(m_toolBar1, "btnRollback", "Roll back the transaction (Ctrl+Alt+R)",
                                   "Rollback", "edit-undo");
    m_lblTransaction = new QLabel(m_toolBar1);
    m_lblTransaction->setObjectName("lblTransaction");
    m_lblTransaction->setContentsMargins(6, 0, 6, 0);
    m_toolBar1->addWidget(m_btnAutoCommit);
    // A tool bar shows and hides its widgets through their actions.
    m_commitAction = m_toolBar1->addWidget(m_btnCommit);
    m_rollbackAction = m_toolBar1->addWidget(m_btnRollback);
    m_transactionAction = m_toolBar1->addWidget(m_lblTransaction);

    // The keys work in the tab in front only: a hidden tab's actions are off.
    auto* commit = new QAction(this);
    commit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    commit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(commit);
    auto* rollback = new QAction(this);
    rollback->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    rollback->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(rollback);
    connect(commit, &QAction::triggered, this, [this] {
        if (m_btnCommit->isEnabled())
            CommitTransaction();
    });
    connect(rollback, &QAction::triggered, this, [this] {
        if (m_btnRollback->isEnabled())
            RollbackTransaction();
    });
    connect(m_btnCommit, &QToolButton::clicked, this, [this] { CommitTransaction(); });
    connect(m_btnRollback, &QToolButton::clicked, this, [this] { RollbackTransaction(); });
    connect(m_btnAutoCommit, &QToolButton::clicked, this, [this](bool on) {
        // The click has already changed the check; the question may undo it.
        m_btnAutoCommit->setChecked(!on);
        SetAutoCommit(on);
    });

    // The connection opened again after a loss: whatever transaction was
    // open went with the old session. Set on the connection's thread.
    m_frameConnection.SetOnReopened([flag = m_reopened] { flag->store(true); });

    m_secondTimer = new QTimer(this);
    m_secondTimer->setInterval(1000);
    connect(m_secondTimer, &QTimer::timeout, this, &TfQuery::TickSecond);
    UpdateTransactionControls();
}

bool TfQuery::AutoCommit() const {
    return m_btnAutoCommit->isChecked();
}

bool TfQuery::SetAutoCommit(bool on, const QString& caption) {
    if (on == AutoCommit())
        return true;
    if (on && !SettleTransaction(caption.isEmpty() && m_tabCaption ? m_tabCaption() : caption))
        return false;
    m_btnAutoCommit->setChecked(on);
    UpdateTransactionControls();
    return true;
}

bool TfQuery::EnterTransaction() {
    if (m_transactionOpen) {
        // A session that went away while idle is opened again by the next
        // statement; the transaction must not silently become auto-commit.
        bool reopenedNow = false;
        try {
            m_reopened->store(false);
            m_frameConnection.EnsureConnected();
            reopenedNow = m_reopened->load();
        } catch (...) {
            // The connection is lost and could not be opened again.
            EndTransactionState(true);
            ShowDefaultError(std::current_exception());
            return false;
        }
        if (reopenedNow || !m_frameConnection.Connected()) {
            EndTransactionState(true);
            return false; // the user decides what to run now
        }
        return true;
    }
    if (AutoCommit() || !m_frameConnection.Connected())
        return true; // a failed connection says so when the run opens it
    try {
        m_frameConnection.Run([this] {
            m_frameConnection.EnsureConnected();
            // Results still streamed on the session are read whole first: a
            // driver may end them when the transaction starts.
            m_frameConnection.BeforeStatement(nullptr);
            m_frameConnection.BeforeTransaction();
            QSqlDatabase& db = m_frameConnection.Database();
            if (!db.transaction())
                ThrowDriverError(m_frameConnection.OpenDriver(), db.lastError());
        });
    } catch (...) {
        ShowError(this, QStringLiteral("Transaction error:"), ::ErrorMessage(std::current_exception()));
        return false;
    }
    m_transactionOpen = true;
    m_transactionStatements = 0;
    m_transactionAge.start();
    UpdateTransactionControls();
    return true;
}

void TfQuery::CountTransactionStatements(int statements) {
    if (!m_transactionOpen)
        return;
    if (m_frameConnection.Lost() || !m_frameConnection.Connected() || m_reopened->load()) {
        m_transactionStatements += statements;
        EndTransactionState(true);
        return;
    }
    m_transactionStatements += statements;
    UpdateTransactionControls();
}

void TfQuery::EndTransactionState(bool lost) {
    if (!m_transactionOpen)
        return;
    const int statements = m_transactionStatements;
    m_transactionOpen = false;
    m_transactionStatements = 0;
    m_transactionAge.invalidate();
    UpdateTransactionControls();
    if (lost && !m_closing)
        ShowError(this, QStringLiteral("Transaction rolled back:"), LostTransactionText(statements));
}

bool TfQuery::EndTransaction(bool commit) {
    if (!m_transactionOpen || m_executing)
        return !m_transactionOpen;
    const TDriverKind driver = m_frameConnection.OpenDriver();
    try {
        TBusyCursor busy;
        m_frameConnection.Run([this, commit, driver] {
            if (m_frameConnection.Lost() || !m_frameConnection.Connected())
                throw EConnectionLost("the session ended");
            m_frameConnection.BeforeStatement(nullptr);
            m_frameConnection.BeforeTransaction();
            QSqlDatabase& db = m_frameConnection.Database();
            if (!(commit ? db.commit() : db.rollback()))
                ThrowDriverError(driver, db.lastError());
        });
    } catch (const EConnectionLost&) {
        EndTransactionState(true);
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (m_frameConnection.Lost()) {
            EndTransactionState(true);
            return true;
        }
        ShowError(this, commit ? QStringLiteral("Commit error:") : QStringLiteral("Rollback error:"),
                  ::ErrorMessage(error));
        // PostgreSQL and MySQL end the transaction when COMMIT fails (a
        // failed transaction is rolled back); SQLite (a lock held by
        // another connection) and ODBC keep it open to be tried again.
        if (driver == TDriverKind::SQLite || driver == TDriverKind::ODBC)
            return false;
        EndTransactionState(false);
        return true;
    }
    EndTransactionState(false);
    SetStatusText(commit ? QStringLiteral("Transaction committed.")
                         : QStringLiteral("Transaction rolled back."));
    return true;
}

bool TfQuery::CommitTransaction() {
    return EndTransaction(true);
}

bool TfQuery::RollbackTransaction() {
    return EndTransaction(false);
}

bool TfQuery::SettleTransaction(const QString& caption) {
    if (!m_transactionOpen)
        return true;
    if (m_executing)
        StopStatement();
    const TMsgButton answer =
        AskConfirm(this,
                   QStringLiteral("Commit the open transaction of %1?\n\nYes commits it, No rolls it back.")
                       .arg(caption),
                   TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel, TMsgButton::Cancel);
    if (answer == TMsgButton::Yes)
        return CommitTransaction() && !m_transactionOpen;
    if (answer == TMsgButton::No)
        return RollbackTransaction() && !m_transactionOpen;
    return false;
}

void TfQuery::UpdateTransactionControls() {
    if (!m_btnCommit)
        return;
    const bool open = m_transactionOpen;
    m_btnCommit->setEnabled(open && !m_executing);
    m_btnRollback->setEnabled(open && !m_executing);
    m_commitAction->setVisible(!AutoCommit() || open);
    m_rollbackAction->setVisible(!AutoCommit() || open);
    m_transactionAction->setVisible(open);
    if (open)
        m_lblTransaction->setText(TransactionStatusText(
            m_transactionStatements, m_transactionAge.isValid() ? m_transactionAge.elapsed() : 0));
    if (open || m_executing) {
        if (!m_secondTimer->isActive())
            m_secondTimer->start();
    } else {
        m_secondTimer->stop();
    }
}

void TfQuery::TickSecond() {
    if (m_executing && m_statusText.startsWith(QLatin1String(RunningTextStart)) && m_runClock.isValid())
        SetStatusText(RunningText(m_runClock.elapsed()));
    UpdateTransactionControls();
}
