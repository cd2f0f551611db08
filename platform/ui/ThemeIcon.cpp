#include "platform/ui/ThemeIcon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <cstdlib>

namespace {

// True when every visible pixel is a shade of grey: a symbolic icon. The
// theme's grey shapes are not exactly grey once scaled and smoothed (Adwaita's
// go-previous and window-close differ by up to 15 between their channels),
// while a coloured icon differs by far more (process-stop by over 200), so a
// small difference still counts as grey.
bool IsFlatGrey(const QImage& image) {
    constexpr int GreyTolerance = 32;
    bool anyVisible = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            if (qAlpha(c) < 16)
                continue;
            anyVisible = true;
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (std::abs(r - g) > GreyTolerance || std::abs(g - b) > GreyTolerance ||
                std::abs(r - b) > GreyTolerance)
                return false;
        }
    }
    return anyVisible;
}

QPixmap Recoloured(const QPixmap& source, const QColor& color) {
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), source.size() / source.devicePixelRatio()), color);
    return out;
}

} // namespace

void UseFallbackIconTheme() {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
        QIcon::setThemeName("Adwaita");
    QIcon::setFallbackThemeName("Adwaita");
}

QIcon ThemeIcon(std::initializer_list<const char*> names, const QIcon& fallback) {
    for (const char* name : names) {
        if (!QIcon::hasThemeIcon(QString::fromLatin1(name)))
            continue;
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
        const QPixmap probe = themed.pixmap(32, 32);
        if (probe.isNull() || !IsFlatGrey(probe.toImage().convertToFormat(QImage::Format_ARGB32)))
            return themed;
        const QColor color = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
        QIcon icon;
        for (const int size : {16, 22, 24, 32, 48})
            icon.addPixmap(Recoloured(themed.pixmap(size, size), color));
        return icon;
    }
    return fallback;
}
