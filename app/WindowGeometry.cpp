// The main window's geometry at start and its record at close.
#include "app/WindowGeometry.h"

#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// Less of a saved window than this on screen and it counts as lost.
constexpr int MinimumVisible = 50;

} // namespace

QRect FirstStartGeometry(const QRect& available, const QSize& minimum) {
    if (available.isEmpty())
        return {};
    // The available size is the outer bound, so it wins over the minimum. With a minimum of 900, a
    // width of 1920 gives 1536, 1000 gives 900 and 700 gives 700.
    const int width = std::min(available.width(), std::max(minimum.width(), available.width() * 4 / 5));
    const int height = std::min(available.height(), std::max(minimum.height(), available.height() * 4 / 5));
    QRect geometry(0, 0, width, height);
    geometry.moveCenter(available.center());
    return geometry;
}

QRect FittedGeometry(const QRect& saved, const QList<QRect>& screens) {
    if (saved.isEmpty())
        return {};
    const QRect* best = nullptr;
    long long bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect overlap = saved.intersected(screen);
        // Widened before multiplying, so that the product cannot overflow an int.
        const long long area = static_cast<long long>(overlap.width()) * overlap.height();
        // Both sides are tested because area alone would accept a long sliver, such as 1200x30. On
        // equal areas the earlier screen stays.
        if (overlap.width() >= MinimumVisible && overlap.height() >= MinimumVisible && area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (!best)
        return {};
    // Shrinking comes first: it keeps each upper bound below from falling under its lower one,
    // which std::clamp requires.
    QRect fitted(saved.topLeft(), saved.size().boundedTo(best->size()));
    // QRect's right() is left + width - 1, hence the + 1: on a screen spanning 0 to 1919, a window
    // 1000 wide can start at 920 at most.
    fitted.moveLeft(std::clamp(fitted.left(), best->left(), best->right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), best->top(), best->bottom() - fitted.height() + 1));
    return fitted;
}

void ApplyWindowGeometry(QWidget& window, const TSettings& settings) {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect saved(settings.Read(SettingsKeys::WindowLeft), settings.Read(SettingsKeys::WindowTop),
                      settings.Read(SettingsKeys::WindowWidth), settings.Read(SettingsKeys::WindowHeight));
    QRect geometry = FittedGeometry(saved, screens);
    // Reached both when no size is saved and when the saved place is lost. Without a primary
    // screen the result stays empty and the window keeps its own geometry.
    if (geometry.isEmpty()) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        geometry = FirstStartGeometry(primary ? primary->availableGeometry() : QRect(), window.minimumSize());
    }
    if (!geometry.isEmpty())
        window.setGeometry(geometry);
    // This tests `saved`, not the fitted result, so a window whose screen is gone still opens
    // maximized. The geometry set above is what it returns to afterwards.
    if (!saved.isEmpty() && settings.Read(SettingsKeys::WindowMaximized))
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void WriteWindowGeometry(const QWidget& window, TSettings& settings) {
    // While maximized, geometry() is the enlarged rectangle, so it serves only when there is no
    // normal one.
    const QRect normal = window.normalGeometry().isEmpty() ? window.geometry() : window.normalGeometry();
    settings.Write(SettingsKeys::WindowLeft, normal.left());
    settings.Write(SettingsKeys::WindowTop, normal.top());
    settings.Write(SettingsKeys::WindowWidth, normal.width());
    settings.Write(SettingsKeys::WindowHeight, normal.height());
    settings.Write(SettingsKeys::WindowMaximized, window.isMaximized());
}
