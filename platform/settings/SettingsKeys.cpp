/*
 * Decides whether an alias may name a section: TIniFile's storage check comes first, then the name
 * in its stored form is compared with the fixed sections.
 */
#include "platform/settings/SettingsKeys.h"

#include "platform/ini/IniFile.h"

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

std::optional<std::string> AliasNameProblem(const std::string& name) {
    if (const auto problem = TIniFile::StorageProblem(TIniFile::TStoredText::SectionName, name))
        return "An alias name " + *problem;
    // Compared as the file would hold it, not as typed; a stored "LOGIN" equals "Login" without
    // case and is refused.
    const std::string stored = TIniFile::NameAsStored(name);
    if (IsFixedSectionName(stored))
        return "\"" + stored + "\" is the name of one of the program's own sections";
    return std::nullopt;
}

} // namespace SettingsKeys
