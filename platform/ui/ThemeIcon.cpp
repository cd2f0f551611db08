#include "platform/ui/ThemeIcon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <cstdlib>

namespace {

// True when every visible pixel is a shade of grey: a symbolic icon.
bool IsFlatGrey(const QImage& image) {
    bool anyVisible = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            if (qAlpha(c) < 16)
                continue;
            anyVisible = true;
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (std::abs(r - g) > 10 || std::abs(g - b) > 10 || std::abs(r - b) > 10)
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
