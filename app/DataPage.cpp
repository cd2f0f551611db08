// The Data page: its controls bound to DSData, the opening of the selected
// table's rows, title-click sorting, the memo viewer, and the Data commands.
#include "app/DataPage.h"

#include "app/DataPageHost.h"
#include "data/DataModule.h"
#include "data/Fonts.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "data/access/FetchAllRun.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBMemo.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "platform/core/Exception.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/AnsweringWait.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"

#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

TDataPage::TDataPage(TDataPageHost& host, TDM& dm, QWidget* parent)
    : QWidget(parent), m_host(host), m_dm(dm) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar2 = new QToolBar(this);
    m_toolBar2->setObjectName("ToolBar2");
    m_toolBar2->setIconSize(QSize(18, 18));
    m_toolBar2->setMovable(false);
    m_dbNavigator = new TDBNavigator(m_toolBar2);
    m_dbNavigator->setObjectName("DBNavigator");
    m_dbNavigator->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                      TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                                      TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    m_toolBar2->addWidget(m_dbNavigator);
    layout->addWidget(m_toolBar2);

    m_memoSplit = new QSplitter(Qt::Vertical, this);
    m_memoSplit->setObjectName("MemoSplit");
    m_memoSplit->setChildrenCollapsible(false);
    m_memoSplit->setHandleWidth(3);
    m_memoView = new TDBMemo(m_memoSplit);
    m_memoView->setObjectName("MemoView");
    m_memoView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_memoView->hide();
    m_gridData = new TDBGrid(m_memoSplit);
    m_gridData->setObjectName("GridData");
    m_gridData->setContextMenuPolicy(Qt::CustomContextMenu);
    m_memoSplit->addWidget(m_memoView);
    m_memoSplit->addWidget(m_gridData);
    m_memoSplit->setStretchFactor(0, 0);
    m_memoSplit->setStretchFactor(1, 1);
    connect(m_memoSplit, &QSplitter::splitterMoved, this, [this] {
        if (m_memoView->isVisible())
            m_memoHeight = m_memoSplit->sizes().value(0);
    });
    layout->addWidget(m_memoSplit, 1);

    m_gridData->SetDataSource(&m_dm.DSData);
    m_memoView->SetDataSource(&m_dm.DSData);
    m_dbNavigator->SetDataSource(&m_dm.DSData);
    m_dataChangeId = m_dm.DSData.AddOnDataChange([this] {
        BindMemo();
        RowsOpenChanged();
    });

    connect(m_gridData, &TDBGrid::TitleClick, this, [this](const QString& fieldName) {
        try {
            GridDataTitleClick(fieldName);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    });
    connect(m_gridData, &TDBGrid::ColEnter, this, [this] { GridDataColEnter(); });
    // The second status panel's tool tip counts the rows held.
    TDataSetModel* model = m_gridData->DataModel();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { UpdateRowCountHint(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateRowCountHint(); });

    // Last and Ctrl+End read the rest of the rows without stopping the window.
    auto fetchAll = [this] {
        try {
            FetchAllRows();
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    };
    m_dbNavigator->OnLast = fetchAll;
    m_gridData->OnLast = fetchAll;
    m_fetchAll = new TFetchAllRun(m_dm.clData, this);
    connect(m_fetchAll, &TFetchAllRun::Progress, this, [this](int rows) {
        m_gridData->DataModel()->ShowHeldRows();
        SetFetchStatus(RowCountText(rows) + QChar(0x2026));
    });
    connect(m_fetchAll, &TFetchAllRun::Finished, this, [this](bool stopped) { FetchAllFinished(stopped); });
    // Wherever the focus is in the window (the tree, the navigator's click
    // leaves it there), while the page is shown.
    m_stopFetch = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopFetch->setContext(Qt::WindowShortcut);
    m_stopFetch->setEnabled(false);
    connect(m_stopFetch, &QShortcut::activated, this, [this] { StopFetchAll(); });
}

TDataPage::~TDataPage() {
    // The window may already be partly gone (the page is one of its Qt
    // children): nothing that ends here reports to it.
    m_fetchAll->disconnect(this);
    m_gridData->DataModel()->disconnect(this);
    delete m_fetchAll; // no reading past the page, whatever the order of the children
    m_fetchAll = nullptr;
    m_dm.DSData.RemoveOnDataChange(m_dataChangeId);
    m_gridData->SetDataSource(nullptr);
    m_memoView->SetDataSource(nullptr);
    m_dbNavigator->SetDataSource(nullptr);
}

// Each call appends another set of buttons, so call it once, when the host's commands exist: their
// pointers are used without a null test.
void TDataPage::CreateToolBar() {
    const TDataPageCommands commands = m_host.DataPageCommands();
    m_toolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar2->addSeparator();
    m_toolBar2->addAction(commands.RefreshData->Action());
    m_toolBar2->addSeparator();
    m_toolBar2->addAction(commands.SaveResult->Action());
    m_toolBar2->addAction(commands.StopSaveRes->Action());
    m_toolBar2->addSeparator();
    m_toolBar2->addAction(commands.ApplyUpdates->Action());
    m_toolBar2->addAction(commands.CancelUpdates->Action());
    m_toolBar2->addSeparator();
    m_toolBar2->addAction(commands.ShowMemoView->Action());
}

void TDataPage::UnbindMemo() {
    m_memoView->ClearField();
}

bool TDataPage::OpenRows(QTreeWidgetItem* node, const QString& sortFieldName) {
    // Another table, or the shown one sorted anew, drops the rows held:
    // pending changes are settled first.
    const bool otherRows =
        node && (!sortFieldName.isEmpty() || TableNodeOf(node)->text(0) != DataTableName(m_dm));
    if (otherRows && !m_host.SettlePendingChanges()) {
        m_host.ReselectShownTable();
        ShowSortArrow(); // a title click may have turned it
        return false;
    }
    UnbindMemo();
    StopFetchAll();
    SetFetchStatus(QString());
    {
        const QString table = node ? TableNodeOf(node)->text(0) : QString();
        const TAnsweringScope answering(
            sortFieldName.isEmpty() ? QStringLiteral("Opening %1...").arg(table)
                                    : QStringLiteral("Sorting %1 by %2...").arg(table, sortFieldName));
        OpenTableData(m_dm, node, sortFieldName);
    }
    // The server may have changed since (another host after a lost connection).
    ApplyReadOnly();
    const std::string readOnlyReason = m_dm.MainSession.ServerInUse().ReadOnlyReason;
    if (!readOnlyReason.empty() && m_dm.clData.Active())
        SetFetchStatus(QString::fromStdString("read-only: " + readOnlyReason));
    m_host.SetStatusText(1, OrderingLine());
    ShowSortArrow();
    BindMemo();
    return true;
}

void TDataPage::ShowSortArrow() {
    const bool sorted = m_dm.clData.Active() && !OrderingLine().isEmpty();
    m_gridData->ShowSortColumn(sorted ? m_dm.SortFieldName : QString(), m_dm.SortDescending);
}

// Works on the digits without the sign, so no comma can follow a minus. Going from right to left
// keeps the positions still to come valid: 1234567 gets a comma at 4, then at 1, and gives
// "1,234,567 rows". Only exactly 1 takes the singular; 0 gives "0 rows".
QString TDataPage::RowCountText(long long rows) {
    QString digits = QString::number(rows < 0 ? -rows : rows);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(','));
    return (rows < 0 ? "-" : "") + digits + (rows == 1 ? " row" : " rows");
}

QString TDataPage::FetchEndText(long long rows, bool stopped) {
    return stopped ? RowCountText(rows) + QStringLiteral(" (stopped)") : RowCountText(rows);
}

void TDataPage::RowsOpenChanged() {
    const bool open = m_dm.clData.Active();
    if (open == m_rowsOpen)
        return;
    m_rowsOpen = open;
    if (open)
        return;
    // Closed rows (another connection, a failed opening, a refresh on its
    // way) leave nothing that describes them: no count, no ordering line.
    // Whoever reopens them writes these anew.
    SetFetchStatus(QString());
    m_host.SetStatusText(1, QString());
    UpdateRowCountHint();
}

void TDataPage::UpdateRowCountHint() {
    m_host.SetStatusToolTip(1, m_dm.clData.Active() ? RowCountText(m_dm.clData.RecordCount()) : QString());
}

QString TDataPage::OrderingLine() const {
    return DataOrderLine(m_dm);
}

// The skip flag works once: it swallows one click and resets itself. Otherwise the click reopens
// the rows of the node selected in the tree, sorted by the clicked field.
void TDataPage::GridDataTitleClick(const QString& fieldName) {
    if (m_skipNextTitleClick) {
        m_skipNextTitleClick = false;
        return;
    }
    OpenRows(m_host.SelectedNode(), fieldName);
}

void TDataPage::GridDataColEnter() {
    BindMemo();
}

// isVisibleTo asks whether the memo is shown within the page, so binding also works while the page
// itself is hidden. With the memo hidden this does nothing, which is why showing it must be
// followed by another call.
void TDataPage::BindMemo() {
    if (m_memoView->isVisibleTo(this) && m_dm.clData.Active())
        m_memoView->SetField(m_gridData->SelectedFieldName());
}

void TDataPage::acRefreshDataExecute() {
    if (!m_host.SettlePendingChanges())
        return;
    TBusyCursor busy;
    UnbindMemo();
    StopFetchAll();
    SetFetchStatus(QString());
    m_dm.qData.Close();
    m_dm.clData.Close();
    {
        const TAnsweringScope answering(QStringLiteral("Reading %1...").arg(DataTableName(m_dm)));
        m_dm.clData.Open();
    }
    m_host.SetStatusText(1, OrderingLine());
    BindMemo();
}

bool TDataPage::CanRefresh() const {
    if (m_dm.clData.Active())
        return true;
    const TConnection& session = m_dm.MainSession;
    return !DataTableName(m_dm).isEmpty() && (session.Connected() || session.Lost());
}

void TDataPage::acApplyUpdatesExecute() {
    if (m_dm.clData.ChangeCount() > 0) {
        TBusyCursor busy;
        try {
            const TAnsweringScope answering(QStringLiteral("Applying the changes..."));
            m_dm.clData.ApplyUpdates();
        } catch (const std::exception& e) {
            // The box says what failed; every caller (the command, the
            // question before a new connection) still learns that it did, and
            // the changes stay pending.
            throw Exception(
                ErrorText(QStringLiteral("Apply error:"), QString::fromUtf8(e.what())).toStdString());
        }
    }
}

void TDataPage::acCancelUpdatesExecute() {
    m_dm.clData.CancelUpdates();
}

void TDataPage::acShowMemoViewExecute() {
    // The command's checked state decides, not the memo's present one. Visibility comes first,
    // since BindMemo ignores a hidden memo.
    SetMemoVisible(m_host.DataPageCommands().ShowMemoView->Checked());
    BindMemo();
}

void TDataPage::SetMemoVisible(bool visible) {
    m_memoView->setVisible(visible);
    if (visible) {
        // Reserves at least 60 for the grid, even when the splitter has no real height yet. With a
        // memo height of 89, a splitter of 400 is split 89 and 311; one of 100 is asked for 89 and
        // 60, which Qt scales to fit.
        const int total = std::max(m_memoSplit->height(), m_memoHeight + 60);
        m_memoSplit->setSizes({m_memoHeight, total - m_memoHeight});
    }
}

bool TDataPage::MemoVisible() const {
    return m_memoView->isVisibleTo(this);
}

int TDataPage::MemoHeight() const {
    // The widget's own height counts only while it is really on screen; otherwise the remembered
    // one is returned, so a hidden memo or page does not lose the setting.
    return m_memoView->isVisible() && m_memoView->height() > 0 ? m_memoView->height() : m_memoHeight;
}

void TDataPage::SetMemoHeight(int height) {
    // Heights below 20 are raised to 20, so a stored 0 cannot make the memo vanish. A shown memo
    // is resized at once, a hidden one when it is next shown.
    m_memoHeight = std::max(20, height);
    if (MemoVisible())
        SetMemoVisible(true);
}

void TDataPage::ApplyReadOnly() {
    // A server that takes no changes (a standby, read-only transactions)
    // makes the rows read-only too, whatever the setting says.
    const bool serverReadOnly = !m_dm.MainSession.ServerInUse().ReadOnlyReason.empty();
    m_dm.clData.SetReadOnly(serverReadOnly || m_host.Settings().Read(SettingsKeys::ReadOnlyDataTab));
    // The navigator learns the new state at once; the grid asks the dataset
    // at every edit.
    m_dbNavigator->UpdateButtons();
}

void TDataPage::ApplyDataFont() {
    const TFontSpec spec =
        LoadFont(m_host.Settings(), SettingsKeys::DataFontSection, m_host.DataPageBaseFont());
    m_gridData->setFont(spec.Font);
    // A QFont carries no colour, so the text colour goes to the grid through its palette.
    QPalette palette = m_gridData->palette();
    palette.setColor(QPalette::Text, spec.QtColor());
    m_gridData->setPalette(palette);
}

QString TDataPage::CurrentCellText() const {
    return m_gridData->SelectedText();
}

void TDataPage::FetchAllRows() {
    TDataSet& data = m_dm.clData;
    if (!data.Active() || FetchingAll())
        return;
    // With all rows held there is nothing to read: the cursor moves at once, without the status
    // text or Esc.
    if (m_dm.clData.AllFetched()) {
        data.Last();
        return;
    }
    // Esc and the first count are set up before Start, so whatever FetchAllFinished does later has
    // the last word.
    m_stopFetch->setEnabled(true);
    SetFetchStatus(RowCountText(m_dm.clData.RecordCount()) + QChar(0x2026));
    m_fetchAll->Start();
}

bool TDataPage::FetchingAll() const {
    // The pointer is null before the constructor creates the run and after the destructor deletes
    // it.
    return m_fetchAll && m_fetchAll->Running();
}

void TDataPage::StopFetchAll() {
    if (FetchingAll())
        m_fetchAll->Stop();
}

void TDataPage::FetchAllFinished(bool stopped) {
    m_stopFetch->setEnabled(false);
    TClientDataSet& data = m_dm.clData;
    if (!data.Active()) {
        SetFetchStatus(QString());
        return;
    }
    m_gridData->DataModel()->ShowHeldRows();
    SetFetchStatus(FetchEndText(data.RecordCount(), stopped));
    if (const std::exception_ptr error = m_fetchAll->Error()) {
        ShowDefaultError(error);
        return;
    }
    // Every row is held now: Last only moves. A record being edited stays.
    if (!stopped && data.State() == TDataSetState::dsBrowse)
        data.Last();
}

// An empty text clears the panel, but only while it still holds what was last written here. If the
// reading left "25 rows" and an export then wrote its own text, clearing merely forgets "25 rows".
// A text that is not empty is written without that check.
void TDataPage::SetFetchStatus(const QString& text) {
    // Only the reading's own text is replaced (an export may have put its own there).
    if (text.isEmpty() && m_fetchStatus.isEmpty())
        return;
    if (text.isEmpty() && m_host.DataActivityText() != m_fetchStatus) {
        m_fetchStatus.clear();
        return;
    }
    m_fetchStatus = text;
    m_host.SetDataActivityText(text);
}
