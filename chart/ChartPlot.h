#pragma once
// TChartPlot: the chart view of a result's chart, with the mouse handling the
// chart needs: the wheel zooms in and out around the point under the mouse, a
// rectangle dragged with the left button zooms into it, a double click resets
// the zoom. What the zoom does to the data is the owner's business: the plot
// only says which ranges the user asked for.
//
// A Qt widget owned by its parent; it owns the chart it shows from the start
// (a chart view made without one makes its own, which a later setChart()
// would only let go of, never delete). User-interface thread only.

#include <QChartView>

class TChartPlot : public QChartView {
    Q_OBJECT
public:
    explicit TChartPlot(QChart* chart, QWidget* parent = nullptr);

signals:
    // The wheel asked for these ranges (in the values of the chart's axes).
    void WheelZoom(double xMin, double xMax, double yMin, double yMax);
    void ResetZoom();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
