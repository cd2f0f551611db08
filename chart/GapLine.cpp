#include "chart/GapLine.h"

#include <QAbstractSeries>
#include <QChart>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

TGapLine::TGapLine(QChart* chart, QAbstractSeries* anchor, std::vector<QPointF> points, const QPen& pen)
    : QGraphicsItem(chart), m_chart(chart), m_anchor(anchor), m_points(std::move(points)), m_pen(pen) {
    setZValue(10);
    setAcceptHoverEvents(false);
    setAcceptedMouseButtons(Qt::NoButton);
    m_bounds = chart->plotArea();
}

QRectF TGapLine::boundingRect() const {
    return m_bounds;
}

void TGapLine::Moved() {
    prepareGeometryChange();
    m_bounds = m_chart->plotArea();
    update();
}

void TGapLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (m_points.empty())
        return;
    // The axes are linear: two mapped points give the mapping of all.
    // Mapped near the points, so large values (times in milliseconds) keep
    // their precision.
    const double x0 = m_points.front().x();
    const double xSpan = std::max(1.0, std::abs(m_points.back().x() - x0));
    const QPointF p0 = m_chart->mapToPosition(QPointF(x0, 0), m_anchor);
    const QPointF p1 = m_chart->mapToPosition(QPointF(x0 + xSpan, 1), m_anchor);
    const double sx = (p1.x() - p0.x()) / xSpan, sy = p1.y() - p0.y();
    painter->save();
    painter->setClipRect(m_chart->plotArea());
    // A dense line (several points per pixel column, as a thinned million
    // rows give) is drawn without antialiasing in a one-pixel pen: it looks
    // the same and strokes many times faster.
    const bool dense = static_cast<double>(m_points.size()) > 1.5 * m_bounds.width();
    QPen pen = m_pen;
    if (dense)
        pen.setWidth(1);
    painter->setRenderHint(QPainter::Antialiasing, !dense);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Each stretch between gaps as polylines of a few dozen points: the
    // stroker's cost grows much faster than the points of one polyline.
    constexpr qsizetype Chunk = 64;
    QPolygonF stretch;
    auto drawStretch = [&] {
        if (stretch.size() == 1) {
            // A point with no neighbour to join (one row, or one between
            // two gaps) is a dot of the line's colour a few pixels wide.
            const double radius = std::max(3.0, pen.widthF() * 2);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(pen.color());
            painter->drawEllipse(stretch.front(), radius, radius);
            painter->restore();
            stretch.clear();
            return;
        }
        for (qsizetype from = 0; from + 1 < stretch.size(); from += Chunk - 1)
            painter->drawPolyline(stretch.constData() + from, std::min(Chunk, stretch.size() - from));
        stretch.clear();
    };
    for (const QPointF& v : m_points) {
        if (std::isnan(v.y())) {
            drawStretch();
            continue;
        }
        stretch.append(QPointF(p0.x() + (v.x() - x0) * sx, p0.y() + v.y() * sy));
    }
    drawStretch();
    painter->restore();
}
