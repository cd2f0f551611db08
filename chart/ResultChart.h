#pragma once
// TResultChart: a chart of a result's rows, with its side panel: X (one
// column: numbers, dates, date-times, times, or text as categories), Y (a
// check list of the numeric columns; the others are listed but cannot be
// checked) and the kind (line, points, bars). Each Y column is one series
// with its own colour and legend entry; a NULL leaves a gap in a line.
//
// The chart reads the rows the dataset holds now (TChartRows) and says so
// above the plot: "30 rows so far; Fetch all" while more rows wait, where
// the link emits FetchAllRequested (the owner fetches; the chart does not),
// "1,000 rows" once all are held, "No rows" for an empty result. RowsArrived
// reads the new rows only and redraws once the event loop is idle, so a fetch
// that hands rows in many small packets redraws a few times, not per packet.
// A hidden chart reads nothing until it is shown.
//
// Value axes tick at round numbers (ChartTicks.h), whole ones for integer
// columns, labelled in the user's locale; each axis is titled with its
// columns' names. A line or point chart's axes span the data out to round
// ends (never across zero for values all of one sign); bars stand on zero.
//
// Lines and points are thinned to the pixels of the plot (ChartThin.h), so a
// million points draw quickly; zooming (wheel, dragged rectangle; a double
// click resets) thins again for the range shown. A point's tooltip gives its
// X and Y. The context menu saves the chart as PNG or SVG by the file's
// extension, at the chart's size or twice it (ChartImage.h).
//
// Choice() is what the panel shows; ChoiceChanged tells of each change the
// user makes there. SetResult starts over for a new result with the given
// choice when it fits the columns, else with the defaults (ChartData.h).
//
// A Qt widget owned by its parent; the row source is not owned and must stay
// valid until SetResult(nullptr) or the chart's end. User-interface thread only.

#include "chart/ChartData.h"

#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QBarCategoryAxis;
class QCheckBox;
class QChart;
class QComboBox;
class QLabel;
class QListWidget;
class QTimer;
class TChartPlot;
class TGapLine;

class TResultChart : public QWidget {
    Q_OBJECT
public:
    explicit TResultChart(QWidget* parent = nullptr);
    ~TResultChart() override;

    // A new result (or none): columns read anew, choice `wanted` when it fits,
    // else the defaults; then the held rows are read and drawn.
    void SetResult(const TChartRows* rows, const std::optional<TChartChoice>& wanted = std::nullopt);
    // More rows are held than were read: read them and redraw soon.
    void RowsArrived();
    // Reads and draws at once what RowsArrived scheduled (tests, benchmarks,
    // saving).
    void Flush();

    // While the owner reads the remaining rows the link gives way to
    // "fetching (Esc stops)".
    void SetFetching(bool fetching);

    const TChartChoice& Choice() const { return m_choice; }
    // Applies `choice` when it fits the columns; false (nothing changes) when not.
    bool SetChoice(const TChartChoice& choice);

    // Writes the chart as the extension of `fileName` says (.png, .svg), at
    // `scale` times its size; raises with the reason on failure.
    void SaveChart(const QString& fileName, int scale);
    // Asks for a file name (".png" added to a name without extension; an
    // existing file is replaced only after Yes) and writes the chart; a failure
    // shows "Write error:".
    void SaveChartAs(int scale);

    // ---- What a test or the owner reads.
    // The text above the plot, without markup.
    QString RowsText() const;
    // The chart's message when it has nothing to draw ("No rows"), else empty.
    QString Message() const;
    // Points drawn in series `series` (after thinning; gaps not counted).
    int DrawnPoints(int series) const;
    int SeriesCount() const;
    const TChartData& Data() const { return m_data; }
    QChart* Chart() const { return m_chart; }
    TChartPlot* Plot() const { return m_plot; }
    QComboBox* XBox() const { return m_xBox; }
    QListWidget* YList() const { return m_yList; }
    QComboBox* KindBox() const { return m_kindBox; }
    QLabel* RowsLabel() const { return m_rowsLabel; }

signals:
    void FetchAllRequested();
    void ChoiceChanged(const TChartChoice& choice);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillPanel();
    void PanelEdited();
    void Rebuild();
    void Redraw();
    void ClearChart();
    void DrawXY();
    void DrawBars();
    void FitCategoryLabels(QBarCategoryAxis* axis, const QStringList& categories) const;
    void UpdateRowsText();
    void FullRange();
    // The plot's size (or a guess before it is laid out), for the number of ticks.
    double PlotWidth() const;
    double PlotHeight() const;
    // Whether the X column, or every Y column, holds whole numbers: their
    // axes then tick at whole numbers only.
    bool XInteger() const;
    bool YInteger() const;
    // The Y axis's title: the names of the Y columns.
    QString YTitle() const;
    void ApplyRange();
    void AxisRangeChanged();
    void WheelZoom(double xMin, double xMax, double yMin, double yMax);
    void ResetZoom();
    void ShowContextMenu(const QPoint& pos);
    void ShowPointTip(int series, const QPointF& at, bool state);

    const TChartRows* m_rows = nullptr;
    std::vector<TChartColumn> m_columns;
    TChartChoice m_choice;
    TChartData m_data;
    bool m_stale = false; // rows arrived that were not read yet
    bool m_fillingPanel = false;
    bool m_settingRange = false;
    bool m_zoomed = false;
    bool m_fetching = false;
    double m_xMin = 0, m_xMax = 1, m_yMin = 0, m_yMax = 1; // the range shown, in data units
    std::vector<std::vector<QPointF>> m_drawn;             // the thinned points of each series
    int m_drawnPixels = 0;                                 // the width the lines were thinned for
    int m_barsCut = 0;                                     // categories of a bar chart that shows only some
    std::vector<TGapLine*> m_gapLines;                     // owned by m_chart; deleted on each redraw
    QString m_message;                                     // what the chart says instead of drawing

    QChart* m_chart = nullptr;
    TChartPlot* m_plot = nullptr;
    QLabel* m_rowsLabel = nullptr;
    QComboBox* m_xBox = nullptr;
    QListWidget* m_yList = nullptr;
    QComboBox* m_kindBox = nullptr;
    QTimer* m_redrawTimer = nullptr;
};
