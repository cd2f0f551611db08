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

class TfMain;
class TSettings;
class TSecretBox;
class TTabStore;

struct TStartupHooks {
    // Runs once the main window is shown and pending events are processed, before
    // the message loop starts (tests use it to look at the window and close it).
    std::function<void(TfMain&)> AfterShow;
};

// Runs the start-up steps on an existing application object and the message loop.
// Meanwhile a relative SQLite Data Source is taken from the folder of the
// settings file (SetDatabaseFolder).
// With `tabStore` the window keeps the tabs' unsaved work there and, once it
// shows, offers the tabs a crashed process left behind (TabKeeper.h).
int RunStartup(TSettings& settings, TSecretBox& secrets, const TStartupHooks& hooks = {},
               TTabStore* tabStore = nullptr);

// Program entry: makes the process undumpable, creates the settings object
// where TSettings::DefaultPath says (at an installed program's first start
// with the default settings and the demo database copied there from its share
// folder; removing stale temporary files beside it) and the application
// object, runs RunStartup and releases the settings last.
int RunQuerbit(int argc, char** argv);
