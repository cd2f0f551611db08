// Where the main window opens: most of the screen at the first start, the
// user's last geometry later (fitted onto the screens there are now), and the
// whole start-up round trip on the offscreen screen.
#include "app/WindowGeometry.h"

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/ScriptedUi.h"
#include "support/TestDatabases.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct TFirstStartCase {
    const char* Name;
    QRect Available;
    QSize Minimum;
    QRect Expected;
};

TEST(WindowGeometry, FirstStartTakesMostOfTheScreenCentred) {
    const TFirstStartCase cases[] = {
        {"Laptop", QRect(0, 0, 1280, 800), QSize(540, 0), QRect(128, 80, 1024, 640)},
        {"FullHd", QRect(0, 0, 1920, 1080), QSize(540, 0), QRect(192, 108, 1536, 864)},
        // A panel at the top: centred in what is left.
        {"PanelOnTop", QRect(0, 32, 1280, 768), QSize(540, 0), QRect(128, 109, 1024, 614)},
        {"SecondScreen", QRect(1920, 0, 1280, 1024), QSize(0, 0), QRect(2048, 102, 1024, 819)},
        // A small screen: the minimum width wins, but never past the screen.
        {"SmallScreen", QRect(0, 0, 640, 480), QSize(540, 0), QRect(50, 48, 540, 384)},
        {"TinyScreen", QRect(0, 0, 500, 400), QSize(540, 0), QRect(0, 40, 500, 320)},
        {"NoScreen", QRect(), QSize(540, 0), QRect()},
    };
    for (const TFirstStartCase& c : cases)
        EXPECT_EQ(FirstStartGeometry(c.Available, c.Minimum), c.Expected) << c.Name;
}

struct TFitCase {
    const char* Name;
    QRect Saved;
    QList<QRect> Screens;
    QRect Expected; // empty: fall back to the first start
};

TEST(WindowGeometry, SavedGeometryIsFittedOntoTheScreensThereAre) {
    const QRect laptop(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    const TFitCase cases[] = {
        {"AsLeft", QRect(100, 50, 900, 600), {laptop}, QRect(100, 50, 900, 600)},
        {"OnTheSecondScreen", QRect(1500, 100, 1200, 800), {laptop, right}, QRect(1500, 100, 1200, 800)},
        // The larger monitor is gone: the first start's geometry instead.
        {"MonitorGone", QRect(1500, 100, 1600, 900), {laptop}, QRect()},
        {"PartlyOff", QRect(1000, 500, 900, 600), {laptop}, QRect(380, 200, 900, 600)},
        {"TooLarge", QRect(-10, -10, 1400, 900), {laptop}, QRect(0, 0, 1280, 800)},
        {"MostlyOnTheRight", QRect(1200, 100, 1000, 600), {laptop, right}, QRect(1280, 100, 1000, 600)},
        {"OnlyACorner", QRect(1250, 780, 900, 600), {laptop}, QRect()},
        {"NoneSaved", QRect(0, 0, 0, 0), {laptop}, QRect()},
        {"NoScreens", QRect(100, 50, 900, 600), {}, QRect()},
    };
    for (const TFitCase& c : cases)
        EXPECT_EQ(FittedGeometry(c.Saved, c.Screens), c.Expected) << c.Name;
}

class WindowGeometryStart : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TSettings settings{(dir.path() + "/querbit.ini").toStdString()};
    TSecretBox secrets{(dir.path() + "/secret.key").toStdString()};
    TScriptedUiScope ui;

    void SetUp() override {
        settings.WriteString("Demo", "Connection",
                             "Provider=SQLite;Data Source=" + CreateSqliteFile(dir.path()).toStdString());
        settings.WriteString("Demo", "User", "");
        settings.WriteString("Login", "Alias", "Demo");
    }
    // Starts, lets `look` see the shown window, then closes it (which writes the layout).
    void Start(const std::function<void(TfMain&)>& look) {
        ui->PushDialog([](QDialog&) { return QDialog::Accepted; });
        EXPECT_EQ(RunStartup(settings, secrets, {[&](TfMain& w) {
                                 look(w);
                                 w.close();
                             }}),
                  0);
    }
};

TEST_F(WindowGeometryStart, TheFirstStartFillsMostOfTheScreenAndTheNextRestoresIt) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect first;
    bool maximized = true;
    Start([&](TfMain& w) {
        first = w.geometry();
        maximized = w.isMaximized();
    });
    EXPECT_FALSE(maximized);
    EXPECT_NEAR(first.width(), std::max(540, available.width() * 4 / 5), 1);
    EXPECT_NEAR(first.height(), available.height() * 4 / 5, 1);
    EXPECT_LE((first.center() - available.center()).manhattanLength(), 2) << "centred";
    EXPECT_EQ(settings.Read(SettingsKeys::WindowWidth), first.width()) << "written at close";

    // The user moved and resized it: the next start puts it back there.
    const QRect moved(available.left() + 20, available.top() + 30, 600, 400);
    settings.Write(SettingsKeys::WindowLeft, moved.left());
    settings.Write(SettingsKeys::WindowTop, moved.top());
    settings.Write(SettingsKeys::WindowWidth, moved.width());
    settings.Write(SettingsKeys::WindowHeight, moved.height());
    QRect second;
    Start([&](TfMain& w) { second = w.geometry(); });
    EXPECT_EQ(second, moved);
    EXPECT_EQ(settings.Read(SettingsKeys::WindowLeft), moved.left());
    EXPECT_EQ(settings.Read(SettingsKeys::WindowHeight), moved.height());
    EXPECT_FALSE(settings.Read(SettingsKeys::WindowMaximized));

    // Left maximized: maximized again, its normal geometry kept for later.
    settings.Write(SettingsKeys::WindowMaximized, true);
    Start([&](TfMain& w) { maximized = w.isMaximized(); });
    EXPECT_TRUE(maximized);
    EXPECT_TRUE(settings.Read(SettingsKeys::WindowMaximized));
    EXPECT_EQ(settings.Read(SettingsKeys::WindowWidth), moved.width());
}

} // namespace
