#pragma once
// The life of the process from entry to the end of the message loop: settings,
// login, data module, main connection, main window, message loop. Every way out
// returns 0: a cancelled login or a failed first connection end the program
// before any window exists. UI thread only.

#include <functional>

class TfMain;
class TSettings;
class TSecretBox;

struct TStartupHooks {
    // Runs once the main window is shown and pending events are processed, before
    // the message loop starts (tests use it to look at the window and close it).
    std::function<void(TfMain&)> AfterShow;
};

// Runs the start-up steps on an existing application object and the message loop.
int RunStartup(TSettings& settings, TSecretBox& secrets, const TStartupHooks& hooks = {});

// Program entry: creates the settings object first and the application object,
// runs RunStartup and releases the settings last.
int RunQuerbit(int argc, char** argv);
