#include "platform/settings/SettingsKeys.h"

namespace SettingsKeys {

bool IsFixedSectionName(std::string_view name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& fixed : FixedSectionNames) {
        if (fixed.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower(fixed[i]) == lower(name[i]);
        if (same)
            return true;
    }
    return false;
}

} // namespace SettingsKeys
