// The main window's layout and life cycle: creation (FormCreate), first show,
// close request, destruction (FormDestroy), reconnection and the posted
// close-tab message.
#include "app/MainWindow.h"

#include "app/DataPage.h"
#include "app/ImageList.h"
#include "app/QueryFileDialog.h"
#include "app/StatusBusyIndicator.h"
#include "app/TabKeeper.h"
#include "app/TreeFilter.h"
#include "app/WindowGeometry.h"
#include "data/DataModule.h"
#include "data/LoginDialog.h"
#include "data/TableData.h"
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
    // The designed size, centred on the screen; start-up gives the window the
    // user's last geometry, or most of the screen at the first start.
    resize(683, 480);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_imageList = new TImageList(this);
    setWindowIcon(m_imageList->Icon("connect"));
    CreateLayout();
    CreateCommands();
    CreateMenus();
    ConnectTree();
    CreateFileDialogs();
    FormCreate();
}

TfMain::~TfMain() {
    m_dm.OnSessionChanged = nullptr;
    FormDestroy();
}

void TfMain::CreateLayout() {
    // ---- Tree panel: tool bar and filter box over the tree.
    m_panelTreeView = new QWidget(this);
    m_panelTreeView->setObjectName("PanelTreeView");
    auto* treeLayout = new QVBoxLayout(m_panelTreeView);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    m_toolBar1 = new QToolBar(m_panelTreeView);
    m_toolBar1->setObjectName("ToolBar1");
    m_toolBar1->setIconSize(QSize(18, 18));
    m_toolBar1->setMovable(false);
    treeLayout->addWidget(m_toolBar1);
    m_treeFilter = new TTreeFilterBox(m_panelTreeView);
    treeLayout->addWidget(m_treeFilter);
    m_treeView = new QTreeWidget(m_panelTreeView);
    m_treeView->setObjectName("TreeView");
    m_treeView->setHeaderHidden(true);
    m_treeView->setColumnCount(1);
    m_treeView->setIndentation(19);
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeView->setExpandsOnDoubleClick(false);
    m_treeView->setUniformRowHeights(true);
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeView->setFrameShape(QFrame::NoFrame);
    // The selection keeps its colour when the tree loses the focus.
    QPalette palette = m_treeView->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_treeView->setPalette(palette);
    treeLayout->addWidget(m_treeView, 1);
    connect(m_treeFilter, &QLineEdit::textChanged, this, [this] { Guarded([this] { FilterTree(); }); });

    // ---- Page control: Info, Data, then the query tabs.
    m_pageControl = new QTabWidget(this);
    m_pageControl->setObjectName("PageControl");
    m_pageControl->setFocusPolicy(Qt::NoFocus);
    m_pageControl->setDocumentMode(true);
    m_pageInfo = new QWidget;
    m_pageInfo->setObjectName("PageInfo");
    auto* infoLayout = new QVBoxLayout(m_pageInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    m_memoInfo = new QPlainTextEdit(m_pageInfo);
    m_memoInfo->setObjectName("MemoInfo");
    m_memoInfo->setReadOnly(true);
    m_memoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memoInfo->setFrameShape(QFrame::NoFrame);
    m_memoInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(13);
    m_memoInfo->setFont(fixed);
    m_memoInfo->document()->setDocumentMargin(8);
    infoLayout->addWidget(m_memoInfo);
    m_pageControl->addTab(m_pageInfo, "Info");
    m_pageData = new TDataPage(*this, m_dm);
    m_pageData->setObjectName("PageData");
    m_pageControl->addTab(m_pageData, "Data");
    connect(m_pageControl, &QTabWidget::currentChanged, this, [this] {
        if (m_shownOnce && !m_pagesQuiet)
            Guarded([this] { PageControlChange(); });
    });

    // ---- Splitter between the two.
    m_splitter1 = new QSplitter(Qt::Horizontal, this);
    m_splitter1->setObjectName("Splitter1");
    m_splitter1->setChildrenCollapsible(false);
    m_splitter1->addWidget(m_panelTreeView);
    m_splitter1->addWidget(m_pageControl);
    m_splitter1->setStretchFactor(0, 0);
    m_splitter1->setStretchFactor(1, 1);
    m_splitter1->setHandleWidth(4);
    connect(m_splitter1, &QSplitter::splitterMoved, this,
            [this] { m_treeWidth = m_splitter1->sizes().value(0); });
    setCentralWidget(m_splitter1);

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
    m_busyIndicator = new TStatusBusyIndicator(bar);
}

QLabel* TfMain::StatusPanel(int index) const {
    return m_panels[index];
}

void TfMain::SetStatusText(int panel, const QString& text) {
    m_panels[panel]->setText(text);
}

void TfMain::SetStatusToolTip(int panel, const QString& text) {
    m_panels[panel]->setToolTip(text);
}

int TfMain::QueryTabCount() const {
    return std::max(0, m_pageControl->count() - FirstQueryPageIndex);
}

bool TfMain::QueryTabActive() const {
    return m_pageControl->currentIndex() >= FirstQueryPageIndex;
}

bool TfMain::DataPageActive() const {
    return m_pageControl->currentIndex() == DataPageIndex;
}

bool TfMain::InfoPageActive() const {
    return m_pageControl->currentIndex() == InfoPageIndex;
}

int TfMain::TreePanelWidth() const {
    // Once the window has been laid out the panel's own width is what the user left.
    return m_shownOnce && m_panelTreeView->width() > 0 ? m_panelTreeView->width() : m_treeWidth;
}

void TfMain::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
}

void TfMain::FormCreate() {
    m_noSearchYet = true;
    // Every data-source notification re-binds the memo viewer (done by the Data page).
    m_queryTabCounter = 1;
    // The main connection found again after a loss may be on another host.
    m_dm.OnSessionChanged = [this] { ShowLogin(); };
    ShowLogin();
    m_pageData->ApplyReadOnly();
    m_dataExportWorker = nullptr;
    m_pageData->ApplyDataFont();
    m_queryDir = QString::fromStdString(m_settings.Read(SettingsKeys::QueryDir));
    m_resDir = QString::fromStdString(m_settings.Read(SettingsKeys::ResDir));
    m_openSqlDialog->InitialDir = m_queryDir;
    m_saveSQLDialog->InitialDir = m_queryDir;
    m_treeWidth = std::max(0, m_settings.Read(SettingsKeys::TreeViewWidth));
    m_panelTreeView->resize(m_treeWidth, m_panelTreeView->height());
    m_splitter1->setSizes({m_treeWidth, std::max(100, width() - m_treeWidth)});
    m_pageData->SetMemoHeight(m_settings.Read(SettingsKeys::DataMemoViewHeight));
    if (m_settings.Read(SettingsKeys::ShowDataMemoView))
        m_acShowMemoView->Execute();
}

void TfMain::ShowLogin() {
    SetStatusText(0, m_dm.SessionStatusText());
    StatusPanel(0)->setToolTip(m_dm.SessionDescription());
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
    for (int i = 0; i < m_pageControl->count(); ++i)
        m_pageControl->setCurrentIndex(i);
    m_pageControl->setCurrentIndex(InfoPageIndex);
    m_shownOnce = true;
    (void)wasShown;
    m_commands->UpdateAll();
    // The tree panel keeps the width from the settings once the window has its size.
    m_splitter1->setSizes({m_treeWidth, std::max(100, m_splitter1->width() - m_treeWidth)});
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
        m_pageData->acApplyUpdatesExecute();
    } catch (...) {
        ShowDefaultError(std::current_exception());
        return false; // the changes stay pending, the command does not run
    }
    return true;
}

bool TfMain::FormCloseQuery() {
    ++m_closeQueryCount;
    if (!SettlePendingChanges())
        return false;
    m_acStopSaveRes->Execute();
    if (QueryTabCount() == 0)
        return true;
    m_acCloseAll->Execute();
    return !m_fileCommandCancelled;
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
    m_pageData->UnbindMemo();
    Guarded([this] { m_dm.DisconnectMainSession(); });
    m_treeNotify = false;
    ReleaseDescriptionLines(m_treeView);
    Guarded([this] { DisconnectAllQueryFrames(); });
    // Written at close already, unless it changed since (or the window is
    // destroyed without being closed).
    if (m_writtenLayout != CurrentLayout())
        WriteLayout();
}

TfMain::TWindowLayout TfMain::CurrentLayout() const {
    return {TreePanelWidth(), m_pageData->MemoHeight(), m_acShowMemoView->Checked()};
}

void TfMain::WriteLayout() {
    const TWindowLayout layout = CurrentLayout();
    m_writtenLayout = layout;
    Guarded([this, &layout] {
        m_settings.Write(SettingsKeys::TreeViewWidth, layout.TreeViewWidth);
        m_settings.Write(SettingsKeys::DataMemoViewHeight, layout.DataMemoViewHeight);
        m_settings.Write(SettingsKeys::ShowDataMemoView, layout.ShowDataMemoView);
        if (m_shownOnce)
            WriteWindowGeometry(*this, m_settings);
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
    FillTableTree(m_dm, m_treeView, patternText, clearList);
    for (int i = 0; i < m_treeView->topLevelItemCount(); ++i)
        ShowStateImage(m_treeView->topLevelItem(i));
    ApplyTreeFilter(m_treeView, m_treeFilter->text());
    m_commands->ScheduleUpdate();
}

void TfMain::acExitExecute() {
    close();
}

void TfMain::acConnectExecute() {
    // Connecting anew drops the Data page's rows: pending changes go to the
    // database first, or away, as the user says.
    if (!SettlePendingChanges() || !SettleAllTabTransactions())
        return;
    std::unique_ptr<TSecretBox> ownSecrets;
    if (!m_secrets)
        ownSecrets = std::make_unique<TSecretBox>(TSecretBox::DefaultKeyPath());
    TLoginFacts login;
    if (!ExecuteLoginDialog(m_settings, m_secrets ? *m_secrets : *ownSecrets, this, login))
        return;
    SwitchSession(login);
}

bool TfMain::SwitchSession(const TLoginFacts& login) {
    // The tabs connect anew: an open transaction is settled first.
    if (!SettleAllTabTransactions())
        return false;
    m_treeNotify = false;
    ReleaseDescriptionLines(m_treeView);
    m_treeView->clear();
    m_treeNotify = true;
    m_memoInfo->clear();
    m_pageData->UnbindMemo();
    // A table of the same name on the new connection is another table: it
    // opens anew, not as the rows shown here.
    CloseTableData(m_dm);
    m_acStopSaveRes->Execute();
    // The tabs stay open; each frame connects again on its next execution.
    DisconnectAllQueryFrames();
    if (!m_dm.ConnectMainSession(login.AliasName, login.UserName, login.Password, login.ConnectionString))
        return false;
    ShowLogin();
    QApplication::processEvents();
    LoadTableTreeIfWanted();
    return true;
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
        Guarded([this] { m_acFileClose->Execute(); });
        return true;
    }
    return QMainWindow::event(event);
}
