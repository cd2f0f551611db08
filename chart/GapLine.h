#pragma once
// TGapLine: a line of a chart that stops at each gap. Qt Charts' line series
// skips a NaN point and joins its neighbours, so a line with NULLs is drawn by
// this item instead: the points in the values of the series' axes, NaN in Y
// where the line breaks; a point with no neighbour on its stretch is drawn as
// a dot. The series it belongs to (the anchor) keeps the
// legend entry, the axes and the hover; it is drawn with a transparent pen.
//
// A graphics item owned by the chart it is drawn on; user-interface thread.

#include <QColor>
#include <QGraphicsItem>
#include <QPen>
#include <vector>

class QAbstractSeries;
class QChart;

class TGapLine : public QGraphicsItem {
public:
    TGapLine(QChart* chart, QAbstractSeries* anchor, std::vector<QPointF> points, const QPen& pen);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The plot area or the axes' ranges moved.
    void Moved();

private:
    QChart* m_chart;
    QAbstractSeries* m_anchor;
    std::vector<QPointF> m_points;
    QPen m_pen;
    QRectF m_bounds;
};
