// The query frame's execution: ExecuteQuery hands the editor's statement to a
// TSqlThread job on the frame's connection thread (ExecuteStatement the
// selection or the statement under the caret, ExecuteScript every statement
// of the text to one TScriptThread job); QueryFinished takes the
// result back on the user-interface thread and tells in the status text how
// long the run took and what it gave; CancelQuery stops the running statement
// at the user's request. Texts are read by the lexical rules of the
// connection's database (TSqlLexis); a script that holds a command of the
// database's own client that no server runs is refused before any of it runs.
#include "data/access/DriverTraits.h"
#include "platform/core/ThreadHandOff.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Ui.h"
#include "query/AddParamDialog.h"
#include "query/NameCompleter.h"
#include "query/ParamGrid.h"
#include "query/ParamPage.h"
#include "query/QueryFrame.h"
#include "query/RunStatus.h"
#include "query/ScriptSplit.h"
#include "query/ScriptThread.h"
#include "query/SqlLexing.h"
#include "query/SqlThread.h"
#include "query/StripComments.h"
#include "query/editor/SqlEditor.h"
#include "query/editor/SqlEditorLines.h"

#include <QTimer>
#include <QToolButton>

namespace {

std::vector<std::string> StrippedLines(QStringList lines, const TSqlLexis& lexis) {
    StripComments(lines, lexis);
    std::vector<std::string> text;
    text.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines)
        text.push_back(line.toStdString());
    return text;
}

QString StatementsText(int count) {
    return count == 1 ? QStringLiteral("1 statement") : QStringLiteral("%1 statements").arg(count);
}

// ", 15607 rows affected" after a script's count of statements; nothing when
// none of its statements counts rows.
QString AffectedText(std::int64_t rows) {
    if (rows < 0)
        return QString();
    return rows == 1 ? QStringLiteral(", 1 row affected") : QStringLiteral(", %1 rows affected").arg(rows);
}

// The first client command among `statements` that no server runs, as the
// box shows it ("line 3: \c chinook is a command of psql..."); empty when none.
QString RefusalText(const std::vector<TScriptStatement>& statements, int firstLine) {
    for (const TScriptStatement& statement : statements)
        if (!statement.Refusal.isEmpty())
            return QStringLiteral("line %1: %2. No statement of the script ran.")
                .arg(firstLine + statement.Line)
                .arg(statement.Refusal);
    return QString();
}

} // namespace

bool TfQuery::PrepareRun() {
    if (m_executing || m_exportWorker || m_closing)
        return false;
    // A failed connection has shown its own box; the open on the worker then
    // fails as well and says why.
    if (!m_frameConnection.Connected())
        ConnectQuerySession();
    // With auto-commit off the run goes into the tab's transaction.
    if (!EnterTransaction())
        return false;
    if (m_history.Changed())
        m_history.PushHistory();
    m_frameResult.Close();
    m_frameQuery.Close();
    return true;
}

bool TfQuery::AskMissingParameters(const std::vector<QStringList>& statements) {
    const TSqlLexis lexis = ScriptLexis();
    QStringList asked; // names, letter case ignored
    for (const QStringList& lines : statements) {
        TQuery parsed;
        parsed.SQL().Assign(StrippedLines(lines, lexis));
        for (const TParam& param : parsed.Parameters()) {
            const QString name = QString::fromStdString(param.Name());
            const int row = m_paramGrid->FindParameter(name);
            if ((row >= 0 && !m_paramGrid->Parameter(row).Value.isEmpty()) ||
                asked.contains(name, Qt::CaseInsensitive))
                continue;
            asked.append(name);
            // The grid's row as it stands (its last type and value), else a
            // text parameter of that name.
            const TParameterRow initial =
                row >= 0 ? m_paramGrid->Parameter(row)
                         : TParameterRow{name, QString::fromStdString(FieldTypeName(TFieldType::ftString)),
                                         QString()};
            std::optional<TParameterRow> answer = ExecuteAddParam(window(), initial);
            if (!answer)
                return false;    // the run does not start
            answer->Name = name; // the statement's name is the one to give
            if (row >= 0)
                m_paramGrid->SetParameter(row, *answer);
            else
                m_paramGrid->AddParameterRow(*answer);
            if (m_tsQParam->MarkEditorModified)
                m_tsQParam->MarkEditorModified();
        }
    }
    return true;
}

void TfQuery::ExecuteQuery() {
    if (m_executing || m_exportWorker || m_closing)
        return;
    const QStringList lines = m_editor->Lines().ToStringList();
    // Parameters without a value are asked for first.
    if (!AskMissingParameters({lines}))
        return;
    if (PrepareRun())
        RunStatementLines(lines);
}

void TfQuery::ExecuteStatement() {
    if (m_executing || m_exportWorker || m_closing)
        return;
    QStringList lines;
    const QString selected = m_editor->SelectedText();
    if (!selected.isEmpty()) {
        lines = TSqlEditorLines::SplitLines(selected);
    } else {
        const QStringList text = m_editor->Lines().ToStringList();
        const std::vector<TScriptStatement> statements = SplitScript(text, ScriptLexis());
        const int at = StatementAtCaret(statements, text, m_editor->CaretY() - 1, m_editor->CaretX() - 1);
        if (at < 0)
            return;
        const TScriptStatement& statement = statements[static_cast<std::size_t>(at)];
        if (!statement.Refusal.isEmpty()) {
            ShowError(this, QStringLiteral("Execute error:"),
                      QStringLiteral("line %1: %2.").arg(statement.Line).arg(statement.Refusal));
            return;
        }
        if (statement.CopyIn) {
            // With its data, as a script of one statement.
            RunScriptStatements({statement}, 0);
            return;
        }
        lines = statement.Text.split(u'\n');
    }
    if (!AskMissingParameters({lines}))
        return;
    if (PrepareRun())
        RunStatementLines(std::move(lines));
}

TSqlLexis TfQuery::ScriptLexis() const {
    return Traits(m_frameConnection.Driver()).Lexis;
}

void TfQuery::RunStatementLines(QStringList lines) {
    m_frameQuery.SQL().Assign(StrippedLines(std::move(lines), ScriptLexis())); // parses the parameters
    ApplyParametersToQuery(m_frameQuery);
    m_runPrefix.clear();
    StartRun(
        std::make_shared<TSqlThread>(m_frameQuery, m_frameConnection, m_threadContext.get(), this, this));
}

void TfQuery::ExecuteScript() {
    if (m_executing || m_exportWorker || m_closing)
        return;
    QStringList lines;
    int firstLine = 0; // of the selection in the editor, from 0
    const QString selected = m_editor->SelectedText();
    if (!selected.isEmpty()) {
        lines = TSqlEditorLines::SplitLines(selected);
        const QString text = m_editor->Lines().Text();
        firstLine = static_cast<int>(QStringView(text).left(m_editor->SelectionStart()).count(u'\n'));
    } else {
        lines = m_editor->Lines().ToStringList();
    }
    RunScriptStatements(SplitScript(lines, ScriptLexis()), firstLine);
}

void TfQuery::RunScriptStatements(const std::vector<TScriptStatement>& statements, int firstLine) {
    if (statements.empty())
        return;
    // A command only the database's own client runs: nothing runs, so the
    // script never stops half way at it.
    const QString refusal = RefusalText(statements, firstLine);
    if (!refusal.isEmpty()) {
        ShowError(this, QStringLiteral("Execute error:"), refusal);
        return;
    }
    const TSqlLexis lexis = ScriptLexis();
    std::vector<QStringList> withMarkers;
    for (const TScriptStatement& statement : statements)
        if (!statement.CopyIn && HasParameterMarkers(statement.Text, lexis))
            withMarkers.push_back(statement.Text.split(u'\n'));
    if (!AskMissingParameters(withMarkers))
        return;
    if (!PrepareRun())
        return;
    std::vector<TScriptJobStatement> job;
    job.reserve(statements.size());
    for (const TScriptStatement& statement : statements) {
        TScriptJobStatement item;
        item.Lines = StrippedLines(statement.Text.split(u'\n'), lexis);
        item.Line = firstLine + statement.Line;
        item.CopyIn = statement.CopyIn;
        item.CopyData = statement.CopyData.toStdString();
        item.CountsRows = statement.CopyIn || StatementChangesRows(statement.Text);
        item.HasMarkers = !statement.CopyIn && HasParameterMarkers(statement.Text, lexis);
        if (item.HasMarkers) {
            // The parameters as the statement's own text names them, with the
            // grid's types and values.
            TQuery parsed;
            parsed.SQL().Assign(item.Lines);
            ApplyParametersToQuery(parsed);
            item.Parameters = parsed.Parameters();
        }
        job.push_back(std::move(item));
    }
    m_runPrefix.clear();
    StartRun(std::make_shared<TScriptThread>(m_frameQuery, std::move(job), m_frameConnection,
                                             m_threadContext.get(), this, this));
}

void TfQuery::StartRun(std::shared_ptr<TSqlThread> worker) {
    m_startTime = m_clock();
    m_endTime = m_startTime;
    m_resultConsumed = false;
    m_btnExec->setEnabled(false);
    m_btnSaveRes->setEnabled(false);
    m_runStatus.clear();
    SetStatusText(RunningText(0));
    m_executing = true;
    m_btnStop->setEnabled(true);
    m_runClock.start();
    UpdateTransactionControls(); // Commit and Rollback wait for the run; the time ticks

    // Runs are numbered: a worker's address may come back for a later one.
    const quint64 run = ++m_runNumber;
    worker->OnTerminate = [this, run] { QueryFinishedFor(run); };
    // The run's error box is about to show (connection's thread): there is
    // nothing left to stop while it is open.
    worker->OnErrorBox = [this, run] {
        QMetaObject::invokeMethod(this, HandedOff([this, run] {
                                      if (m_executing && run == m_runNumber)
                                          m_btnStop->setEnabled(false);
                                  }),
                                  Qt::QueuedConnection);
    };
    m_sqlWorker = worker;
    worker->Start();
}

void TfQuery::ApplyParametersToQuery(TQuery& query) {
    m_paramGrid->ApplyParametersTo(query.Parameters());
}

void TfQuery::QueryFinished() {
    QueryFinishedFor(m_runNumber);
}

void TfQuery::QueryFinishedFor(quint64 run) {
    // A late call for a run that was already handled (a stopped statement is
    // finished at once) does nothing.
    if (!m_sqlWorker || run != m_runNumber)
        return;
    const std::shared_ptr<TSqlThread> worker = std::move(m_sqlWorker);
    m_stopWatch->stop();
    m_btnStop->setText(QStringLiteral("Stop"));
    m_btnStop->setToolTip(QStringLiteral("Stop statement (Esc)"));
    m_completer->MarkStale(); // the statement may have made or dropped tables
    const auto* script = dynamic_cast<const TScriptThread*>(worker.get());
    // A script's time is that of its statements, without its error box.
    m_runMilliseconds = script                 ? script->StatementMilliseconds()
                        : m_runClock.isValid() ? m_runClock.elapsed()
                                               : 0;
    bool cancelled = worker->Cancelled();
    bool failed = !worker->ErrorMessage().isEmpty();
    try {
        TBusyCursor busy; // the first packet comes from the database
        if (m_frameQuery.Active() && !m_closing && !cancelled)
            m_frameResult.Open(); // the first packet of 30 rows
        else
            m_frameResult.Close();
    } catch (...) {
        // An interrupt that landed just after the statement had answered hits
        // the first fetch: still the user's stop, not a failure.
        const std::exception_ptr error = std::current_exception();
        if (worker->EndedByStop(::ErrorMessage(error))) {
            cancelled = true;
            m_frameResult.Close();
            m_frameQuery.Close();
        } else {
            failed = true;
            ShowDefaultError(error);
        }
    }
    m_endTime = m_clock();
    if (RunTookOverAMinute(m_startTime, m_endTime) && m_beep)
        m_beep();
    m_executing = false;
    m_btnExec->setEnabled(true);
    m_btnStop->setEnabled(false);
    UpdateExportButton();
    if (cancelled && worker->GaveUpOnServer()) {
        SetStatusText(QString::fromLatin1(StatementAbandonedText));
    } else if (cancelled) {
        SetStatusText(QString::fromLatin1(StatementCancelledText));
    } else if (m_closing) {
        SetStatusText(QString());
    } else if (script && failed) {
        // The statements before the failing one have run (and stay done).
        SetStatusText(QStringLiteral("%1 of %2 ran%3 · %4")
                          .arg(StatementsText(script->Ran()))
                          .arg(script->StatementCount())
                          .arg(AffectedText(script->RowsAffected()))
                          .arg(ElapsedText(m_runMilliseconds)));
    } else if (failed) {
        SetStatusText(QString());
    } else {
        m_runPrefix = script ? StatementsText(script->Ran()) + AffectedText(script->RowsAffected()) +
                                   QStringLiteral(" · ")
                             : QString();
        ShowRunStatus();
    }
    // The statements that ran belong to the open transaction now; a lost
    // connection took it with it.
    CountTransactionStatements(script ? script->Ran() : (failed || cancelled ? 0 : 1));
    UpdateTransactionControls();
}

void TfQuery::ShowRunStatus() {
    TRunOutcome outcome;
    outcome.HasRows = m_frameResult.Active();
    if (outcome.HasRows) {
        outcome.RowsFetched = m_frameResult.FetchedCount();
        outcome.MoreRows = !m_frameResult.AllFetched();
    } else if (m_runPrefix.isEmpty()) { // a script's prefix carries its total
        if (StatementChangesRows(QString::fromStdString(m_frameQuery.CommandText())))
            outcome.RowsAffected = m_frameQuery.RowsAffected();
    }
    m_runStatus = m_runPrefix + RunStatusText(m_runMilliseconds, outcome);
    SetStatusText(m_runStatus);
}

void TfQuery::RowsFetched() {
    // Only while the run's text is what the status shows (an export or the
    // next run put their own there).
    if (!m_executing && !m_runStatus.isEmpty() && m_statusText == m_runStatus)
        ShowRunStatus();
}

void TfQuery::CancelQuery() {
    if (!m_executing || !m_sqlWorker || m_sqlWorker->Finished() || m_sqlWorker->CancelRequested())
        return;
    m_sqlWorker->RequestCancel();
    m_btnStop->setText(QStringLiteral("Stopping..."));
    m_btnStop->setToolTip(QStringLiteral("Stopping..."));
    m_btnStop->setEnabled(false);
    SetStatusText(QStringLiteral("Stopping..."));
    m_stopClock.start();
    m_lastCancelMs = 0;
    m_stopWatch->start();
}

void TfQuery::WatchStop() {
    if (!m_sqlWorker || m_sqlWorker->Finished()) {
        m_stopWatch->stop();
        return;
    }
    if (Traits(m_frameConnection.Driver()).Cancel == TCancelWay::Interrupt) {
        m_frameConnection.Cancel();
        return;
    }
    const std::shared_ptr<TCancelRequest> sent = m_sqlWorker->CancelSent();
    if (m_stopClock.elapsed() >= GiveUpAfterMs || (sent && sent->Done && !sent->Delivered)) {
        m_stopWatch->stop();
        m_sqlWorker->GaveUp();
        m_frameConnection.GiveUp();
        return;
    }
    // The server took the request but the statement runs on: it reached the
    // server after the request did, so it is asked once more, now and then.
    if (sent && sent->Done && sent->Delivered &&
        m_stopClock.elapsed() - m_lastCancelMs >= ResendCancelAfterMs) {
        m_lastCancelMs = m_stopClock.elapsed();
        m_sqlWorker->ResendCancel();
    }
}

void TfQuery::StopStatement() {
    if (!m_sqlWorker)
        return;
    const bool wasClosing = m_closing;
    m_closing = true; // no result is shown for a stopped statement
    std::shared_ptr<TSqlThread> worker = m_sqlWorker;
    worker->WaitFor();
    QueryFinishedFor(m_runNumber);
    m_closing = wasClosing;
}
