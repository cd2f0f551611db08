// The main window's layout and life cycle: creation (FormCreate), first show,
// close request, destruction (FormDestroy), reconnection and the posted
// close-tab message.
#include "app/MainWindow.h"

#include "app/DataPage.h"
#include "app/ImageList.h"
#include "app/QueryFileDialog.h"
#include "app/TabKeeper.h"
#include "app/TreeFilter.h"
#include "data/DataModule.h"
#include "data/LoginDialog.h"
#include "data/TableTree.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfMain::TfMain(TDM& dm, TSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_dm(dm), m_settings(settings) {
    setObjectName("fMain");
    setMinimumWidth(540);
    // The designed size, centred on the screen, for the restored window;
    // start-up opens it maximized.
    resize(683, 480);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ImageList = new TImageList(this);
    setWindowIcon(ImageList->Icon("connect"));
    CreateLayout();
    CreateCommands();
    CreateMenus();
    ConnectTree();
    CreateFileDialogs();
    FormCreate();
}

TfMain::~TfMain() {
    FormDestroy();
}

void TfMain::CreateLayout() {
    // ---- Tree panel: tool bar and filter box over the tree.
    PanelTreeView = new QWidget(this);
    PanelTreeView->setObjectName("PanelTreeView");
    auto* treeLayout = new QVBoxLayout(PanelTreeView);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    ToolBar1 = new QToolBar(PanelTreeView);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(18, 18));
    ToolBar1->setMovable(false);
    treeLayout->addWidget(ToolBar1);
    TreeFilter = new TTreeFilterBox(PanelTreeView);
    treeLayout->addWidget(TreeFilter);
    TreeView = new QTreeWidget(PanelTreeView);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    TreeView->setIndentation(19);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setExpandsOnDoubleClick(false);
    TreeView->setUniformRowHeights(true);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->setFrameShape(QFrame::NoFrame);
    // The selection keeps its colour when the tree loses the focus.
    QPalette palette = TreeView->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    TreeView->setPalette(palette);
    treeLayout->addWidget(TreeView, 1);
    connect(TreeFilter, &QLineEdit::textChanged, this, [this] { Guarded([this] { FilterTree(); }); });

    // ---- Page control: Info, Data, then the query tabs.
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setFocusPolicy(Qt::NoFocus);
    PageControl->setDocumentMode(true);
    PageInfo = new QWidget;
    PageInfo->setObjectName("PageInfo");
    auto* infoLayout = new QVBoxLayout(PageInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    MemoInfo = new QPlainTextEdit(PageInfo);
    MemoInfo->setObjectName("MemoInfo");
    MemoInfo->setReadOnly(true);
    MemoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoInfo->setFrameShape(QFrame::NoFrame);
    MemoInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(13);
    MemoInfo->setFont(fixed);
    MemoInfo->document()->setDocumentMargin(8);
    infoLayout->addWidget(MemoInfo);
    PageControl->addTab(PageInfo, "Info");
    PageData = new TDataPage(*this, m_dm);
    PageData->setObjectName("PageData");
    PageControl->addTab(PageData, "Data");
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (m_shownOnce && !m_pagesQuiet)
            Guarded([this] { PageControlChange(); });
    });

    // ---- Splitter between the two.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(PanelTreeView);
    Splitter1->addWidget(PageControl);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setHandleWidth(4);
    connect(Splitter1, &QSplitter::splitterMoved, this,
            [this] { m_treeWidth = Splitter1->sizes().value(0); });
    setCentralWidget(Splitter1);

    // ---- Status bar: three panels, the last runs to the right end.
    auto* bar = statusBar();
    bar->setSizeGripEnabled(true);
    const int widths[3] = {150, 200, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(widths[i]);
        m_panels[i]->setContentsMargins(6, 0, 6, 0);
        bar->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
}

QLabel* TfMain::StatusPanel(int index) const {
    return m_panels[index];
}

void TfMain::SetStatusText(int panel, const QString& text) {
    m_panels[panel]->setText(text);
}

int TfMain::QueryTabCount() const {
    return std::max(0, PageControl->count() - FirstQueryPageIndex);
}

bool TfMain::QueryTabActive() const {
    return PageControl->currentIndex() >= FirstQueryPageIndex;
}

bool TfMain::DataPageActive() const {
    return PageControl->currentIndex() == DataPageIndex;
}

bool TfMain::InfoPageActive() const {
    return PageControl->currentIndex() == InfoPageIndex;
}

int TfMain::TreePanelWidth() const {
    // Once the window has been laid out the panel's own width is what the user left.
    return m_shownOnce && PanelTreeView->width() > 0 ? PanelTreeView->width() : m_treeWidth;
}

void TfMain::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
}

void TfMain::FormCreate() {
    NoSearchYet = true;
    // Every data-source notification re-binds the memo viewer (done by the Data page).
    QueryTabCounter = 1;
    ShowLogin();
    PageData->ApplyReadOnly();
    DataExportWorker = nullptr;
    PageData->ApplyDataFont();
    QueryDir = QString::fromStdString(m_settings.Read(SettingsKeys::QueryDir));
    ResDir = QString::fromStdString(m_settings.Read(SettingsKeys::ResDir));
    OpenSqlDialog->InitialDir = QueryDir;
    SaveSQLDialog->InitialDir = QueryDir;
    m_treeWidth = std::max(0, m_settings.Read(SettingsKeys::TreeViewWidth));
    PanelTreeView->resize(m_treeWidth, PanelTreeView->height());
    Splitter1->setSizes({m_treeWidth, std::max(100, width() - m_treeWidth)});
    PageData->SetMemoHeight(m_settings.Read(SettingsKeys::DataMemoViewHeight));
    if (m_settings.Read(SettingsKeys::ShowDataMemoView))
        acShowMemoView->Execute();
}

void TfMain::ShowLogin() {
    SetStatusText(0, m_dm.UserName + "@" + m_dm.AliasName);
    setWindowTitle("Querbit v2.1 ADO - " + m_dm.AliasName);
}

void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce)
        FormShow();
}

void TfMain::FormShow() {
    // Each page comes to the front once, then the Info page; none of these
    // switches runs the page-change handling.
    const bool wasShown = m_shownOnce;
    m_shownOnce = false;
    for (int i = 0; i < PageControl->count(); ++i)
        PageControl->setCurrentIndex(i);
    PageControl->setCurrentIndex(InfoPageIndex);
    m_shownOnce = true;
    (void)wasShown;
    Commands->UpdateAll();
    // The tree panel keeps the width from the settings once the window has its size.
    Splitter1->setSizes({m_treeWidth, std::max(100, Splitter1->width() - m_treeWidth)});
}

void TfMain::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    std::exception_ptr writeError;
    {
        // The tabs' and the window's layout are written while the window is
        // still on screen; when the settings cannot be written (a read-only
        // folder) that is reported once, over the window, and the window
        // closes all the same.
        TSettings::TDeferredWriteErrors deferred(m_settings);
        try {
            canClose = FormCloseQuery();
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
        if (canClose)
            WriteLayout();
        writeError = deferred.FirstError();
    }
    if (writeError)
        ShowDefaultError(writeError);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

bool TfMain::SettlePendingChanges() {
    if (!m_dm.clData.Active() || m_dm.clData.ChangeCount() == 0)
        return true;
    const TMsgButton answer = AskConfirm(this, QStringLiteral("Apply pending changes?"),
                                         TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel);
    if (answer == TMsgButton::Cancel)
        return false;
    if (answer == TMsgButton::No)
        return true; // the command drops them with the rows
    try {
        PageData->acApplyUpdatesExecute();
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return false; // the changes stay pending, the command does not run
    }
    return true;
}

bool TfMain::FormCloseQuery() {
    ++CloseQueryCount;
    if (!SettlePendingChanges())
        return false;
    acStopSaveRes->Execute();
    if (QueryTabCount() == 0)
        return true;
    acCloseAll->Execute();
    return !FileCommandCancelled;
}

void TfMain::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    // The tabs still open keep their files: the window goes without closing them.
    if (m_tabKeeper)
        m_tabKeeper->Stop();
    // A destructor must not throw: each step's error is shown and the rest
    // still runs.
    Guarded([this] { StopDataExport(); });
    PageData->UnbindMemo();
    Guarded([this] { m_dm.DisconnectMainSession(); });
    m_treeNotify = false;
    ReleaseDescriptionLines(TreeView);
    Guarded([this] { DisconnectAllQueryFrames(); });
    // Written at close already, unless it changed since (or the window is
    // destroyed without being closed).
    if (m_writtenLayout != CurrentLayout())
        WriteLayout();
}

TfMain::TWindowLayout TfMain::CurrentLayout() const {
    return {TreePanelWidth(), PageData->MemoHeight(), acShowMemoView->Checked()};
}

void TfMain::WriteLayout() {
    const TWindowLayout layout = CurrentLayout();
    m_writtenLayout = layout;
    Guarded([this, &layout] {
        m_settings.Write(SettingsKeys::TreeViewWidth, layout.TreeViewWidth);
        m_settings.Write(SettingsKeys::DataMemoViewHeight, layout.DataMemoViewHeight);
        m_settings.Write(SettingsKeys::ShowDataMemoView, layout.ShowDataMemoView);
    });
}

void TfMain::LoadTableTreeIfWanted() {
    if (m_settings.Read(SettingsKeys::LoadTableTree))
        FillTreeQuietly(QString(), true);
}

void TfMain::FillTreeQuietly(const QString& patternText, bool clearList) {
    m_treeNotify = false;
    struct TRestore {
        bool& flag;
        ~TRestore() { flag = true; }
    } restore{m_treeNotify};
    FillTableTree(m_dm, TreeView, patternText, clearList);
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i)
        ShowStateImage(TreeView->topLevelItem(i));
    ApplyTreeFilter(TreeView, TreeFilter->text());
    Commands->ScheduleUpdate();
}

void TfMain::acExitExecute() {
    close();
}

void TfMain::acConnectExecute() {
    // Connecting anew drops the Data page's rows: pending changes go to the
    // database first, or away, as the user says.
    if (!SettlePendingChanges())
        return;
    std::unique_ptr<TSecretBox> ownSecrets;
    if (!Secrets)
        ownSecrets = std::make_unique<TSecretBox>(TSecretBox::DefaultKeyPath());
    TLoginFacts login;
    if (!ExecuteLoginDialog(m_settings, Secrets ? *Secrets : *ownSecrets, this, login))
        return;
    m_treeNotify = false;
    ReleaseDescriptionLines(TreeView);
    TreeView->clear();
    m_treeNotify = true;
    MemoInfo->clear();
    PageData->UnbindMemo();
    m_dm.clData.Close();
    m_dm.qData.Close();
    acStopSaveRes->Execute();
    // The tabs stay open; each frame connects again on its next execution.
    DisconnectAllQueryFrames();
    if (!m_dm.ConnectMainSession(login.AliasName, login.UserName, login.Password, login.ConnectionString))
        return;
    ShowLogin();
    QApplication::processEvents();
    LoadTableTreeIfWanted();
}

void TfMain::PostCloseQueryTab() {
    QCoreApplication::postEvent(this, new QEvent(WM_CLOSEQUERYTAB));
}

bool TfMain::event(QEvent* event) {
    // The hint of a tool button or menu item is its tool tip; the status bar
    // keeps its three panels (a status tip would cover them).
    if (event->type() == QEvent::StatusTip)
        return true;
    if (event->type() == WM_CLOSEQUERYTAB) {
        Guarded([this] { acFileClose->Execute(); });
        return true;
    }
    return QMainWindow::event(event);
}
