#pragma once
// Writing a chart view to a file: PNG or SVG, chosen by the file's extension
// (letter case ignored), at the view's size times `scale`. Raises Exception
// with the reason when the extension is neither or the file cannot be written;
// a file that was begun but not finished is removed.
//
// User-interface thread only (the view is painted).

#include <QString>

class QGraphicsView;

void SaveChartImage(QGraphicsView& view, const QString& fileName, int scale);
