#pragma once
// The folders that hold Querbit's per-user files as the XDG base directory
// rules name them: `querbit` below the user's configuration folder (the
// settings file of an installed program, the key of saved passwords) and
// below the user's data folder (the demo database of an installed program).
// Only an absolute XDG_CONFIG_HOME or XDG_DATA_HOME counts; otherwise
// `.config`, or `.local/share`, below the home folder (HOME, else the password
// database's entry). The values are passed in, so that callers and tests
// choose where they come from. Pure functions; any thread.

#include "platform/core/Exception.h"

#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

// `querbit` below `xdgBase` when that is absolute, else below `home` (or the
// password database's home folder) joined with `fallbackBelowHome`.
// `forWhat` completes "Cannot find the home folder for ..." when there is none.
inline std::string UserXdgFolder(const std::optional<std::string>& xdgBase,
                                 const std::optional<std::string>& home, const char* fallbackBelowHome,
                                 const std::string& forWhat) {
    std::string base;
    if (xdgBase && !xdgBase->empty() && xdgBase->front() == '/') {
        base = *xdgBase;
    } else {
        std::string homeFolder = home.value_or("");
        if (homeFolder.empty()) {
            if (const passwd* entry = ::getpwuid(::geteuid()))
                homeFolder = entry->pw_dir ? entry->pw_dir : "";
        }
        if (homeFolder.empty())
            throw Exception("Cannot find the home folder for " + forWhat);
        base = homeFolder + "/" + fallbackBelowHome;
    }
    return (std::filesystem::path(base) / "querbit").lexically_normal().string();
}

// $XDG_CONFIG_HOME/querbit, or ~/.config/querbit.
inline std::string UserConfigFolder(const std::optional<std::string>& xdgConfigHome,
                                    const std::optional<std::string>& home, const std::string& forWhat) {
    return UserXdgFolder(xdgConfigHome, home, ".config", forWhat);
}

// $XDG_DATA_HOME/querbit, or ~/.local/share/querbit.
inline std::string UserDataFolder(const std::optional<std::string>& xdgDataHome,
                                  const std::optional<std::string>& home, const std::string& forWhat) {
    return UserXdgFolder(xdgDataHome, home, ".local/share", forWhat);
}
