#include "query/QueryFrame.h"

#include "chart/DataSetRows.h"
#include "chart/ResultChart.h"
#include "data/DataModule.h"
#include "data/Fonts.h"
#include "data/access/FetchAllRun.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBMemo.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "data/grid/GridText.h"
#include "export/ExportRun.h"
#include "export/ResultSource.h"
#include "export/SaveThread.h"
#include "platform/secret/Wipe.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/ThemeIcon.h"
#include "platform/ui/Ui.h"
#include "query/InsertSpacing.h"
#include "query/NameCompleter.h"
#include "query/ParamGrid.h"
#include "query/ParamPage.h"
#include "query/SqlThread.h"
#include "query/editor/SqlEditor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& hint, const QString& text,
                        const char* iconName, bool checkable = false) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setText(text);
    button->setIcon(ThemeIcon({iconName}));
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    return button;
}

// The size of the first widget of a splitter that has been laid out, else
// the remembered one.
int FirstSize(const QSplitter* splitter, int remembered) {
    if (!splitter->isVisible())
        return remembered;
    const QList<int> sizes = splitter->sizes();
    return sizes.isEmpty() ? remembered : sizes.front();
}

} // namespace

bool RunTookOverAMinute(const QTime& start, const QTime& end) {
    return std::abs(start.msecsTo(end)) > 60 * 1000;
}

TfQuery::TfQuery(TDM& dm, QWidget* parent)
    : QWidget(parent), FrameQuery(&FrameConnection), FrameResult(&FrameQuery), DataSource(&FrameResult),
      m_dm(dm), m_connectionThread(std::make_unique<QThread>()),
      m_threadContext(std::make_unique<QObject>()) {
    setObjectName("fQuery");
    Beep = [] { QApplication::beep(); };
    FrameResult.SetPacketRecords(30);
    FrameResult.SetReadOnly(true);

    // The connection's own thread: an event loop that runs the driver calls
    // and the statement jobs.
    m_connectionThread->setObjectName("QueryConnection");
    m_connectionThread->start();
    m_threadContext->moveToThread(m_connectionThread.get());
    FrameConnection.MoveToThread(m_connectionThread.get());

    CreateLayout();
    DBNavigator->OnLast = [this] { FetchAllForGrid(); };
    DBGrid->OnLast = [this] { FetchAllForGrid(); };
    m_export = new TExportRun(
        this, [this](const QString& text) { SetStatusText(text); }, [this] { ExportEnded(); });
}

TfQuery::~TfQuery() {
    m_closing = true;
    StopFetchAll();
    StopExport();
    StopStatement();
    DBGrid->SetDataSource(nullptr);
    MemoView->SetDataSource(nullptr);
    DBNavigator->SetDataSource(nullptr);
    try {
        FrameResult.Close();
        FrameConnection.Close();
        // Back to this thread, so the connection is released here once its
        // own thread has ended.
        QThread* uiThread = QThread::currentThread();
        FrameConnection.Run([this, uiThread] { FrameConnection.MoveToThread(uiThread); });
    } catch (...) {
        // A destructor cannot report; the connection's destructor releases the
        // driver itself once its thread has ended.
    }
    m_connectionThread->quit();
    m_connectionThread->wait();
    m_threadContext.reset();
}

TSettings& TfQuery::Settings() const {
    return m_dm.Settings();
}

void TfQuery::CreateLayout() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(16, 16));

    btnExec = MakeButton(ToolBar1, "btnExec", "Execute query (F9)", "Execute", "media-playback-start");
    btnStop = MakeButton(ToolBar1, "btnStop", "Stop statement (Esc)", "Stop", "process-stop");
    btnHistPrev = MakeButton(ToolBar1, "btnHistPrev", "Previous script", "Previous", "go-previous");
    btnHistNext = MakeButton(ToolBar1, "btnHistNext", "Next script", "Next", "go-next");
    btnShowKeyWords = MakeButton(ToolBar1, "btnShowKeyWords", "Show/hide key words", "Key words",
                                 "format-justify-right", true);
    btnShowViewMemo =
        MakeButton(ToolBar1, "btnShowViewMemo", "Show/hide memo viewer", "Memo", "view-list-text", true);
    btnStopSave = MakeButton(ToolBar1, "btnStopSave", "Stop exporting", "Stop", "process-stop");
    btnSaveRes = MakeButton(ToolBar1, "btnSaveRes", "Export to file...", "Export", "document-save-as");
    btnClose = MakeButton(ToolBar1, "btnClose", "Close query", "Close", "window-close");
    btnChart = MakeButton(ToolBar1, "btnChart", "Show chart (Ctrl+G)", "Chart", "office-chart-line", true);
    Panel4 = new QWidget(ToolBar1);
    Panel4->setObjectName("Panel4");
    Panel4->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    DBNavigator = new TDBNavigator(ToolBar1);
    DBNavigator->setObjectName("DBNavigator");
    DBNavigator->SetVisibleButtons(
        {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});

    ToolBar1->addWidget(btnExec);
    ToolBar1->addWidget(btnStop);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(btnHistPrev);
    ToolBar1->addWidget(btnHistNext);
    // The spacer keeps the rest at the right edge at any width, which the
    // layout does by itself (no resize handling needed).
    ToolBar1->addWidget(Panel4);
    ToolBar1->addWidget(btnShowKeyWords);
    ToolBar1->addWidget(btnShowViewMemo);
    ToolBar1->addWidget(btnChart);
    ToolBar1->addSeparator();
    // The stop button shows only while an export runs; a tool bar hides a
    // widget through its action. Export is enabled once there is a result.
    m_stopSaveAction = ToolBar1->addWidget(btnStopSave);
    m_stopSaveAction->setVisible(false);
    ToolBar1->addWidget(btnSaveRes);
    ToolBar1->addWidget(DBNavigator);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(btnClose);
    btnStop->setEnabled(false);
    btnHistPrev->setEnabled(false);
    btnSaveRes->setEnabled(false);

    // The page control: the query text with the key words beside it, and the
    // parameters.
    pcQuery = new QTabWidget;
    pcQuery->setObjectName("pcQuery");
    pcQuery->setFocusPolicy(Qt::NoFocus);
    tsQuery = new QWidget;
    tsQuery->setObjectName("tsQuery");
    KeySplit = new QSplitter(Qt::Horizontal, tsQuery);
    KeySplit->setObjectName("KeySplit");
    KeySplit->setChildrenCollapsible(false);
    Editor = new TSqlEditor;
    Editor->setObjectName("Editor");
    lbKeyWords = new QListWidget;
    lbKeyWords->setObjectName("lbKeyWords");
    KeySplit->addWidget(Editor);
    KeySplit->addWidget(lbKeyWords);
    KeySplit->setStretchFactor(0, 1);
    KeySplit->setStretchFactor(1, 0);
    auto* queryLayout = new QVBoxLayout(tsQuery);
    queryLayout->setContentsMargins(0, 0, 0, 0);
    queryLayout->addWidget(KeySplit);
    lbKeyWords->hide();

    tsQParam = new TParamPage;
    ParamGrid = tsQParam->ParamGrid;
    tsQParam->EditorLines = [this] { return Editor->Lines().ToStringList(); };
    tsQParam->MarkEditorModified = [this] { Editor->SetModified(true); };
    pcQuery->addTab(tsQuery, "Query text");
    pcQuery->addTab(tsQParam, "Parameters");

    // The result: the memo viewer over the grid.
    MemoSplit = new QSplitter(Qt::Vertical);
    MemoSplit->setObjectName("MemoSplit");
    MemoSplit->setChildrenCollapsible(false);
    MemoView = new TDBMemo;
    MemoView->setObjectName("MemoView");
    MemoView->setReadOnly(true);
    MemoView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoView->setMinimumHeight(20); // the designed 65 is below the widget's own minimum
    DBGrid = new TDBGrid;
    DBGrid->setObjectName("DBGrid");
    DBGrid->SetReadOnly(true);
    QFont titleFont("MS Sans Serif");
    titleFont.setPixelSize(11);
    DBGrid->horizontalHeader()->setFont(titleFont);
    MemoSplit->addWidget(MemoView);
    MemoSplit->addWidget(DBGrid);
    MemoSplit->setStretchFactor(0, 0);
    MemoSplit->setStretchFactor(1, 1);
    MemoView->hide();

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(pcQuery);
    CreateChart(); // MemoSplit goes into ResultStack beside the chart
    Splitter1->addWidget(ResultStack);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Splitter1, 1);

    DBGrid->SetDataSource(&DataSource);
    MemoView->SetDataSource(&DataSource);
    DBNavigator->SetDataSource(&DataSource);
    ApplySizes();

    connect(btnExec, &QToolButton::clicked, this, &TfQuery::btnExecClick);
    connect(btnStop, &QToolButton::clicked, this, &TfQuery::btnStopClick);
    Editor->TextWidget()->installEventFilter(this);
    m_completer = std::make_unique<TNameCompleter>(*Editor, FrameConnection, m_threadContext.get());
    m_completer->KeyWords = [this] {
        QStringList words;
        for (int i = 0; i < lbKeyWords->count(); ++i)
            words.append(lbKeyWords->item(i)->text());
        return words;
    };
    // A statement that had not reached the database when the user stopped it
    // missed the interrupt: it is interrupted again until its job ends.
    m_cancelRetry = new QTimer(this);
    m_cancelRetry->setInterval(200);
    connect(m_cancelRetry, &QTimer::timeout, this, [this] {
        if (m_sqlWorker && !m_sqlWorker->Finished())
            m_sqlWorker->RequestCancel();
        else
            m_cancelRetry->stop();
    });
    FrameResult.OnRowsFetched = [this](int, int) {
        RowsFetched();
        Chart->RowsArrived();
    };
    connect(btnHistPrev, &QToolButton::clicked, this, &TfQuery::btnHistPrevClick);
    connect(btnHistNext, &QToolButton::clicked, this, &TfQuery::btnHistNextClick);
    connect(btnShowKeyWords, &QToolButton::clicked, this, &TfQuery::btnShowKeyWordsClick);
    connect(btnShowViewMemo, &QToolButton::clicked, this, &TfQuery::btnShowViewMemoClick);
    connect(btnClose, &QToolButton::clicked, this, &TfQuery::btnCloseClick);
    connect(btnSaveRes, &QToolButton::clicked, this, &TfQuery::btnSaveResClick);
    connect(btnStopSave, &QToolButton::clicked, this, &TfQuery::btnStopSaveClick);
    connect(lbKeyWords, &QListWidget::itemDoubleClicked, this, &TfQuery::lbKeyWordsDblClick);
    connect(DBGrid, &TDBGrid::CellDblClick, this, &TfQuery::DBGridDblClick);
    connect(DBGrid, &TDBGrid::ColEnter, this, &TfQuery::DBGridColEnter);
    connect(Editor, &TSqlEditor::OnChange, this, &TfQuery::EditorChange);
    DataSource.AddOnDataChange([this] { DBGridColEnter(); });
    // Sizes the user drags are remembered at once, so a tab that is not in
    // front (hidden, not laid out) still writes them when it closes.
    connect(Splitter1, &QSplitter::splitterMoved, this,
            [this] { m_editorHeight = Splitter1->sizes().value(0); });
    connect(KeySplit, &QSplitter::splitterMoved, this,
            [this] { m_keyWordsWidth = KeySplit->sizes().value(1); });
    connect(MemoSplit, &QSplitter::splitterMoved, this,
            [this] { m_memoViewHeight = MemoSplit->sizes().value(0); });
}

void TfQuery::ApplySizes() {
    Splitter1->setSizes({m_editorHeight, std::max(1, height() - m_editorHeight)});
    KeySplit->setSizes({std::max(1, KeySplit->width() - m_keyWordsWidth), m_keyWordsWidth});
    MemoSplit->setSizes({m_memoViewHeight, std::max(1, MemoSplit->height() - m_memoViewHeight)});
    pcQuery->resize(pcQuery->width(), m_editorHeight);
    lbKeyWords->resize(m_keyWordsWidth, lbKeyWords->height());
    MemoView->resize(MemoView->width(), m_memoViewHeight);
}

int TfQuery::EditorHeight() const {
    return FirstSize(Splitter1, m_editorHeight);
}

int TfQuery::KeyWordsWidth() const {
    if (!lbKeyWords->isVisible())
        return m_keyWordsWidth;
    const QList<int> sizes = KeySplit->sizes();
    return sizes.size() < 2 ? m_keyWordsWidth : sizes[1];
}

int TfQuery::MemoViewHeight() const {
    return MemoView->isVisible() ? FirstSize(MemoSplit, m_memoViewHeight) : m_memoViewHeight;
}

bool TfQuery::QueryPageActive() const {
    return pcQuery->currentWidget() == tsQuery;
}

void TfQuery::SetEditPopup(QMenu* menu) {
    Editor->SetContextMenu(menu);
    for (QWidget* widget : {static_cast<QWidget*>(MemoView), static_cast<QWidget*>(DBGrid)}) {
        widget->setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
        disconnect(widget, &QWidget::customContextMenuRequested, this, nullptr);
        if (menu)
            connect(widget, &QWidget::customContextMenuRequested, this,
                    [widget, menu](const QPoint& pos) { menu->popup(widget->mapToGlobal(pos)); });
    }
}

void TfQuery::InitQueryFrame() {
    Executing = false;
    QueryFileName.clear();
    QueryFileCodePage = 0;
    m_history.Clear();
    SetPreviousEnabled(false);
    ParamGrid->ClearParameters();
    ExportWorker = nullptr;

    const TSettings& settings = Settings();
    Editor->SetFont(LoadFont(settings, SettingsKeys::EditorFontSection, Editor->Font()).Font);
    DBGrid->setFont(LoadFont(settings, SettingsKeys::DataFontSection, font()).Font);

    std::vector<std::string> words = settings.Read(SettingsKeys::KeyWords);
    QStringList entries;
    for (const std::string& word : words)
        entries.append(QString::fromStdString(word));
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    lbKeyWords->clear();
    lbKeyWords->addItems(entries);

    m_editorHeight = settings.Read(SettingsKeys::QueryEditorHeight);
    m_keyWordsWidth = settings.Read(SettingsKeys::QueryKeyWordsWidth);
    m_memoViewHeight = settings.Read(SettingsKeys::QueryMemoViewHeight);
    ApplySizes();
    btnShowViewMemo->setChecked(settings.Read(SettingsKeys::ShowQueryMemoView));
    btnShowViewMemoClick();
    btnShowKeyWords->setChecked(settings.Read(SettingsKeys::ShowQueryKeyWords));
    btnShowKeyWordsClick();
}

bool TfQuery::ConnectQuerySession() {
    TBusyCursor busy;
    try {
        FrameConnection.SetConnectionString(m_dm.MainSession.ConnectionString());
        std::string secret = SecretToUtf8(m_dm.UserPassword);
        const TWipeOnExit wipe(secret);
        FrameConnection.Open(m_dm.UserName.toStdString(), secret);
        m_completer->Reset(); // names of another connection are gone
    } catch (const std::exception& error) {
        ShowError(this, QStringLiteral("Connect error:"), error, QStringLiteral("Ошибка"));
    }
    return FrameConnection.Connected();
}

void TfQuery::DisconnectQuerySession() {
    TBusyCursor busy;
    StopFetchAll();
    StopExport();
    StopStatement();
    // A lost connection still holds its login for reopening: closing forgets it.
    if (FrameConnection.Connected() || FrameConnection.Lost())
        FrameConnection.Close();
    m_completer->Reset();
    FrameResult.Close();
    m_resultConsumed = false;
    UpdateExportButton();
}

namespace {

template <typename Key, typename Value>
void WriteIfChanged(TSettings& settings, const Key& key, Value value) {
    if (!settings.ValueExists(key.Section, key.Key) || settings.Read(key) != value)
        settings.Write(key, value);
}

} // namespace

void TfQuery::CloseQueryFrame() {
    TSettings& settings = Settings();
    m_editorHeight = EditorHeight();
    m_keyWordsWidth = KeyWordsWidth();
    m_memoViewHeight = MemoViewHeight();
    // The layout is written only where it is not stored yet or changed, so
    // closing several tabs with settings that cannot be written shows a box
    // only for a tab whose layout differs; the tab closes either way.
    try {
        WriteIfChanged(settings, SettingsKeys::QueryEditorHeight, m_editorHeight);
        WriteIfChanged(settings, SettingsKeys::QueryKeyWordsWidth, m_keyWordsWidth);
        WriteIfChanged(settings, SettingsKeys::QueryMemoViewHeight, m_memoViewHeight);
        WriteIfChanged(settings, SettingsKeys::ShowQueryMemoView, btnShowViewMemo->isChecked());
        WriteIfChanged(settings, SettingsKeys::ShowQueryKeyWords, btnShowKeyWords->isChecked());
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    DisconnectQuerySession();
    m_history.Clear();
}

void TfQuery::InsertIntoEditor(const QString& text) {
    const QStringList lines = Editor->Lines().ToStringList();
    TCaretPosition caret{Editor->CaretX(), Editor->CaretY()};
    if (!Editor->SelectedText().isEmpty())
        caret = CaretFromIndex(lines, std::min(Editor->SelectionStart(), Editor->SelectionEnd()));
    QString typed = text;
    if (NeedsLeadingSpace(lines, caret.X, caret.Y))
        typed.prepend(u' ');
    for (const QChar c : typed)
        Editor->TypeCharacter(c);
}

void TfQuery::btnShowKeyWordsClick() {
    const bool show = btnShowKeyWords->isChecked();
    lbKeyWords->setVisible(show);
    if (show)
        KeySplit->setSizes({std::max(1, KeySplit->width() - m_keyWordsWidth), m_keyWordsWidth});
    else if (lbKeyWords->width() > 0 && isVisible())
        m_keyWordsWidth = KeyWordsWidth();
}

void TfQuery::btnShowViewMemoClick() {
    const bool show = btnShowViewMemo->isChecked();
    if (!show && isVisible())
        m_memoViewHeight = MemoViewHeight();
    MemoView->setVisible(show);
    if (show)
        MemoSplit->setSizes({m_memoViewHeight, std::max(1, MemoSplit->height() - m_memoViewHeight)});
    DBGridColEnter();
}

void TfQuery::lbKeyWordsDblClick() {
    const QListWidgetItem* item = lbKeyWords->currentItem();
    if (item && item->isSelected())
        InsertIntoEditor(item->text());
}

void TfQuery::DBGridDblClick(int row, int column) {
    if (!FrameResult.Active() || column < 0 || column >= FrameResult.FieldCount())
        return;
    TField& field = FrameResult.Fields(column);
    if (row < 0)
        InsertIntoEditor(QString::fromStdString(field.FieldName()));
    else
        InsertIntoEditor(FullText(field.Value(), field.DataType()));
}

void TfQuery::DBGridColEnter() {
    if (!MemoView->isVisibleTo(this) || !FrameResult.Active())
        return;
    MemoView->SetField(DBGrid->SelectedFieldName());
}

bool TfQuery::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Editor->TextWidget() && Executing && !Editor->CompletionListVisible() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // The editor takes Esc itself: it is ours only while a statement runs.
            if (event->type() == QEvent::KeyPress)
                CancelQuery();
            event->accept();
            return event->type() == QEvent::KeyPress;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfQuery::SetStatusText(const QString& text) {
    StatusText = text;
    emit StatusTextChanged(text);
}

// ---- The history's view of the frame.

TScript TfQuery::CurrentScript() const {
    return {Editor->Lines().ToStringList(), ParamGrid->ParameterLines()};
}

void TfQuery::ShowScript(const TScript& script) {
    Editor->Lines().Assign(script.Text);
    ParamGrid->ClearParameters();
    for (const QString& line : script.Params)
        ParamGrid->AddParameterLine(line);
    Editor->SetModified(true);
}

void TfQuery::ClearEditor() {
    Editor->Lines().Clear();
}

void TfQuery::ClearUndoHistory() {
    Editor->ClearUndoHistory();
}

void TfQuery::SetPreviousEnabled(bool enabled) {
    btnHistPrev->setEnabled(enabled);
}

void TfQuery::FetchAllForGrid() {
    if (!FrameResult.Active() || FetchingAll())
        return;
    if (FrameResult.AllFetched()) {
        FrameResult.Last();
        return;
    }
    FetchAllForChart();
    if (!FetchingAll())
        return;
    m_lastAfterFetch = true;
    if (m_gridFollowsFetch)
        return;
    m_gridFollowsFetch = true;
    connect(m_fetchAll.get(), &TFetchAllRun::Progress, this, [this] { DBGrid->DataModel()->ShowHeldRows(); });
    connect(m_fetchAll.get(), &TFetchAllRun::Finished, this, [this](bool stopped) {
        DBGrid->DataModel()->ShowHeldRows();
        const bool last = m_lastAfterFetch && !stopped && !m_fetchAll->Error();
        m_lastAfterFetch = false;
        if (last && FrameResult.Active() && FrameResult.State() == TDataSetState::dsBrowse)
            FrameResult.Last();
    });
}
