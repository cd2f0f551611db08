#pragma once
// The folder that holds Querbit's per-user files (the settings file of an
// installed program, the key of saved passwords): `querbit` below the user's
// configuration folder as the XDG base directory rules name it. Only an
// absolute XDG_CONFIG_HOME counts; otherwise `.config` below the home folder
// (HOME, else the password database's entry). The values are passed in, so
// that callers and tests choose where they come from.

#include "platform/core/Exception.h"

#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

// `forWhat` completes "Cannot find the home folder for ..." when there is none.
inline std::string UserConfigFolder(const std::optional<std::string>& xdgConfigHome,
                                    const std::optional<std::string>& home, const std::string& forWhat) {
    std::string base;
    if (xdgConfigHome && !xdgConfigHome->empty() && xdgConfigHome->front() == '/') {
        base = *xdgConfigHome;
    } else {
        std::string homeFolder = home.value_or("");
        if (homeFolder.empty()) {
            if (const passwd* entry = ::getpwuid(::geteuid()))
                homeFolder = entry->pw_dir ? entry->pw_dir : "";
        }
        if (homeFolder.empty())
            throw Exception("Cannot find the home folder for " + forWhat);
        base = homeFolder + "/.config";
    }
    return (std::filesystem::path(base) / "querbit").lexically_normal().string();
}
