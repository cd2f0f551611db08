#pragma once
// The life of the process from entry to the end of the message loop: process
// protection, settings, login, data module, main connection, main window,
// message loop. Every way out the user takes returns 0: a cancelled login or a
// failed first connection end the program before any window exists. A failed
// settings write shows its error and the program goes on (the login dialog
// stays open, the window still closes). Only an error that keeps the program
// from starting at all (no settings path, a window that cannot be made) is
// shown and ends it with 1. UI thread only.

#include <functional>
#include <optional>
#include <string>

class TfMain;
class TSettings;
class TSecretBox;
class TTabStore;

struct TStartupHooks {
    // Runs once the main window is shown and pending events are processed, before
    // the message loop starts (tests use it to look at the window and close it).
    std::function<void(TfMain&)> AfterShow;
};

// Where the files of the program at `executablePath` live. A build folder (or
// a program unpacked into a writable folder) keeps the settings and the demo
// database beside the executable. An installed program, one with
// ../share/querbit, keeps the settings in $XDG_CONFIG_HOME/querbit and the
// demo database in $XDG_DATA_HOME/querbit (~/.local/share/querbit), whatever
// the prefix, so its bin/ folder holds nothing but programs.
struct TFileLayout {
    std::string SettingsPath;
    // Where a first start copies querbit.ini and demo.db from: the share
    // folder, or the executable's own folder when an earlier version left
    // its settings there (they move along instead of being started anew).
    std::string DefaultsFolder;
    // Where the demo database goes and a relative SQLite Data Source is
    // taken from.
    std::string DatabaseFolder;
    bool Installed = false;
};
// The environment's values are passed in (XDG_CONFIG_HOME, XDG_DATA_HOME,
// HOME), the folders' writability is the real one. Raises when a home folder
// is needed and none is known.
TFileLayout FileLayoutFor(const std::string& executablePath, const std::optional<std::string>& xdgConfigHome,
                          const std::optional<std::string>& xdgDataHome,
                          const std::optional<std::string>& home);

// Runs the start-up steps on an existing application object and the message loop.
// Meanwhile a relative SQLite Data Source is taken from `databaseFolder`, by
// default the folder of the settings file (SetDatabaseFolder).
// With `tabStore` the window keeps the tabs' unsaved work there and, once it
// shows, offers the tabs a crashed process left behind (TabKeeper.h).
int RunStartup(TSettings& settings, TSecretBox& secrets, const TStartupHooks& hooks = {},
               TTabStore* tabStore = nullptr, const std::string& databaseFolder = {});

// Program entry: makes the process undumpable, creates the settings object
// where FileLayoutFor says (at an installed program's first start with the
// default settings and the demo database copied from its share folder;
// removing stale temporary files beside it) and the application object, runs
// RunStartup and releases the settings last.
int RunQuerbit(int argc, char** argv);
