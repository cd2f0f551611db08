#pragma once
// TDataPage: the main window's Data page. From top to bottom: the tool bar
// ToolBar2 (record navigator, Refresh data, Export, Stop exporting,
// ApplyUpdates, CancelUpdates, Show/hide memo viewer), the memo viewer MemoView
// (hidden at first) and the grid GridData, the two in the vertical splitter
// MemoSplit whose handle is shown and hidden with the memo. Grid, memo and
// navigator are bound to the data module's DSData, so to clData.
//
// The page opens the selected table's rows (OpenTableData), re-sorts them on a
// title click, keeps the memo bound to the grid's selected column, and runs the
// Data commands' handlers. Every opening writes the ordering line (line 2 of
// qData, "ORDER BY ..." or empty) to the main window's second status panel.
//
// The page reaches the window only through TDataPageHost (DataPageHost.h):
// its tool bar's commands, the settings, the tree's selection, the pending
// changes question and the status panels.
//
// Ownership: a child of the main window's page control; the grid, memo and
// navigator are its children. It must be destroyed before the data module
// (the main window is). UI thread only.

#include <QString>
#include <QWidget>

class QShortcut;
class QSplitter;
class QToolBar;
class QTreeWidgetItem;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TDM;
class TFetchAllRun;
class TDataPageHost;

class TDataPage : public QWidget {
    Q_OBJECT
public:
    TDataPage(TDataPageHost& host, TDM& dm, QWidget* parent = nullptr);
    ~TDataPage() override;

    // The page's controls (Qt children), for the window's wiring and for tests.
    QToolBar* ToolBar2() const { return m_toolBar2; }
    TDBNavigator* DBNavigator() const { return m_dbNavigator; }
    QSplitter* MemoSplit() const { return m_memoSplit; }
    TDBMemo* MemoView() const { return m_memoView; }
    TDBGrid* GridData() const { return m_gridData; }

    // Adds the commands' buttons to the tool bar (once the commands exist).
    void CreateToolBar();

    // Unbinds the memo, opens the rows of the node's table with the given
    // sort field name (empty: unordered, and nothing reopened for the table
    // already shown), then shows the ordering line in the second status panel.
    // When that drops the rows held, pending changes are settled first
    // (TDataPageHost::SettlePendingChanges); a Cancel (or a failed apply) keeps the
    // rows, selects the shown table's node again and returns false.
    // Errors pass to the caller; the panel is then left as it was.
    bool OpenRows(QTreeWidgetItem* node, const QString& sortFieldName);
    // The ordering line of the data query (line 2).
    QString OrderingLine() const;
    // The sort arrow in the title of the ORDER BY column, none when unordered.
    void ShowSortArrow();
    // The second status panel's tool tip: the rows the client dataset holds
    // ("1,000,000 rows"), empty while it is closed.
    void UpdateRowCountHint();
    // "1 row", "25 rows", "1,000,000 rows".
    static QString RowCountText(long long rows);
    // The third panel's text when reading every row ends: the count, and
    // " (stopped)" when Esc (or a closing) ended it early.
    static QString FetchEndText(long long rows, bool stopped);

    void GridDataTitleClick(const QString& fieldName);
    void GridDataColEnter();
    // Binds the memo to the grid's selected column while it is visible and the
    // rows are open.
    void BindMemo();
    void UnbindMemo();

    // Reads the rows anew, pending changes settled first.
    void acRefreshDataExecute();
    // Whether Refresh has rows to read: they are open, or a table is named
    // whose opening failed while the main session is connected or lost (the
    // next statement opens a lost one again with the kept login).
    bool CanRefresh() const;
    // Applies the pending changes; a failure raises "Apply error:" + line
    // feed + carriage return + the database's message, the changes pending.
    void acApplyUpdatesExecute();
    void acCancelUpdatesExecute();
    void acShowMemoViewExecute();

    // Last and Ctrl+End: with every row held, the last record at once;
    // otherwise the rest of the rows are read in batches while the window
    // keeps answering (TFetchAllRun). Meanwhile the third status panel
    // counts the rows ("120,000 rows…"), the grid shows them as they come
    // and Esc stops the reading, the rows read so far kept. At the end the
    // cursor goes to the last record (unless a record is being edited then)
    // and the panel shows the count ("1,000,000 rows", "880,030 rows
    // (stopped)" after Esc). Closing or reopening
    // the rows (another table, a title click, Refresh) ends the reading
    // first; moving among the rows held and editing them go on meanwhile.
    void FetchAllRows();
    bool FetchingAll() const;
    void StopFetchAll();

    // clData read-only from Options/ReadOnlyDataTab, or when the server in use
    // takes no changes (a standby); the grid's font from DataFont.
    void ApplyReadOnly();
    void ApplyDataFont();

    int MemoHeight() const;
    void SetMemoHeight(int height);
    bool MemoVisible() const;

    // The text of the grid's current cell (the selected column of the current
    // record), empty when there is none.
    QString CurrentCellText() const;

    // Set by nothing in the window: when set, the next title click only clears it.
    void SetSkipNextTitleClick(bool skip) { m_skipNextTitleClick = skip; }

private:
    void SetMemoVisible(bool visible);
    void FetchAllFinished(bool stopped);
    // The page's own texts (the reading's count, "read-only: ...") in the
    // third panel; another activity's text (an export) is left alone.
    void SetFetchStatus(const QString& text);
    // On every notification of the rows: when they have just closed, the
    // panels that described them are cleared.
    void RowsOpenChanged();

    TDataPageHost& m_host;
    TDM& m_dm;
    QToolBar* m_toolBar2 = nullptr;
    TDBNavigator* m_dbNavigator = nullptr;
    QSplitter* m_memoSplit = nullptr;
    TDBMemo* m_memoView = nullptr;
    TDBGrid* m_gridData = nullptr;
    bool m_skipNextTitleClick = false;
    int m_memoHeight = 89;
    int m_dataChangeId = 0;
    TFetchAllRun* m_fetchAll = nullptr; // a Qt child
    QShortcut* m_stopFetch = nullptr;   // Esc while the rows are being read
    QString m_fetchStatus;              // the text the page put in the third panel
    bool m_rowsOpen = false;            // clData was active at its last notification
};
