#include "app/Startup.h"

#include "app/MainWindow.h"
#include "app/TabKeeper.h"
#include "app/TabStore.h"
#include "app/WindowGeometry.h"
#include "data/DataModule.h"
#include "data/LoginDialog.h"
#include "data/access/Connection.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfMessages.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"
#include "platform/core/SystemZone.h"
#include "platform/core/UserConfigFolder.h"
#include "platform/secret/ProcessProtection.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// A relative SQLite Data Source is taken from the settings file's folder
// while start-up runs; the folder before is restored at the end.
class TDatabaseFolderScope {
public:
    TDatabaseFolderScope(const TSettings& settings, const std::string& folder)
        : m_previous(DatabaseFolder()) {
        SetDatabaseFolder(
            folder.empty() ? std::filesystem::absolute(settings.FileName()).parent_path().string() : folder);
    }
    ~TDatabaseFolderScope() { SetDatabaseFolder(m_previous); }
    TDatabaseFolderScope(const TDatabaseFolderScope&) = delete;
    TDatabaseFolderScope& operator=(const TDatabaseFolderScope&) = delete;

private:
    std::string m_previous;
};

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

TFileLayout FileLayoutFor(const std::string& executablePath, const std::optional<std::string>& xdgConfigHome,
                          const std::optional<std::string>& xdgDataHome,
                          const std::optional<std::string>& home) {
    namespace fs = std::filesystem;
    TFileLayout layout;
    const std::string share = TSettings::InstalledDefaultsFolder(executablePath);
    std::error_code error;
    layout.Installed = fs::is_directory(share, error);
    layout.SettingsPath =
        TSettings::LocatePath(executablePath, TSettings::FolderWritable, xdgConfigHome, home);
    layout.DefaultsFolder = share;
    if (layout.Installed) {
        layout.DatabaseFolder = UserDataFolder(xdgDataHome, home, "the demo database");
        const fs::path bin = fs::path(executablePath).parent_path();
        if (fs::is_regular_file(bin / "querbit.ini", error))
            layout.DefaultsFolder = bin.string();
    } else {
        layout.DatabaseFolder = fs::path(layout.SettingsPath).parent_path().string();
    }
    return layout;
}

int RunStartup(TSettings& settings, TSecretBox& secrets, const TStartupHooks& hooks, TTabStore* tabStore,
               const std::string& databaseFolder) {
    const TDatabaseFolderScope databaseFolderScope(settings, databaseFolder);
    // A first connection that fails or is cancelled shows its message and
    // the login dialog again; Cancel there ends the program.
    auto dm = std::make_unique<TDM>(settings);
    for (;;) {
        TLoginFacts login;
        if (!ExecuteLoginDialog(settings, secrets, nullptr, login)) {
            // A cancelled connect that still runs would keep the program
            // waiting for its timeout as the data module goes: it ends with
            // the process instead.
            if (dm->MainSession.LeftConnectRunning())
                (void)dm.release();
            return 0;
        }
        if (dm->ConnectMainSession(login.AliasName, login.UserName, login.Password, login.ConnectionString))
            break;
    }

    {
        TfMain mainWindow(*dm, settings);
        mainWindow.SetSecrets(&secrets);
        if (tabStore)
            mainWindow.KeepTabsIn(*tabStore);
        ApplyWindowGeometry(mainWindow, settings);
        mainWindow.show();
        QApplication::processEvents();
        // An error while listing the tables is shown; the window stays usable.
        try {
            mainWindow.LoadTableTreeIfWanted();
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
        // Tabs a crashed run left behind; an error of the store is shown and
        // the window stays usable.
        if (TTabKeeper* keeper = mainWindow.TabKeeper()) {
            try {
                keeper->OfferRestore();
            } catch (...) {
                ShowDefaultError(std::current_exception());
            }
        }
        if (hooks.AfterShow)
            hooks.AfterShow(mainWindow);
        if (mainWindow.isVisible())
            QApplication::exec();
    }
    // The window is gone before the data module; the settings outlive both.
    dm.reset();
    return 0;
}

int RunQuerbit(int argc, char** argv) {
    ReadSystemZoneOnce();
    // First of all, before any password is typed or read: no core dump, and
    // no other process of the user may read this one's memory.
    std::exception_ptr protectionError;
    try {
        MakeProcessUndumpable();
    } catch (...) {
        protectionError = std::current_exception();
    }
    // The settings are opened before the application object and released
    // after it. Left-over temporary files of interrupted writes go now.
    // An installed program's first start copies the default settings and the
    // demo database from its share folder to where the settings file lives.
    std::unique_ptr<TSettings> settings;
    std::string databaseFolder;
    std::exception_ptr settingsError;
    std::exception_ptr defaultsError;
    try {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            throw Exception("Cannot find the running executable: " + error.message());
        const TFileLayout layout = FileLayoutFor(executable.string(), Environment("XDG_CONFIG_HOME"),
                                                 Environment("XDG_DATA_HOME"), Environment("HOME"));
        databaseFolder = layout.DatabaseFolder;
        try {
            TSettings::PlaceDefaults(layout.SettingsPath, layout.DefaultsFolder, layout.DatabaseFolder);
        } catch (...) {
            defaultsError = std::current_exception();
        }
        settings = std::make_unique<TSettings>(layout.SettingsPath);
        settings->RemoveStaleTemporaryFiles();
    } catch (...) {
        settingsError = std::current_exception();
    }
    TApplication app(argc, argv);
    // The application's title. Not the display name: X11 window managers would
    // append it to every window caption. The desktop file and the icon are
    // the installed ones (an empty icon in a build folder).
    QApplication::setApplicationName("Querbit");
    QGuiApplication::setDesktopFileName("querbit");
    QApplication::setWindowIcon(QIcon::fromTheme("querbit"));
    // Shown, and the program goes on: it still works, only less protected.
    if (protectionError)
        ShowDefaultError(protectionError);
    // Shown, and the program goes on with what settings there are.
    if (defaultsError)
        ShowDefaultError(defaultsError);
    if (settingsError) {
        ShowDefaultError(settingsError);
        return 1;
    }
    try {
        // dBase character columns hold text in the DOS code page; the engine's
        // information messages are shown in a box, and a worker that meets one
        // waits until it is closed.
        SetDbfOemCodePage(OemCodePage(settings.get()));
        SetDbfInformationHandler([](const std::string& message) {
            RunOnUiThread([&message] { ShowInformation(nullptr, QString::fromStdString(message)); });
        });
        TSecretBox secrets(TSecretBox::DefaultKeyPath());
        TTabStore tabStore(TTabStore::DefaultFolder());
        return RunStartup(*settings, secrets, {}, &tabStore, databaseFolder);
    } catch (...) {
        // Start-up itself reports what it expects (login, connection); this is
        // anything else, shown instead of ending without a word.
        ShowDefaultError(std::current_exception());
        return 1;
    }
}
