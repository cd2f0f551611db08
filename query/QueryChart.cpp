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
    m_resultStack = new QStackedWidget;
    m_resultStack->setObjectName("ResultStack");
    m_chart = new TResultChart;
    m_resultStack->addWidget(m_memoSplit);
    m_resultStack->addWidget(m_chart);
    m_resultStack->setCurrentWidget(m_memoSplit);

    m_chartRows = std::make_unique<TDataSetChartRows>(m_frameResult);
    m_chartRows->OnOpenOrClose = [this] { ChartResultChanged(); };

    // Ctrl+G anywhere in the tab, as the button.
    auto* showChart = new QAction(QStringLiteral("Show chart"), this);
    showChart->setObjectName("acShowChart");
    showChart->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    showChart->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(showChart);
    connect(showChart, &QAction::triggered, m_btnChart, &QToolButton::click);
    connect(m_btnChart, &QToolButton::toggled, this, &TfQuery::ShowChart);

    // Esc stops reading all rows; the action is enabled only meanwhile, so Esc
    // is left to the controls otherwise.
    m_stopFetchAction = new QAction(QStringLiteral("Stop fetching"), this);
    m_stopFetchAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_stopFetchAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_stopFetchAction->setEnabled(false);
    addAction(m_stopFetchAction);
    connect(m_stopFetchAction, &QAction::triggered, this, &TfQuery::StopFetchAll);

    connect(m_chart, &TResultChart::FetchAllRequested, this, &TfQuery::FetchAllForChart);
    connect(m_chart, &TResultChart::ChoiceChanged, this, [this](const TChartChoice& choice) {
        if (m_frameResult.Active())
            m_history.RememberChart(ChartStatementKey(), choice);
    });
}

void TfQuery::ShowChart(bool show) {
    m_btnChart->setChecked(show);
    m_resultStack->setCurrentWidget(show ? static_cast<QWidget*>(m_chart)
                                         : static_cast<QWidget*>(m_memoSplit));
    if (show)
        FetchChartFirstRows();
}

void TfQuery::FetchChartFirstRows() {
    // Not while the rows belong to someone else (a run, an export, a fetch of all).
    if (!ChartShown() || m_closing || m_executing || m_exportWorker || FetchingAll() || m_resultConsumed ||
        !m_frameResult.Active() || m_frameResult.AllFetched() ||
        m_frameResult.RecordCount() >= ChartFirstRows)
        return;
    try {
        TBusyCursor busy;
        m_frameResult.FetchRows(ChartFirstRows - m_frameResult.RecordCount());
    } catch (...) {
        ShowDefaultError(std::current_exception());
    }
    m_chart->RowsArrived();
}

bool TfQuery::ChartShown() const {
    return m_resultStack->currentWidget() == m_chart;
}

QString TfQuery::ChartStatementKey() const {
    return QString::fromStdString(m_frameQuery.CommandText());
}

void TfQuery::ChartResultChanged() {
    if (!m_frameResult.Active()) {
        m_chart->SetResult(nullptr);
        return;
    }
    // The choice made for this text before, else the one the tab shows now
    // (SetResult takes the defaults when it does not fit the columns).
    const TChartChoice* remembered = m_history.ChartFor(ChartStatementKey());
    m_chart->SetResult(m_chartRows.get(), remembered ? *remembered : m_chart->Choice());
    // Once the dataset has finished opening (this runs inside its notice).
    QTimer::singleShot(0, this, [this] { FetchChartFirstRows(); });
}

bool TfQuery::FetchingAll() const {
    return m_fetchAll && m_fetchAll->Running();
}

void TfQuery::FetchAllForChart() {
    if (m_closing || m_executing || m_exportWorker || FetchingAll() || !m_frameResult.Active() ||
        m_frameResult.AllFetched())
        return;
    if (!m_fetchAll) {
        m_fetchAll = std::make_unique<TFetchAllRun>(m_frameResult);
        connect(m_fetchAll.get(), &TFetchAllRun::Progress, this, [this] { m_chart->RowsArrived(); });
        connect(m_fetchAll.get(), &TFetchAllRun::Finished, this, [this](bool) {
            m_stopFetchAction->setEnabled(false);
            m_chart->SetFetching(false);
            m_chart->RowsArrived();
            if (const std::exception_ptr error = m_fetchAll->Error())
                ShowDefaultError(error);
        });
    }
    m_stopFetchAction->setEnabled(true);
    m_chart->SetFetching(true);
    m_fetchAll->Start();
}

void TfQuery::StopFetchAll() {
    if (FetchingAll())
        m_fetchAll->Stop();
}
