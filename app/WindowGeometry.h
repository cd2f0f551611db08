#pragma once
// Where the main window opens. The first start (no size saved) gives it about
// 80% of the screen's free area, centred, rather than a small designed size
// or the whole screen; later starts put it back where the user left it, moved
// onto a screen and shrunk to fit when the screens have changed since (a
// laptop taken off its larger monitor), and maximized again when it was.
//
// The geometry is the window's normal one (its size and place when not
// maximized), kept in the States section (SettingsKeys::Window*). The pure
// functions take the screens' available rectangles, so tests need no screen.
//
// User-interface thread only (the functions with a window).

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;
class TSettings;

// About 80% of `available` in each direction, at least `minimum` (as far as
// `available` allows), centred in it.
QRect FirstStartGeometry(const QRect& available, const QSize& minimum);

// `saved` moved onto the screen it overlaps most and shrunk to fit it; an
// empty rectangle when it is empty or overlaps none of the screens by a
// usable piece (its title bar could not be reached), so the caller falls back
// to the first start's geometry.
QRect FittedGeometry(const QRect& saved, const QList<QRect>& screens);

// Gives the window, before it is shown, its geometry from the settings (or
// the first start's one on the primary screen) and its maximized state.
void ApplyWindowGeometry(QWidget& window, const TSettings& settings);
// Writes the window's normal geometry and whether it is maximized. Only for a
// window that has been shown: another's geometry is not the user's.
void WriteWindowGeometry(const QWidget& window, TSettings& settings);
