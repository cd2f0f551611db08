#pragma once
// TfMain: the main window. The tree panel (tool bar, filter box, table tree) on the left, a
// splitter, the page control (Info page, Data page, then one page per query tab
// from index 2) on the right, the status bar with three panels below, the main
// menu and the popup menus. Every user command is a TCommand of `Commands`;
// menus and tool bars only show the commands' actions.
//
// The window's code is split by subject: MainWindow.cpp (layout and life cycle:
// creation, first show, close request, destruction, reconnection, the posted
// close-tab message), MainCommands.cpp (the command table, the enabling rules,
// the edit dispatch, F9, preferences), MainMenus.cpp (main menu, popup menus,
// tool bars), TreePanel.cpp (the tree's handlers and the refresh and insert
// commands), DataFileCommands.cpp (the Data page's export and load), QueryTabs.cpp
// (creating and releasing query tabs, the page change, the query-file
// commands), FindCommands.cpp (find, replace, search again and the question
// before each replacement).
//
// The Data page is a widget of its own (TDataPage, DataPage.h) that reaches
// the window only through TDataPageHost (DataPageHost.h), which the window
// implements.
//
// The window's state is private. Its controls and commands are reached
// through const accessors named as they are designed (TreeView(), acExec(),
// ...), which return the Qt children the window made; the few values others
// may set have setters.
//
// Every page from index 2 on is a query tab holding one query frame (TfQuery)
// as the page itself; QueryFrame() gives a page's frame. The window listens to
// its frames: a close button posts the close-tab message, a change of the
// frame's StatusText reaches the third status panel while its tab is in front.
// A page from index 2 on may instead be a dBase table tab (TfDbfTab, DbfTab()):
// it has no query frame, so the commands that need one are disabled while it
// is in front; Close and Close All close it like a query tab.
//
// Ownership: owned by the start-up code (or a test), destroyed before the data
// module and the settings object; every widget and command is a Qt child of the
// window. UI thread only.

#include "app/DataPageHost.h"

#include <QEvent>
#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCommand;
class TStatusBusyIndicator;
class TCommandList;
class TDM;
struct TLoginFacts;
class TSettings;
class TImageList;
class TDataPage;
class TExportRun;
class TSaveThread;
class TSecretBox;
class TTabKeeper;
class TTabStore;
class TTreeFilterBox;
class TfDbfTab;
class TfQuery;
class TQueryFileDialog;
class TSqlEditor;
enum class TReplaceAnswer;

// The message a query frame's close button posts to the main window; handling
// it runs acFileClose, after the button's click has returned.
inline constexpr QEvent::Type WM_CLOSEQUERYTAB = static_cast<QEvent::Type>(QEvent::User + 500);

// What a query editor offers the Edit commands. A query tab's TSqlEditor
// offers it through TSqlEditorEditTarget (EditorEditTarget.h); the main
// window's edit rules and dispatch look for it on the focused control.
class TEditorEditTarget {
public:
    virtual ~TEditorEditTarget() = default;
    virtual QString SelectedText() const = 0;
    virtual bool CanUndoEdit() const = 0;
    virtual bool CanRedoEdit() const = 0;
    virtual void CopySelection() = 0;
    virtual void CutSelection() = 0;
    virtual void PasteClipboard() = 0;
    virtual void ClearSelection() = 0; // SelectedText := empty
    virtual void SelectAllText() = 0;
    virtual void UndoEdit() = 0;
    virtual void RedoEdit() = 0;
};

// The kind of the focused control, as the Edit commands see it.
enum class TEditFocus { Other, DataGrid, CellEditor, Tree, QueryEditor, ReadOnlyMemo };

class TfMain : public QMainWindow, public TDataPageHost {
    Q_OBJECT
public:
    TfMain(TDM& dm, TSettings& settings, QWidget* parent = nullptr);
    ~TfMain() override;

    TDM& DM() const { return m_dm; }
    TSettings& Settings() const override { return m_settings; }

    // ---- Status bar: the login, the Data page's ordering, the activity of the page in front.
    QLabel* StatusPanel(int index) const;
    void SetStatusText(int panel, const QString& text) override;
    void SetStatusToolTip(int panel, const QString& text) override;
    // The Data page's activity text in the third panel (an export's progress,
    // the count of rows being read): kept while another page is in front.
    QString DataActivityText() const override { return m_dataActivityText; }
    void SetDataActivityText(const QString& text) override;

    // ---- Pages.
    static constexpr int InfoPageIndex = 0;
    static constexpr int DataPageIndex = 1;
    static constexpr int FirstQueryPageIndex = 2;
    int QueryTabCount() const;
    bool QueryTabActive() const;
    bool DataPageActive() const;
    bool InfoPageActive() const;
    // The user brought another page to the front (also run by the file commands).
    void PageControlChange();
    // The frame of the page at `index`, or null for the fixed pages (and for a
    // page that holds no frame).
    TfQuery* QueryFrame(int index) const;
    // The frame of the query tab in front, or null.
    TfQuery* ActiveQueryFrame() const;
    // Creates a query tab: its frame is prepared and connected; on success the
    // tab is appended as "Query<QueryTabCounter>", brought to the front, the
    // counter grows by one and the editor gets the focus. False when the frame
    // could not connect (the frame has shown why): nothing changes.
    bool AddQueryTab();
    // A query tab's caption (its number or file name) without the "*" that
    // the tab shows after it while the editor is modified.
    QString QueryTabCaption(int index) const;
    void SetQueryTabCaption(int index, const QString& caption);
    // The dBase table tab at `index` (DbfTab.h), or null for any other page.
    TfDbfTab* DbfTab(int index) const;
    // Opens a tab showing the dBase table `fileName`, titled with the file's
    // name, and brings it to the front. A file the engine cannot read gives
    // "Open error:" with its message in one box and no tab; false then.
    bool OpenDbfTab(const QString& fileName);

    // ---- Crash-safe tabs (TabKeeper.h): from now on the unsaved work of the
    // tabs is kept in `store`, which outlives the window. Without it nothing
    // is kept.
    void KeepTabsIn(TTabStore& store);
    TTabKeeper* TabKeeper() const { return m_tabKeeper.get(); }

    // ---- Tree panel.
    QTreeWidgetItem* SelectedNode() const override;
    // Fills the tree with the full table list (start-up and reconnection, when
    // Options/LoadTableTree is on). Selects no node.
    void LoadTableTreeIfWanted();
    void ShowNodeInfo(QTreeWidgetItem* node);
    void TreeViewChange(QTreeWidgetItem* node);
    // False refuses: a mouse double click on the node's label caused it (the
    // double click inserts the name; it must not open or close the node).
    // Any other expansion or collapse (keyboard, the button, the program)
    // is allowed wherever the pointer happens to be.
    bool TreeViewExpanding(QTreeWidgetItem* node);
    void TreeViewExpanded(QTreeWidgetItem* node);
    bool TreeViewCollapsing(QTreeWidgetItem* node);
    void TreeViewDblClick();
    // Whether the pointer's current screen position is over the node's label text.
    bool PointerOverLabel(QTreeWidgetItem* node) const;
    // Whether a point of the tree's viewport is over the node's label text.
    bool PointOverLabel(QTreeWidgetItem* node, const QPoint& viewportPoint) const;
    // The tree's mouse filter: a double click is being delivered, over a
    // node's label or not; forgotten when the next button is released and
    // at the next turn of the event loop.
    void NoteTreeDoubleClick(const QPoint& viewportPoint);
    void EndTreeDoubleClick() { m_labelDoubleClick = false; }
    // Selects the tree node of the table the Data page shows, without the
    // selection-change handling (a refused change of table goes back).
    void ReselectShownTable() override;
    // Applies the filter box's text to the tree (TreeFilter.h). A selected
    // node the filter hides is deselected without the selection-change
    // handling: the Info page is emptied (as with nothing selected), the
    // Data page keeps its rows and nothing is dropped or asked. On the Data
    // page, with nothing selected, the node of the table the page shows is
    // selected again once the filter shows it.
    void FilterTree();

    // ---- Pending changes of the Data page's rows.
    // Before a command that would drop the client dataset's rows: with
    // pending changes asks "Apply pending changes?" (Yes applies, No
    // discards, Cancel keeps them). True when the command may go on; false
    // on Cancel or when applying failed (the error has been shown, the
    // changes stay pending). Without pending changes nothing is asked.
    bool SettlePendingChanges() override;

    // ---- Edit commands.
    TEditFocus EditFocusKind(QWidget* focused) const;
    void acEditUpdate(TCommand& command);
    void acEditExecute(TCommand& command);

    // ---- Posting the close-tab message (a query frame's close button).
    void PostCloseQueryTab();

    // ---- Find and replace: Find, Replace and Search again share the handler.
    void acFindExecute(TCommand& command);
    // Every query editor's OnReplaceText: asks before one replacement.
    TReplaceAnswer EditorReplaceText(const QString& search, const QString& replace, int line, int column);

    // ---- State kept for the other parts of the shell (read-only from outside;
    // the setters are for the crash-safe tabs, start-up and tests).
    // The number the next new query tab gets in its caption "Query<n>".
    int QueryTabCounter() const { return m_queryTabCounter; }
    void SetQueryTabCounter(int counter) { m_queryTabCounter = counter; }
    // True until the first Find or Replace has been confirmed: Search again is
    // disabled meanwhile.
    bool NoSearchYet() const { return m_noSearchYet; }
    void SetNoSearchYet(bool none) { m_noSearchYet = none; }
    // The find and replace dialogs' last options (SearchOption bits) and texts.
    std::uint8_t SearchOptions() const { return m_searchOptions; }
    const QString& SearchText() const { return m_searchText; }
    const QString& ReplaceText() const { return m_replaceText; }
    // True when the last Save or Close All did not finish (cancelled, or a
    // failed write): the window's close request then stays open. Save As and
    // Save All leave it alone.
    bool FileCommandCancelled() const { return m_fileCommandCancelled; }
    void SetFileCommandCancelled(bool cancelled) { m_fileCommandCancelled = cancelled; }
    // The Data page's running export, or none (not owned: it frees itself).
    TSaveThread* DataExportWorker() const { return m_dataExportWorker; }
    // Initial folders of the file dialogs, read once at creation.
    const QString& QueryDir() const { return m_queryDir; }
    const QString& ResDir() const { return m_resDir; }
    // The "Open query" and "Save query" dialogs (their title, file name and
    // initial folder persist between runs, as a dialog component's do).
    TQueryFileDialog* OpenSqlDialog() const { return m_openSqlDialog.get(); }
    TQueryFileDialog* SaveSQLDialog() const { return m_saveSQLDialog.get(); }
    // Close requests seen (for tests).
    int CloseQueryCount() const { return m_closeQueryCount; }
    // The saved-password store the login dialog uses on reconnection; not
    // owned. Null: the user's default store.
    void SetSecrets(TSecretBox* secrets) { m_secrets = secrets; }

    // ---- Controls, by their designed names: the window's Qt children, for
    // the window's wiring and for tests. The window alone creates them.
    TCommandList* Commands() const { return m_commands; }
    TImageList* ImageList() const { return m_imageList; }
    QWidget* PanelTreeView() const { return m_panelTreeView; }
    QToolBar* ToolBar1() const { return m_toolBar1; }
    QToolButton* btnRefreshTree() const { return m_btnRefreshTree; }
    QTreeWidget* TreeView() const { return m_treeView; }
    TTreeFilterBox* TreeFilter() const { return m_treeFilter; }
    QSplitter* Splitter1() const { return m_splitter1; }
    QTabWidget* PageControl() const { return m_pageControl; }
    QWidget* PageInfo() const { return m_pageInfo; }
    QPlainTextEdit* MemoInfo() const { return m_memoInfo; }
    TDataPage* PageData() const { return m_pageData; }
    QMenu* TreePoupupMenu() const { return m_treePoupupMenu; }
    QMenu* EditPopup() const { return m_editPopup; }
    QMenu* RefreshPopup() const { return m_refreshPopup; }
    QMenu* NilPopup() const { return m_nilPopup; }

    // ---- Commands, by their designed names (Qt children of the window).
    TCommand* acFileNew() const { return m_acFileNew; }
    TCommand* acFileOpen() const { return m_acFileOpen; }
    TCommand* acFileSave() const { return m_acFileSave; }
    TCommand* acFileSaveAs() const { return m_acFileSaveAs; }
    TCommand* acSaveAll() const { return m_acSaveAll; }
    TCommand* acFileClose() const { return m_acFileClose; }
    TCommand* acCloseAll() const { return m_acCloseAll; }
    TCommand* acExit() const { return m_acExit; }
    TCommand* acInsertName() const { return m_acInsertName; }
    TCommand* acInsertSelect() const { return m_acInsertSelect; }
    TCommand* acInsertCount() const { return m_acInsertCount; }
    TCommand* acExec() const { return m_acExec; }
    // The selection or the statement under the caret.
    TCommand* acExecStatement() const { return m_acExecStatement; }
    // Every statement of the text, one after another.
    TCommand* acExecScript() const { return m_acExecScript; }
    TCommand* acEditUndo() const { return m_acEditUndo; }
    TCommand* acEditRedo() const { return m_acEditRedo; }
    TCommand* acEditCopy() const { return m_acEditCopy; }
    TCommand* acEditCut() const { return m_acEditCut; }
    TCommand* acEditDel() const { return m_acEditDel; }
    TCommand* acEditPaste() const { return m_acEditPaste; }
    TCommand* acEditSelectAll() const { return m_acEditSelectAll; }
    TCommand* acFind() const { return m_acFind; }
    TCommand* acReplace() const { return m_acReplace; }
    TCommand* acSearchAgain() const { return m_acSearchAgain; }
    TCommand* acConnect() const { return m_acConnect; }
    TCommand* acOpenDbfTable() const { return m_acOpenDbfTable; }
    TCommand* acNewSqliteDatabase() const { return m_acNewSqliteDatabase; }
    TCommand* acImportFile() const { return m_acImportFile; }
    TCommand* acRefreshTree() const { return m_acRefreshTree; }
    TCommand* acGetAllTableList() const { return m_acGetAllTableList; }
    TCommand* acGetPatternTableList() const { return m_acGetPatternTableList; }
    TCommand* acLoadFromFile() const { return m_acLoadFromFile; }
    TCommand* acRefreshData() const { return m_acRefreshData; }
    TCommand* acSaveResult() const { return m_acSaveResult; }
    TCommand* acStopSaveRes() const { return m_acStopSaveRes; }
    TCommand* acApplyUpdates() const { return m_acApplyUpdates; }
    TCommand* acCancelUpdates() const { return m_acCancelUpdates; }
    TCommand* acShowMemoView() const { return m_acShowMemoView; }
    TCommand* acPreference() const { return m_acPreference; }
    TCommand* acAbout() const { return m_acAbout; }

    // ---- Command handlers.
    void acExitExecute();
    void acConnectExecute();
    // DataBase > Open dBase table...: the file dialog, then OpenDbfTab.
    void acOpenDbfTableExecute();
    // DataBase > New SQLite database...: the file, an empty database in it, an
    // alias for it, and the session switched to it (NewDatabaseCommand.cpp).
    void acNewSqliteDatabaseExecute();
    // DataBase > Import file as new table...: a CSV, text or dBase file read and typed on a
    // worker, the dialog, then the table made and filled (ImportCommand.cpp).
    void acImportFileExecute();
    void acFileNewExecute();
    void acFileOpenExecute();
    void acFileSaveExecute();
    void acFileSaveAsExecute();
    void acSaveAllExecute();
    void acFileCloseExecute();
    void acCloseAllExecute();
    void acInsertNameExecute();
    void acInsertSelectExecute(TCommand& command);
    void acExecExecute();
    // Ctrl+Enter and Ctrl+F9 on the query tab in front.
    void acExecStatementExecute();
    void acExecScriptExecute();
    void acRefreshTreeExecute(TCommand& command);
    void acPreferenceExecute();
    void acAboutExecute();
    void acStopSaveResExecute();
    // The Data page's file commands (DataFileCommands.cpp).
    void acSaveResultExecute();
    void DataExportFinished();
    void acLoadFromFileExecute();

    // Life cycle (public so that tests can drive them as the events do).
    void FormShow();
    bool FormCloseQuery();

    // The width of the tree panel and the height of the memo viewer as the
    // user left them (written to the settings when the window closes).
    int TreePanelWidth() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateLayout();
    void CreateCommands();
    void CreateMenus();
    void ConnectTree();
    void FormCreate();
    void FormDestroy();
    // The States keys the window writes when it goes.
    struct TWindowLayout {
        int TreeViewWidth = 0;
        int DataMemoViewHeight = 0;
        bool ShowDataMemoView = false;
        bool operator==(const TWindowLayout&) const = default;
    };
    TWindowLayout CurrentLayout() const;
    // Writes the layout; a failed write is shown in the default error box
    // and the window goes on closing.
    void WriteLayout();
    void ShowLogin();
    // The session moves to the login's database: the tree, the Data page and
    // the query tabs' connections are let go first; false when it did not
    // connect (the error was shown). Pending changes are settled before.
    bool SwitchSession(const TLoginFacts& login);
    // Runs `start` (F9, Ctrl+Enter, Ctrl+F9) in `frame` with its completion list closed.
    void StartInFrame(TfQuery& frame, void (TfQuery::*start)());
    // Fills the tree with its change notification off; on every way out the
    // notification is switched on again.
    void FillTreeQuietly(const QString& patternText, bool clearList);
    void ShowStateImage(QTreeWidgetItem* node);
    // Query tabs (QueryTabs.cpp).
    void CreateFileDialogs();
    void WireQueryFrame(TfQuery& frame);
    // Shows the caption of the tab at `index`, with "*" while it is modified.
    void ShowQueryTabCaption(int index);
    // Save on the tab in front; the body of acFileSaveExecute.
    void SaveActiveQueryTab();
    // The file Save writes the tab at `index` to: its QueryFileName, or for a
    // never-saved tab the name chosen in the Save dialog; nothing when cancelled.
    std::optional<QString> SaveTargetOf(int index, TfQuery* frame);
    // Asks "File <caption> not saved! Save?" for the tab in front and runs
    // Save on Yes. True when the tab may be closed.
    bool OfferToSaveActiveTab();
    // The active tab's open transaction: commit, roll back or cancel, as the
    // user says (TfQuery::SettleTransaction); true when none is left open.
    bool SettleActiveTabTransaction();
    // The same for every tab, each brought to the front while it asks; false
    // at the first Cancel (the tabs before it have settled theirs).
    bool SettleAllTabTransactions();
    // Removes the page at `index` and releases its frame; the page to its
    // right comes to the front, or the Info page when it was the last. The
    // page-change handling does not run.
    void ReleaseQueryTab(int index);
    // Switches the page in front without the page-change handling.
    void SetActivePageQuietly(int index);
    void DisconnectAllQueryFrames();
    // Stops the Data page's export and waits for it; its end handling runs at once.
    void StopDataExport();
    // What DataExportFinished restores once the export has ended.
    // `endText` goes to the status bar ("1,200 rows written to ...").
    void DataExportEnded(const QString& endText = QString());
    TExportRun* DataExport();
    // What the Data page asks of the window (DataPageHost.h) besides the above.
    TDataPageCommands DataPageCommands() const override;
    QFont DataPageBaseFont() const override { return font(); }
    // Runs a handler; an error goes to the default error display.
    void Guarded(const std::function<void()>& handler);

    TDM& m_dm;
    TSettings& m_settings;
    int m_queryTabCounter = 1;
    bool m_noSearchYet = true;
    std::uint8_t m_searchOptions = 0;
    QString m_searchText;
    QString m_replaceText;
    bool m_fileCommandCancelled = false;
    TSaveThread* m_dataExportWorker = nullptr;
    QString m_queryDir;
    QString m_resDir;
    std::unique_ptr<TQueryFileDialog> m_openSqlDialog;
    std::unique_ptr<TQueryFileDialog> m_saveSQLDialog;
    int m_closeQueryCount = 0;
    TSecretBox* m_secrets = nullptr;
    TCommandList* m_commands = nullptr;
    TImageList* m_imageList = nullptr;
    QWidget* m_panelTreeView = nullptr;
    QToolBar* m_toolBar1 = nullptr;
    QToolButton* m_btnRefreshTree = nullptr;
    QTreeWidget* m_treeView = nullptr;
    TTreeFilterBox* m_treeFilter = nullptr;
    QSplitter* m_splitter1 = nullptr;
    QTabWidget* m_pageControl = nullptr;
    QWidget* m_pageInfo = nullptr;
    QPlainTextEdit* m_memoInfo = nullptr;
    TDataPage* m_pageData = nullptr;
    QMenu* m_treePoupupMenu = nullptr;
    QMenu* m_editPopup = nullptr;
    QMenu* m_refreshPopup = nullptr;
    QMenu* m_nilPopup = nullptr;
    TCommand* m_acFileNew = nullptr;
    TCommand* m_acFileOpen = nullptr;
    TCommand* m_acFileSave = nullptr;
    TCommand* m_acFileSaveAs = nullptr;
    TCommand* m_acSaveAll = nullptr;
    TCommand* m_acFileClose = nullptr;
    TCommand* m_acCloseAll = nullptr;
    TCommand* m_acExit = nullptr;
    TCommand* m_acInsertName = nullptr;
    TCommand* m_acInsertSelect = nullptr;
    TCommand* m_acInsertCount = nullptr;
    TCommand* m_acExec = nullptr;
    TCommand* m_acExecStatement = nullptr;
    TCommand* m_acExecScript = nullptr;
    TCommand* m_acEditUndo = nullptr;
    TCommand* m_acEditRedo = nullptr;
    TCommand* m_acEditCopy = nullptr;
    TCommand* m_acEditCut = nullptr;
    TCommand* m_acEditDel = nullptr;
    TCommand* m_acEditPaste = nullptr;
    TCommand* m_acEditSelectAll = nullptr;
    TCommand* m_acFind = nullptr;
    TCommand* m_acReplace = nullptr;
    TCommand* m_acSearchAgain = nullptr;
    TCommand* m_acConnect = nullptr;
    TCommand* m_acOpenDbfTable = nullptr;
    TCommand* m_acNewSqliteDatabase = nullptr;
    TCommand* m_acImportFile = nullptr;
    TCommand* m_acRefreshTree = nullptr;
    TCommand* m_acGetAllTableList = nullptr;
    TCommand* m_acGetPatternTableList = nullptr;
    TCommand* m_acLoadFromFile = nullptr;
    TCommand* m_acRefreshData = nullptr;
    TCommand* m_acSaveResult = nullptr;
    TCommand* m_acStopSaveRes = nullptr;
    TCommand* m_acApplyUpdates = nullptr;
    TCommand* m_acCancelUpdates = nullptr;
    TCommand* m_acShowMemoView = nullptr;
    TCommand* m_acPreference = nullptr;
    TCommand* m_acAbout = nullptr;
    QLabel* m_panels[3] = {nullptr, nullptr, nullptr};
    TStatusBusyIndicator* m_busyIndicator = nullptr; // the status bar's, while the main connection works
    int m_treeWidth = 257;
    bool m_treeNotify = true;
    bool m_treeReverting = false;    // taking back a refused expand or collapse
    bool m_labelDoubleClick = false; // a double click on a node's label is being delivered
    bool m_shownOnce = false;
    bool m_destroyed = false;
    // What the last accepted close wrote (or tried to write), so destruction
    // does not write, or report a failure, a second time.
    std::optional<TWindowLayout> m_writtenLayout;
    bool m_pagesQuiet = false;               // programmatic page switches: no page-change handling
    TExportRun* m_dataExport = nullptr;      // the Data page's running export (a Qt child, made on first use)
    std::unique_ptr<TTabKeeper> m_tabKeeper; // none: the tabs' unsaved work is not kept
    QString m_dataActivityText;              // the Data page's text for the third panel
    QString m_dbfDir;                        // where "Open dBase table..." starts: the last table's folder
};
