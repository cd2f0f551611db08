#pragma once
// TfQuery: the content of one query tab: a tool bar, the page control with the
// SQL editor (and the key-word list beside it) and the parameters page, the
// result grid with its record navigator, and the memo viewer for the grid's
// selected column. The main window creates one frame per tab and calls the
// operations below.
//
// The frame's connection FrameConnection lives on a thread of its own that the
// frame owns (a QThread running an event loop); every driver call goes there
// through TConnection::Run, so the statement of one tab, the table tree, the
// Data page and the other tabs never share a connection, and the window stays
// responsive while a statement runs. ExecuteQuery hands the statement to a
// TSqlThread job on that thread; its end handler QueryFinished runs on the
// user-interface thread, after any "Execute error:" box has been closed. The
// result grid then shows FrameResult, which holds the first 30 rows and takes
// 30 more from the connection's thread each time the grid scrolls past them.
// ExecuteStatement runs the selection or the statement under the caret the
// same way; ExecuteScript hands every statement of the text (ScriptSplit.h)
// to one TScriptThread job on that thread.
//
// Stopping: the Stop button (btnStop) and Esc in the editor while a statement
// runs ask the database to cancel it (CancelQuery); the tab stays, the run
// ends with "Statement cancelled." in StatusText and no box. After a run
// StatusText tells its time and what it gave (RunStatus.h), and follows the
// rows the grid fetches later.
//
// Completion: the editor offers table and field names and the key words
// (TNameCompleter, NameCompleter.h), read from the catalog on the frame's
// connection thread and cached until the frame connects anew; a run marks
// them to be read again.
//
// Closing: DisconnectQuerySession and the destructor first stop a running
// statement (the database is asked to cancel it: PostgreSQL's cancel request,
// SQLite's interrupt), wait for the job to end, and only then close and
// release the connection, the query and the result. Nothing the job uses is
// released while it runs.
//
// The frame does not know the main window (the application layer depends on
// this one, never the other way): the close button emits CloseRequested, which
// the window turns into its posted close-tab message, and every change of
// StatusText is announced by StatusTextChanged, which the window shows in its
// third status panel while the tab is in front. The edit context menu is given
// with SetEditPopup.
//
// The frame's state is private. Its controls are reached through const
// accessors named as they are designed (btnStop(), Editor(), DBGrid(), ...),
// its connection, query and result through FrameConnection(), FrameQuery()
// and FrameResult(); StatusText changes only through SetStatusText, so the
// window always hears of it.
//
// Settings are read when they are needed: fonts, key words and the layout
// (States) in InitQueryFrame; the layout is written by CloseQueryFrame;
// Options/QueryDir by SaveQueryFile and ShowQueryFile (LoadQueryFile).
//
// Query files are written in UTF-8. A file that is not UTF-8 is read in the
// user's ANSI code page; the frame remembers that (QueryFileCodePage), and a
// save asks before it writes such a text in UTF-8, so the file keeps its
// bytes until the user agrees.
//
// Chart: the Chart button (btnChart) and Ctrl+G ("Show chart") switch the
// result area between the grid and a chart of the same rows (TResultChart over
// FrameResult). The chart's "Fetch all" reads the rest of the result with a
// TFetchAllRun while the window keeps answering; Esc stops it, and so do a
// new run, an export and closing. The chart's choice (X, Y, kind) stays while
// the tab is open and is remembered in the history for the statement's text.
//
// Transactions: the Auto-commit button (btnAutoCommit, checked by default)
// commits every statement on its own, as the driver does. Unchecked, the
// first run opens a transaction on the frame's connection (Qt's transaction()
// on the connection's thread: BEGIN for SQLite, PostgreSQL and MySQL,
// SQL_AUTOCOMMIT_OFF for ODBC) and every run after it adds to it, until
// Commit (Ctrl+Alt+C) or Rollback (Ctrl+Alt+R) ends it. The tool bar then
// tells "Transaction open · 3 statements · 42 s". SettleTransaction asks
// whether to commit or roll back before the tab closes or connects anew. A
// connection lost while the transaction is open (noticed after a run, or
// reopened behind the frame's back before one) ends it: the server has
// rolled it back, which a box says, and the statement that found it out does
// not run outside the transaction it was meant for.
//
// Ownership: a Qt widget owned by its tab; it owns its controls (Qt children),
// its connection thread, connection, query, result and data source (members),
// its history and the running statement's worker (shared with the job). The
// data module outlives every frame. User-interface thread only.

#include "data/access/ClientDataSet.h"
#include "data/access/Connection.h"
#include "data/access/Query.h"
#include "platform/codepage/Codepage.h"
#include "platform/dataset/DataSource.h"
#include "query/QueryFile.h"
#include "query/ScriptHistory.h"

#include <QElapsedTimer>
#include <QString>
#include <QTime>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QThread;
class QTimer;
class QToolBar;
class QToolButton;
class TSqlEditor;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TDM;
class TDataSetChartRows;
class TFetchAllRun;
class TParamGrid;
class TParamPage;
class TExportRun;
class TNameCompleter;
class TResultChart;
class TResultSource;
class TSaveThread;
class TSettings;
class TSqlThread;
struct TScriptStatement;
struct TSqlLexis;

// True when a statement that started at `start` and ended at `end` (times of
// day, no date) took more than a minute: the absolute difference of the two
// times, so a run that crosses midnight counts as long as well.
bool RunTookOverAMinute(const QTime& start, const QTime& end);

class TfQuery : public QWidget, private TScriptHistoryHost {
    Q_OBJECT
public:
    explicit TfQuery(TDM& dm, QWidget* parent = nullptr);
    ~TfQuery() override;

    // ---- Operations the main window calls.
    // Prepares a new frame: state, parameter grid, fonts (EditorFont,
    // DataFont), the key-word list (Options/KeyWords) and the layout (States).
    void InitQueryFrame();
    // Opens FrameConnection with MainSession's connection string and the data
    // module's UserName and UserPassword, under the busy cursor. A failure
    // shows "Connect error:" with the caption "Error". Returns whether the
    // connection is open.
    bool ConnectQuerySession();
    // Stops a running statement (cancel and wait), closes the connection and
    // the result.
    void DisconnectQuerySession();
    // Writes the layout to States, disconnects and drops the history.
    void CloseQueryFrame();
    // Types `text` at the caret (replacing a selection), with one space in
    // front of it when the character before the caret asks for one
    // (InsertSpacing.h); with a selection the character before the selection
    // decides, since that is where the text lands.
    void InsertIntoEditor(const QString& text);

    // ---- Execution (QueryExecution.cpp).
    // Starts the editor's statement; does nothing while one runs or an export
    // of the frame runs. Each of its parameters without a value in the grid
    // is first asked for in the parameter dialog (ExecuteAddParam, filled with
    // the grid's row when it has one); a Cancel runs nothing. ExecuteStatement
    // and ExecuteScript ask the same way.
    void ExecuteQuery();
    // Starts the selected text as one statement, or without a selection the
    // statement under the caret (ScriptSplit.h), parameters applied as for
    // ExecuteQuery; nothing when the caret stands in no statement.
    void ExecuteStatement();
    // Runs the statements of the selection, or of the whole text, one after
    // another as one job (TScriptThread); the last one fills the grid when it
    // returns rows. StatusText then tells how many statements ran and how
    // long they took.
    void ExecuteScript();
    // Gives each parsed parameter of `query` the type and value of the
    // parameter grid's first row of its name (letter case ignored).
    void ApplyParametersToQuery(TQuery& query);
    // The worker's end handler (user-interface thread): shows the result,
    // beeps after a long run, enables Execute again.
    void QueryFinished();
    // Asks the database to stop the running statement; nothing when none
    // runs. The run then ends with "Statement cancelled.".
    void CancelQuery();
    // How long a server may take to end a stopped statement before the
    // connection gives up on it.
    static constexpr int GiveUpAfterMs = 5000;
    // How often a cancel request the server took is sent again while the
    // statement still runs.
    static constexpr int ResendCancelAfterMs = 500;

    // ---- Transactions (QueryTransaction.cpp).
    // Whether each statement commits on its own (btnAutoCommit checked).
    bool AutoCommit() const;
    // Turns auto-commit on or off. Turning it on with a transaction open asks
    // to settle it first (SettleTransaction); Cancel keeps it off. Returns
    // whether the setting is now `on`.
    bool SetAutoCommit(bool on, const QString& caption = QString());
    // Whether a transaction of the frame is open, and how many statements
    // have run in it.
    bool TransactionOpen() const { return m_transactionOpen; }
    int TransactionStatements() const { return m_transactionStatements; }
    // End the open transaction on the frame's connection. A failure is shown
    // ("Commit error:"); the result tells whether the transaction has ended
    // (committed, rolled back, or gone with a lost connection).
    bool CommitTransaction();
    bool RollbackTransaction();
    // Before the tab closes or connects anew: with a transaction open, asks
    // "Commit the open transaction of <caption>?" (Yes commits, No rolls
    // back, Cancel keeps it). True when no transaction is left open.
    bool SettleTransaction(const QString& caption);

    // ---- Export (QueryExport.cpp).
    // Asks for the file and its format and starts a TSaveThread job on the
    // frame's connection thread that writes the whole result: the rows the
    // grid holds, then the rest of FrameQuery. The grid takes no further rows
    // from FrameQuery from then on; the result can be exported again as long
    // as the grid held all of it (otherwise after the next run).
    void btnSaveResClick();
    // Asks the running export to stop after its current row.
    void btnStopSaveClick();
    // The export's end handler (user-interface thread).
    void ExportFinished();
    // The tab's caption (the proposed file name) and the folder the export
    // dialog starts in; given by the main window.
    void SetTabCaption(std::function<QString()> caption) { m_tabCaption = std::move(caption); }
    void SetExportStartDir(std::function<QString()> dir) { m_exportStartDir = std::move(dir); }

    // ---- Chart (QueryChart.cpp).
    // Shows the chart of the result (true) or the grid (false); btnChart follows.
    // A shown chart holds at least its first ChartFirstRows rows: they are
    // fetched (one hop) once the chart is shown over a result with fewer.
    void ShowChart(bool show);
    static constexpr int ChartFirstRows = 1000;
    bool ChartShown() const;
    // Starts reading every remaining row of the result for the chart; nothing
    // when all are held, one is running, or an export took the rest.
    void FetchAllForChart();
    // Stops a running fetch of all rows; the rows read so far stay.
    void StopFetchAll();
    bool FetchingAll() const;
    // Last and Ctrl+End in the result grid: the last row at once when every
    // row is held; otherwise the same reading (the grid shows the rows as
    // they come) and the last row once it has ended without a stop.
    void FetchAllForGrid();

    // ---- Query files (QueryFrameFiles.cpp).
    // Writes the editor text and the parameters in UTF-8; Options/QueryDir
    // and QueryFileName follow the file once it is written. A failed write
    // shows "Write error:", keeps the editor modified, QueryFileName and
    // Options/QueryDir as they were, and returns false (the save is not done).
    // When the text was read in another code page (QueryFileCodePage), the
    // user is asked first whether to write it in UTF-8; No writes nothing,
    // changes nothing and returns false. After a write the file is UTF-8.
    bool SaveQueryFile(const QString& fileName);
    // Replaces the editor text and the parameters with the file's
    // (ReadQueryFileShowingError, then ShowQueryFile). A failed read returns
    // false and leaves the frame as it was: its text, its parameters,
    // QueryFileName and Options/QueryDir.
    bool LoadQueryFile(const QString& fileName);
    // Reads a query file in UTF-8, or in the ANSI code page of the user's
    // locale (read from `environment`) when it is not UTF-8. A failed read
    // (a file that cannot be read, or one holding NUL bytes, which is not
    // text) is shown in the "Read error:" box over `parent` and gives
    // nothing. The file is only read.
    static std::optional<TQueryFileRead>
    ReadQueryFileShowingError(QWidget* parent, const QString& fileName,
                              const TEnvironmentLookup& environment = SystemEnvironment);
    // Replaces the editor text and the parameters with `file`, read from
    // `fileName`, which becomes QueryFileName and gives Options/QueryDir.
    // The editor ends unmodified and the next run records the text in the
    // history. A file read in a code page other than UTF-8 is told in an
    // information box.
    void ShowQueryFile(const QString& fileName, const TQueryFileRead& file);
    // The file the editor text was read from or last written to; empty for
    // a never-saved tab. Set from outside only when a kept tab is brought
    // back (TabKeeper.h).
    const QString& QueryFileName() const { return m_queryFileName; }
    void SetQueryFileName(const QString& fileName) { m_queryFileName = fileName; }
    // 0, or the Windows code page the text of QueryFileName was read in
    // because the file was not UTF-8.
    int QueryFileCodePage() const { return m_queryFileCodePage; }
    void SetQueryFileCodePage(int codePage) { m_queryFileCodePage = codePage; }
    // Where the user's locale is looked up; replaceable for tests.
    void SetEnvironment(TEnvironmentLookup environment) { m_environment = std::move(environment); }

    // ---- State the main window reads.
    // The tab's activity line; every change is announced by StatusTextChanged.
    const QString& StatusText() const { return m_statusText; }
    // Replaces the activity line and emits StatusTextChanged.
    void SetStatusText(const QString& text);
    // Whether a statement (or script) of the frame runs now.
    bool Executing() const { return m_executing; }
    // The running export of this frame, or none.
    TSaveThread* ExportWorker() const { return m_exportWorker; }
    // When the last run started and ended (times of day from the clock).
    QTime StartTime() const { return m_startTime; }
    QTime EndTime() const { return m_endTime; }
    // Whether the page "Query text" is in front.
    bool QueryPageActive() const;
    // The running statement's worker, or none.
    TSqlThread* StatementWorker() const { return m_sqlWorker.get(); }
    TScriptHistory& History() { return m_history; }
    bool ChangedSinceHistory() const { return m_history.Changed(); }

    // The editor's completion of table and field names.
    TNameCompleter& Completer() { return *m_completer; }

    // The menu that Editor, MemoView and DBGrid show on a right click (the
    // main window's edit menu); not owned.
    void SetEditPopup(QMenu* menu);

    // The time of day and the beep, replaceable so a test can play a long run.
    void SetClock(std::function<QTime()> clock) { m_clock = std::move(clock); }
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // ---- Data: the frame's own connection, query, result and data source.
    // The frame owns them; callers use them while the frame lives.
    TConnection& FrameConnection() { return m_frameConnection; }
    const TConnection& FrameConnection() const { return m_frameConnection; }
    TQuery& FrameQuery() { return m_frameQuery; }
    const TQuery& FrameQuery() const { return m_frameQuery; }
    // "QProvider" over FrameQuery: the provider is folded into it.
    TClientDataSet& FrameResult() { return m_frameResult; }
    const TClientDataSet& FrameResult() const { return m_frameResult; }
    TDataSource& DataSource() { return m_dataSource; }

    // ---- Controls, by their designed names: the frame's Qt children, for the
    // main window's wiring and for tests. The frame alone creates them.
    QToolBar* ToolBar1() const { return m_toolBar1; }
    QToolButton* btnExec() const { return m_btnExec; }
    QToolButton* btnStop() const { return m_btnStop; } // enabled while a statement runs
    QToolButton* btnHistPrev() const { return m_btnHistPrev; }
    QToolButton* btnHistNext() const { return m_btnHistNext; }
    QWidget* Panel4() const { return m_panel4; }
    QToolButton* btnShowKeyWords() const { return m_btnShowKeyWords; }
    QToolButton* btnShowViewMemo() const { return m_btnShowViewMemo; }
    QToolButton* btnStopSave() const { return m_btnStopSave; }
    QToolButton* btnSaveRes() const { return m_btnSaveRes; }
    TDBNavigator* DBNavigator() const { return m_dbNavigator; }
    QToolButton* btnClose() const { return m_btnClose; }
    QSplitter* Splitter1() const { return m_splitter1; } // between pcQuery and the result
    QTabWidget* pcQuery() const { return m_pcQuery; }
    QWidget* tsQuery() const { return m_tsQuery; }
    QSplitter* KeySplit() const { return m_keySplit; } // between Editor and lbKeyWords
    TSqlEditor* Editor() const { return m_editor; }
    QListWidget* lbKeyWords() const { return m_lbKeyWords; }
    TParamPage* tsQParam() const { return m_tsQParam; }
    TParamGrid* ParamGrid() const { return m_paramGrid; }
    QSplitter* MemoSplit() const { return m_memoSplit; } // between MemoView and DBGrid
    TDBMemo* MemoView() const { return m_memoView; }
    TDBGrid* DBGrid() const { return m_dbGrid; }
    QToolButton* btnAutoCommit() const { return m_btnAutoCommit; } // checked: auto-commit on
    QToolButton* btnCommit() const { return m_btnCommit; }         // enabled while a transaction is open
    QToolButton* btnRollback() const { return m_btnRollback; }
    QLabel* lblTransaction() const { return m_lblTransaction; } // "Transaction open · 3 statements · 42 s"
    QToolButton* btnChart() const { return m_btnChart; }        // checked while the chart is shown
    QStackedWidget* ResultStack() const { return m_resultStack; } // MemoSplit (the grid) or Chart
    TResultChart* Chart() const { return m_chart; }

    // ---- Handlers.
    void btnExecClick() { ExecuteQuery(); }
    void btnStopClick() { CancelQuery(); }
    void btnHistPrevClick() { m_history.btnHistPrevClick(); }
    void btnHistNextClick() { m_history.btnHistNextClick(); }
    void btnShowKeyWordsClick();
    void btnShowViewMemoClick();
    void btnCloseClick() { emit CloseRequested(); }
    void lbKeyWordsDblClick();
    // row -1: the column's title; else a data row (the result is on it).
    void DBGridDblClick(int row, int column);
    void DBGridColEnter();
    void EditorChange() { m_history.SetChanged(); }

    // The layout as it stands (the designed or stored size while the frame
    // has not been laid out on screen).
    int EditorHeight() const;
    int KeyWordsWidth() const;
    int MemoViewHeight() const;

protected:
    // Esc in the editor while a statement runs stops it (while the completion
    // list is shown, Esc closes the list instead).
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void StatusTextChanged(const QString& text);
    // The close button was clicked: the main window closes the active tab
    // once the click has been handled.
    void CloseRequested();

private:
    // A tick of the watch over a stopped statement (m_stopWatch).
    void WatchStop();
    void CreateLayout();
    // What every run does first: whether one may start now; then the
    // connection, the history and the closed result.
    bool PrepareRun();
    // Starts `worker` as the frame's running statement.
    void StartRun(std::shared_ptr<TSqlThread> worker);
    void RunStatementLines(QStringList lines);
    // Runs `statements` (lines counted from `firstLine` + 1) as one script
    // job, or refuses them all when one is a client command.
    void RunScriptStatements(const std::vector<TScriptStatement>& statements, int firstLine);
    // Before a run (user-interface thread, the connection idle): with
    // auto-commit off, a transaction is opened when none is; an open one
    // whose session was lost or reopened is ended as rolled back. False: the
    // run does not start.
    bool EnterTransaction();
    // After a run: counts its statements in the open transaction, or ends
    // the transaction when the run lost the connection.
    void CountTransactionStatements(int statements);
    // Ends the open transaction's state; `lost`: the server rolled it back
    // because the connection was lost, which a box says.
    void EndTransactionState(bool lost);
    // Ends the transaction with COMMIT (true) or ROLLBACK on the connection.
    bool EndTransaction(bool commit);
    // The tool bar's transaction controls and the elapsed-time ticks.
    void CreateTransactionControls();
    void UpdateTransactionControls();
    void TickSecond();
    // Asks for each parameter of `statements` (their lines) that has no
    // value in the grid; false when the user cancelled one.
    bool AskMissingParameters(const std::vector<QStringList>& statements);
    // How texts read on the frame's database.
    TSqlLexis ScriptLexis() const;
    // Stops the running statement: quiet job, cancel, wait; then the end
    // handling runs at once.
    void StopStatement();
    void QueryFinishedFor(quint64 run);
    // The run's status text from the result as it stands now.
    void ShowRunStatus();
    // Rows the grid fetched after the run ended.
    void RowsFetched();
    // Stops a running export and waits for it; the end handling runs at once.
    void StopExport();
    // What ExportFinished restores once the export has ended.
    void ExportEnded();
    // Whether the export button may be pressed now.
    void UpdateExportButton();
    void ApplySizes();
    // The chart's part of CreateLayout: the result stack, the command, the links.
    void CreateChart();
    // The result opened or closed: the chart starts over with the choice
    // remembered for the statement, else the tab's own.
    void ChartResultChanged();
    QString ChartStatementKey() const;
    // Fetches the rows a shown chart starts with (ChartFirstRows).
    void FetchChartFirstRows();
    TSettings& Settings() const;

    // TScriptHistoryHost
    TScript CurrentScript() const override;
    void ShowScript(const TScript& script) override;
    void ClearEditor() override;
    void ClearUndoHistory() override;
    void SetPreviousEnabled(bool enabled) override;

    TDM& m_dm;
    std::function<QString()> m_tabCaption;
    std::function<QString()> m_exportStartDir;
    QString m_queryFileName;
    int m_queryFileCodePage = 0;
    TEnvironmentLookup m_environment = SystemEnvironment;
    QString m_statusText;
    bool m_executing = false;
    TSaveThread* m_exportWorker = nullptr;
    QTime m_startTime;
    QTime m_endTime;
    std::function<QTime()> m_clock = [] { return QTime::currentTime(); };
    std::function<void()> m_beep;

    // Declared in this order: the query uses the connection, the result the
    // query, the data source the result.
    TConnection m_frameConnection;
    TQuery m_frameQuery;
    TClientDataSet m_frameResult;
    TDataSource m_dataSource;

    QToolBar* m_toolBar1 = nullptr;
    QToolButton* m_btnExec = nullptr;
    QToolButton* m_btnStop = nullptr;
    QToolButton* m_btnHistPrev = nullptr;
    QToolButton* m_btnHistNext = nullptr;
    QWidget* m_panel4 = nullptr;
    QToolButton* m_btnShowKeyWords = nullptr;
    QToolButton* m_btnShowViewMemo = nullptr;
    QToolButton* m_btnStopSave = nullptr;
    QToolButton* m_btnSaveRes = nullptr;
    TDBNavigator* m_dbNavigator = nullptr;
    QToolButton* m_btnClose = nullptr;
    QSplitter* m_splitter1 = nullptr;
    QTabWidget* m_pcQuery = nullptr;
    QWidget* m_tsQuery = nullptr;
    QSplitter* m_keySplit = nullptr;
    TSqlEditor* m_editor = nullptr;
    QListWidget* m_lbKeyWords = nullptr;
    TParamPage* m_tsQParam = nullptr;
    TParamGrid* m_paramGrid = nullptr;
    QSplitter* m_memoSplit = nullptr;
    TDBMemo* m_memoView = nullptr;
    TDBGrid* m_dbGrid = nullptr;
    QToolButton* m_btnChart = nullptr;
    QToolButton* m_btnAutoCommit = nullptr;
    QToolButton* m_btnCommit = nullptr;
    QToolButton* m_btnRollback = nullptr;
    QLabel* m_lblTransaction = nullptr;
    QAction* m_transactionAction = nullptr; // shows lblTransaction on the tool bar
    QAction* m_commitAction = nullptr;      // shows btnCommit: while auto-commit is off
    QAction* m_rollbackAction = nullptr;
    QStackedWidget* m_resultStack = nullptr;
    TResultChart* m_chart = nullptr;

    std::unique_ptr<QThread> m_connectionThread;
    std::unique_ptr<QObject> m_threadContext; // lives on m_connectionThread: the jobs' target
    std::shared_ptr<TSqlThread> m_sqlWorker;
    std::unique_ptr<TNameCompleter> m_completer; // reads on m_connectionThread, which ends first
    quint64 m_runNumber = 0;                     // of the latest statement started
    QElapsedTimer m_runClock;                    // measures the running statement
    qint64 m_runMilliseconds = 0;                // how long the last statement took
    QString m_runStatus;                         // the last run's status text while it is shown
    QString m_runPrefix;                         // a script's count of statements in front of it
    QTimer* m_stopWatch = nullptr;               // follows a stopped statement until its job ends
    QElapsedTimer m_stopClock;                   // since the user's stop
    qint64 m_lastCancelMs = 0;                   // on m_stopClock, when the request was last sent
    TExportRun* m_export = nullptr;              // the running export (a Qt child)
    std::unique_ptr<TResultSource> m_exportSource;
    QAction* m_stopSaveAction = nullptr; // shows btnStopSave on the tool bar
    bool m_resultConsumed = false;       // an export read rows of FrameQuery that the grid does not hold
    TScriptHistory m_history{*this};
    int m_editorHeight = 193;
    int m_keyWordsWidth = 121;
    int m_memoViewHeight = 65;
    bool m_closing = false;
    // Declared after FrameResult, so both go before it does.
    std::unique_ptr<TDataSetChartRows> m_chartRows;
    std::unique_ptr<TFetchAllRun> m_fetchAll;
    QAction* m_stopFetchAction = nullptr; // Esc while all rows are being read
    bool m_lastAfterFetch = false;        // the grid's Last started the reading
    bool m_gridFollowsFetch = false;      // the grid hears the reading's batches
    bool m_transactionOpen = false;
    int m_transactionStatements = 0;
    QElapsedTimer m_transactionAge;
    // Set on the connection's thread when the connection was opened again
    // after it had been lost: an open transaction went with the old session.
    std::shared_ptr<std::atomic<bool>> m_reopened = std::make_shared<std::atomic<bool>>(false);
    QTimer* m_secondTimer = nullptr; // the running statement's time and the transaction's age
};
