// Icons from the desktop theme on our tool bars: a theme's flat grey shapes
// are drawn in the palette's text colour, so an enabled button does not look
// disabled, also when scaling left a little colour in the grey; coloured
// icons stay as they are. Uses a small theme of its own in a temporary folder.
#include "platform/ui/ThemeIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ThemeIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_paths = QIcon::themeSearchPaths();
        m_theme = QIcon::themeName();
        const QString folder = dir.filePath("querbittest/16x16/actions");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile index(dir.filePath("querbittest/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=querbittest\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n");
        index.close();
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName("querbittest");
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_theme);
    }

    // A 16 by 16 icon of one colour with a transparent border.
    void AddIcon(const char* name, const QColor& colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 3; y < 13; ++y)
            for (int x = 3; x < 13; ++x)
                image.setPixelColor(x, y, colour);
        ASSERT_TRUE(image.save(dir.filePath(QString("querbittest/16x16/actions/%1.png").arg(name))));
    }

    QTemporaryDir dir;

private:
    QStringList m_paths;
    QString m_theme;
};

TEST_F(ThemeIconTest, GreyShapesTakeTheTextColourAndColouredIconsStay) {
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    struct TCase {
        const char* Name;
        QColor Colour;
        bool Recoloured;
    };
    const TCase cases[] = {
        {"plain-grey", QColor(190, 190, 190), true},
        // Adwaita's go-previous and window-close differ like this once scaled.
        {"grey-with-a-tint", QColor(190, 178, 193), true},
        {"muted-blue", QColor(120, 140, 200), false},
        {"red", QColor(220, 40, 40), false},
    };
    for (const TCase& c : cases)
        AddIcon(c.Name, c.Colour);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QIcon icon = ThemeIcon({c.Name});
        ASSERT_FALSE(icon.isNull());
        const QColor centre = icon.pixmap(16, 16).toImage().pixelColor(8, 8);
        const QColor expected = c.Recoloured ? text : c.Colour;
        EXPECT_EQ(centre.rgb(), expected.rgb()) << centre.name().toStdString();
    }
}

} // namespace
