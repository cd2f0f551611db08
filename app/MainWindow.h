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
// commands), DataPage.cpp (the Data page's controls and handlers), QueryTabs.cpp
// (creating and releasing query tabs, the page change, the query-file
// commands), FindCommands.cpp (find, replace, search again and the question
// before each replacement).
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
class TCommandList;
class TDM;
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

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    TfMain(TDM& dm, TSettings& settings, QWidget* parent = nullptr);
    ~TfMain() override;

    TDM& DM() const { return m_dm; }
    TSettings& Settings() const { return m_settings; }

    // ---- Status bar: the login, the Data page's ordering, the activity of the page in front.
    QLabel* StatusPanel(int index) const;
    void SetStatusText(int panel, const QString& text);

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
    QTreeWidgetItem* SelectedNode() const;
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
    void ReselectShownTable();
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
    bool SettlePendingChanges();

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

    // ---- State kept for the other parts of the shell.
    int QueryTabCounter = 1;
    bool NoSearchYet = true;
    std::uint8_t SearchOptions = 0;
    QString SearchText;
    QString ReplaceText;
    bool FileCommandCancelled = false;
    TSaveThread* DataExportWorker = nullptr; // not owned: a running export frees itself
    QString DataExportStatusText;
    // Initial folders of the file dialogs, read once at creation.
    QString QueryDir;
    QString ResDir;
    // The "Open query" and "Save query" dialogs (their title, file name and
    // initial folder persist between runs, as a dialog component's do).
    std::unique_ptr<TQueryFileDialog> OpenSqlDialog;
    std::unique_ptr<TQueryFileDialog> SaveSQLDialog;
    // Close requests seen (for tests).
    int CloseQueryCount = 0;
    // The saved-password store the login dialog uses on reconnection; not
    // owned. Null: the user's default store.
    TSecretBox* Secrets = nullptr;

    // ---- Controls, by their designed names.
    TCommandList* Commands = nullptr;
    TImageList* ImageList = nullptr;
    QWidget* PanelTreeView = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btnRefreshTree = nullptr;
    QTreeWidget* TreeView = nullptr;
    TTreeFilterBox* TreeFilter = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* PageInfo = nullptr;
    QPlainTextEdit* MemoInfo = nullptr;
    TDataPage* PageData = nullptr;
    QMenu* TreePoupupMenu = nullptr;
    QMenu* EditPopup = nullptr;
    QMenu* RefreshPopup = nullptr;
    QMenu* NilPopup = nullptr;

    // ---- Commands, by their designed names.
    TCommand* acFileNew = nullptr;
    TCommand* acFileOpen = nullptr;
    TCommand* acFileSave = nullptr;
    TCommand* acFileSaveAs = nullptr;
    TCommand* acSaveAll = nullptr;
    TCommand* acFileClose = nullptr;
    TCommand* acCloseAll = nullptr;
    TCommand* acExit = nullptr;
    TCommand* acInsertName = nullptr;
    TCommand* acInsertSelect = nullptr;
    TCommand* acInsertCount = nullptr;
    TCommand* acExec = nullptr;
    TCommand* acExecStatement = nullptr; // the selection or the statement under the caret
    TCommand* acExecScript = nullptr;    // every statement of the text, one after another
    TCommand* acEditUndo = nullptr;
    TCommand* acEditRedo = nullptr;
    TCommand* acEditCopy = nullptr;
    TCommand* acEditCut = nullptr;
    TCommand* acEditDel = nullptr;
    TCommand* acEditPaste = nullptr;
    TCommand* acEditSelectAll = nullptr;
    TCommand* acFind = nullptr;
    TCommand* acReplace = nullptr;
    TCommand* acSearchAgain = nullptr;
    TCommand* acConnect = nullptr;
    TCommand* acOpenDbfTable = nullptr;
    TCommand* acRefreshTree = nullptr;
    TCommand* acGetAllTableList = nullptr;
    TCommand* acGetPatternTableList = nullptr;
    TCommand* acLoadFromFile = nullptr;
    TCommand* acRefreshData = nullptr;
    TCommand* acSaveResult = nullptr;
    TCommand* acStopSaveRes = nullptr;
    TCommand* acApplyUpdates = nullptr;
    TCommand* acCancelUpdates = nullptr;
    TCommand* acShowMemoView = nullptr;
    TCommand* acPreference = nullptr;
    TCommand* acAbout = nullptr;

    // ---- Command handlers.
    void acExitExecute();
    void acConnectExecute();
    // DataBase > Open dBase table...: the file dialog, then OpenDbfTab.
    void acOpenDbfTableExecute();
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
    void DataExportEnded();
    TExportRun* DataExport();
    void SetDataExportStatusText(const QString& text);
    // Runs a handler; an error goes to the default error display.
    void Guarded(const std::function<void()>& handler);

    TDM& m_dm;
    TSettings& m_settings;
    QLabel* m_panels[3] = {nullptr, nullptr, nullptr};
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
    QString m_dbfDir;                        // where "Open dBase table..." starts: the last table's folder
};
