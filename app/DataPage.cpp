// The Data page: its controls bound to DSData, the opening of the selected
// table's rows, title-click sorting, the memo viewer, and the Data commands.
#include "app/DataPage.h"

#include "app/MainWindow.h"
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
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"

#include <QLabel>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

TDataPage::TDataPage(TfMain& main, TDM& dm, QWidget* parent) : QWidget(parent), m_main(main), m_dm(dm) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName("ToolBar2");
    ToolBar2->setIconSize(QSize(18, 18));
    ToolBar2->setMovable(false);
    DBNavigator = new TDBNavigator(ToolBar2);
    DBNavigator->setObjectName("DBNavigator");
    DBNavigator->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                    TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                                    TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    ToolBar2->addWidget(DBNavigator);
    layout->addWidget(ToolBar2);

    MemoSplit = new QSplitter(Qt::Vertical, this);
    MemoSplit->setObjectName("MemoSplit");
    MemoSplit->setChildrenCollapsible(false);
    MemoSplit->setHandleWidth(3);
    MemoView = new TDBMemo(MemoSplit);
    MemoView->setObjectName("MemoView");
    MemoView->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoView->hide();
    GridData = new TDBGrid(MemoSplit);
    GridData->setObjectName("GridData");
    GridData->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoSplit->addWidget(MemoView);
    MemoSplit->addWidget(GridData);
    MemoSplit->setStretchFactor(0, 0);
    MemoSplit->setStretchFactor(1, 1);
    connect(MemoSplit, &QSplitter::splitterMoved, this, [this] {
        if (MemoView->isVisible())
            m_memoHeight = MemoSplit->sizes().value(0);
    });
    layout->addWidget(MemoSplit, 1);

    GridData->SetDataSource(&m_dm.DSData);
    MemoView->SetDataSource(&m_dm.DSData);
    DBNavigator->SetDataSource(&m_dm.DSData);
    m_dataChangeId = m_dm.DSData.AddOnDataChange([this] { BindMemo(); });

    connect(GridData, &TDBGrid::TitleClick, this, [this](const QString& fieldName) {
        try {
            GridDataTitleClick(fieldName);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    });
    connect(GridData, &TDBGrid::ColEnter, this, [this] { GridDataColEnter(); });
    // The second status panel's tool tip counts the rows held.
    TDataSetModel* model = GridData->DataModel();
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
    DBNavigator->OnLast = fetchAll;
    GridData->OnLast = fetchAll;
    m_fetchAll = new TFetchAllRun(m_dm.clData, this);
    connect(m_fetchAll, &TFetchAllRun::Progress, this, [this](int rows) {
        GridData->DataModel()->ShowHeldRows();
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
    delete m_fetchAll; // no reading past the page, whatever the order of the children
    m_fetchAll = nullptr;
    m_dm.DSData.RemoveOnDataChange(m_dataChangeId);
    GridData->SetDataSource(nullptr);
    MemoView->SetDataSource(nullptr);
    DBNavigator->SetDataSource(nullptr);
}

void TDataPage::CreateToolBar() {
    ToolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar2->addSeparator();
    ToolBar2->addAction(m_main.acRefreshData->Action());
    ToolBar2->addSeparator();
    ToolBar2->addAction(m_main.acSaveResult->Action());
    ToolBar2->addAction(m_main.acStopSaveRes->Action());
    ToolBar2->addSeparator();
    ToolBar2->addAction(m_main.acApplyUpdates->Action());
    ToolBar2->addAction(m_main.acCancelUpdates->Action());
    ToolBar2->addSeparator();
    ToolBar2->addAction(m_main.acShowMemoView->Action());
}

void TDataPage::UnbindMemo() {
    MemoView->ClearField();
}

bool TDataPage::OpenRows(QTreeWidgetItem* node, const QString& sortFieldName) {
    // Another table, or the shown one sorted anew, drops the rows held:
    // pending changes are settled first.
    const bool otherRows =
        node && (!sortFieldName.isEmpty() || TableNodeOf(node)->text(0) != DataTableName(m_dm));
    if (otherRows && !m_main.SettlePendingChanges()) {
        m_main.ReselectShownTable();
        ShowSortArrow(); // a title click may have turned it
        return false;
    }
    UnbindMemo();
    StopFetchAll();
    SetFetchStatus(QString());
    OpenTableData(m_dm, node, sortFieldName);
    m_main.SetStatusText(1, OrderingLine());
    ShowSortArrow();
    BindMemo();
    return true;
}

void TDataPage::ShowSortArrow() {
    const bool sorted = m_dm.clData.Active() && !OrderingLine().isEmpty();
    GridData->ShowSortColumn(sorted ? m_dm.SortFieldName : QString(), m_dm.SortDescending);
}

QString TDataPage::RowCountText(long long rows) {
    QString digits = QString::number(rows < 0 ? -rows : rows);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(','));
    return (rows < 0 ? "-" : "") + digits + (rows == 1 ? " row" : " rows");
}

void TDataPage::UpdateRowCountHint() {
    m_main.StatusPanel(1)->setToolTip(m_dm.clData.Active() ? RowCountText(m_dm.clData.RecordCount())
                                                           : QString());
}

QString TDataPage::OrderingLine() const {
    return DataOrderLine(m_dm);
}

void TDataPage::GridDataTitleClick(const QString& fieldName) {
    if (SkipNextTitleClick) {
        SkipNextTitleClick = false;
        return;
    }
    OpenRows(m_main.SelectedNode(), fieldName);
}

void TDataPage::GridDataColEnter() {
    BindMemo();
}

void TDataPage::BindMemo() {
    if (MemoView->isVisibleTo(this) && m_dm.clData.Active())
        MemoView->SetField(GridData->SelectedFieldName());
}

void TDataPage::acRefreshDataExecute() {
    if (!m_main.SettlePendingChanges())
        return;
    TBusyCursor busy;
    UnbindMemo();
    StopFetchAll();
    SetFetchStatus(QString());
    m_dm.qData.Close();
    m_dm.clData.Close();
    m_dm.clData.Open();
    BindMemo();
}

void TDataPage::acApplyUpdatesExecute() {
    if (m_dm.clData.ChangeCount() > 0) {
        TBusyCursor busy;
        try {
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
    SetMemoVisible(m_main.acShowMemoView->Checked());
    BindMemo();
}

void TDataPage::SetMemoVisible(bool visible) {
    MemoView->setVisible(visible);
    if (visible) {
        const int total = std::max(MemoSplit->height(), m_memoHeight + 60);
        MemoSplit->setSizes({m_memoHeight, total - m_memoHeight});
    }
}

bool TDataPage::MemoVisible() const {
    return MemoView->isVisibleTo(this);
}

int TDataPage::MemoHeight() const {
    return MemoView->isVisible() && MemoView->height() > 0 ? MemoView->height() : m_memoHeight;
}

void TDataPage::SetMemoHeight(int height) {
    m_memoHeight = std::max(20, height);
    if (MemoVisible())
        SetMemoVisible(true);
}

void TDataPage::ApplyReadOnly() {
    m_dm.clData.SetReadOnly(m_main.Settings().Read(SettingsKeys::ReadOnlyDataTab));
    // The navigator learns the new state at once; the grid asks the dataset
    // at every edit.
    DBNavigator->UpdateButtons();
}

void TDataPage::ApplyDataFont() {
    const TFontSpec spec = LoadFont(m_main.Settings(), SettingsKeys::DataFontSection, m_main.font());
    GridData->setFont(spec.Font);
    QPalette palette = GridData->palette();
    palette.setColor(QPalette::Text, spec.QtColor());
    GridData->setPalette(palette);
}

QString TDataPage::CurrentCellText() const {
    return GridData->SelectedText();
}

void TDataPage::FetchAllRows() {
    TDataSet& data = m_dm.clData;
    if (!data.Active() || FetchingAll())
        return;
    if (m_dm.clData.AllFetched()) {
        data.Last();
        return;
    }
    m_stopFetch->setEnabled(true);
    SetFetchStatus(RowCountText(m_dm.clData.RecordCount()) + QChar(0x2026));
    m_fetchAll->Start();
}

bool TDataPage::FetchingAll() const {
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
    GridData->DataModel()->ShowHeldRows();
    SetFetchStatus(RowCountText(data.RecordCount()));
    if (const std::exception_ptr error = m_fetchAll->Error()) {
        ShowDefaultError(error);
        return;
    }
    // Every row is held now: Last only moves. A record being edited stays.
    if (!stopped && data.State() == TDataSetState::dsBrowse)
        data.Last();
}

void TDataPage::SetFetchStatus(const QString& text) {
    // Only the reading's own text is replaced (an export may have put its own there).
    if (text.isEmpty() && m_fetchStatus.isEmpty())
        return;
    if (text.isEmpty() && m_main.DataExportStatusText != m_fetchStatus) {
        m_fetchStatus.clear();
        return;
    }
    m_fetchStatus = text;
    m_main.DataExportStatusText = text;
    if (m_main.DataPageActive())
        m_main.SetStatusText(2, text);
}
