// The query frame's chart: the result area switched between the grid and the
// chart, the chart following the result as it opens, grows and closes, its
// choices kept in the history per statement text, and the chart's "Fetch all"
// run as a TFetchAllRun.
#include "chart/DataSetRows.h"
#include "chart/ResultChart.h"
#include "data/access/FetchAllRun.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "query/QueryFrame.h"

#include <QAction>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

void TfQuery::CreateChart() {
    ResultStack = new QStackedWidget;
    ResultStack->setObjectName("ResultStack");
    Chart = new TResultChart;
    ResultStack->addWidget(MemoSplit);
    ResultStack->addWidget(Chart);
    ResultStack->setCurrentWidget(MemoSplit);

    m_chartRows = std::make_unique<TDataSetChartRows>(FrameResult);
    m_chartRows->OnOpenOrClose = [this] { ChartResultChanged(); };

    // Ctrl+G anywhere in the tab, as the button.
    auto* showChart = new QAction(QStringLiteral("Show chart"), this);
    showChart->setObjectName("acShowChart");
    showChart->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    showChart->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(showChart);
    connect(showChart, &QAction::triggered, btnChart, &QToolButton::click);
    connect(btnChart, &QToolButton::toggled, this, &TfQuery::ShowChart);

    // Esc stops reading all rows; the action is enabled only meanwhile, so Esc
    // is left to the controls otherwise.
    m_stopFetchAction = new QAction(QStringLiteral("Stop fetching"), this);
    m_stopFetchAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_stopFetchAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_stopFetchAction->setEnabled(false);
    addAction(m_stopFetchAction);
    connect(m_stopFetchAction, &QAction::triggered, this, &TfQuery::StopFetchAll);

    connect(Chart, &TResultChart::FetchAllRequested, this, &TfQuery::FetchAllForChart);
    connect(Chart, &TResultChart::ChoiceChanged, this, [this](const TChartChoice& choice) {
        if (FrameResult.Active())
            m_history.RememberChart(ChartStatementKey(), choice);
    });
}

void TfQuery::ShowChart(bool show) {
    btnChart->setChecked(show);
    ResultStack->setCurrentWidget(show ? static_cast<QWidget*>(Chart) : static_cast<QWidget*>(MemoSplit));
    if (show)
        FetchChartFirstRows();
}

void TfQuery::FetchChartFirstRows() {
    // Not while the rows belong to someone else (a run, an export, a fetch of all).
    if (!ChartShown() || m_closing || Executing || ExportWorker || FetchingAll() || m_resultConsumed ||
        !FrameResult.Active() || FrameResult.AllFetched() || FrameResult.RecordCount() >= ChartFirstRows)
        return;
    try {
        TBusyCursor busy;
        FrameResult.FetchRows(ChartFirstRows - FrameResult.RecordCount());
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    Chart->RowsArrived();
}

bool TfQuery::ChartShown() const {
    return ResultStack->currentWidget() == Chart;
}

QString TfQuery::ChartStatementKey() const {
    return QString::fromStdString(FrameQuery.CommandText());
}

void TfQuery::ChartResultChanged() {
    if (!FrameResult.Active()) {
        Chart->SetResult(nullptr);
        return;
    }
    // The choice made for this text before, else the one the tab shows now
    // (SetResult takes the defaults when it does not fit the columns).
    const TChartChoice* remembered = m_history.ChartFor(ChartStatementKey());
    Chart->SetResult(m_chartRows.get(), remembered ? *remembered : Chart->Choice());
    // Once the dataset has finished opening (this runs inside its notice).
    QTimer::singleShot(0, this, [this] { FetchChartFirstRows(); });
}

bool TfQuery::FetchingAll() const {
    return m_fetchAll && m_fetchAll->Running();
}

void TfQuery::FetchAllForChart() {
    if (m_closing || Executing || ExportWorker || FetchingAll() || !FrameResult.Active() ||
        FrameResult.AllFetched())
        return;
    if (!m_fetchAll) {
        m_fetchAll = std::make_unique<TFetchAllRun>(FrameResult);
        connect(m_fetchAll.get(), &TFetchAllRun::Progress, this, [this] { Chart->RowsArrived(); });
        connect(m_fetchAll.get(), &TFetchAllRun::Finished, this, [this](bool) {
            m_stopFetchAction->setEnabled(false);
            Chart->SetFetching(false);
            Chart->RowsArrived();
            if (const std::exception_ptr error = m_fetchAll->Error())
                ShowDefaultError(error);
        });
    }
    m_stopFetchAction->setEnabled(true);
    Chart->SetFetching(true);
    m_fetchAll->Start();
}

void TfQuery::StopFetchAll() {
    if (FetchingAll())
        m_fetchAll->Stop();
}
