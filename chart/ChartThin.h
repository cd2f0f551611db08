#pragma once
// Thinning a series to the pixels of the plot, so a million points draw as
// fast as a few thousand and look the same.
//
// The points are walked in their order and cut into runs that fall into one
// pixel column (of `pixels` columns over [xMin, xMax]). Of each run the first
// point, the point of lowest Y, the point of highest Y and the last point are
// kept, in their order and each once, so every peak and dip stays and the line
// enters and leaves each pixel column where it did. A NULL (NaN Y) in a run is
// kept as one NaN point at its place among the kept points, so the line breaks
// in that pixel column: a gap stays a gap at any zoom, and a run gives at most
// five points. Points outside [xMin, xMax] are dropped, except those next to
// a point inside it, which keep a line running to the plot's edges when
// zoomed in.
//
// Pure function; any thread.

#include <vector>

struct TChartPoint {
    double X = 0;
    double Y = 0;
};

std::vector<TChartPoint> ThinToPixels(const std::vector<double>& x, const std::vector<double>& y, double xMin,
                                      double xMax, int pixels);
