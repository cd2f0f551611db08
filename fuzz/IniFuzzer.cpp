// Fuzz target: an INI file of any bytes read through the TIniFile readers,
// then changed by a write and a key deletion (each rewrites the file around
// the hostile lines it keeps), and read again. The file is a per-process
// scratch file in memory (ScratchFile.h): TIniFile reads only files.
//
// Every read parses the whole file again, so the target reads the sections,
// the keys of the first and the last section and the values of the first
// section's first and last keys: every line kind is parsed on each call, and
// a run stays linear in the file's size.

#include "ScratchFile.h"
#include "platform/ini/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadSome(const TIniFile& ini) {
    const std::vector<std::string> sections = ini.ReadSections();
    if (sections.empty())
        return sections;
    (void)ini.ReadSection(sections.back());
    const std::vector<std::string> keys = ini.ReadSection(sections.front());
    if (keys.empty())
        return sections;
    for (const std::string& key : {keys.front(), keys.back()}) {
        if (const auto value = ini.ReadValue(sections.front(), key))
            (void)TIniFile::ParseInteger(*value);
    }
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TScratchFile file(".ini");
    file.Write(data, size);
    TIniFile ini(file.Path());
    const std::vector<std::string> sections = ReadSome(ini);
    (void)ini.ReadInteger("Options", "OemCodePage", 0);
    const std::string section = sections.empty() ? std::string("Fuzz") : sections.back();
    try {
        ini.WriteString(section, "FuzzKey", " \"quoted\" value ");
        if (!sections.empty()) {
            const auto keys = ini.ReadSection(sections.front());
            if (!keys.empty())
                ini.DeleteKey(sections.front(), keys.front());
        }
    } catch (const std::exception&) {
        // A section name the INI layer cannot store ("]" in it) is refused.
    }
    ReadSome(ini);
    return 0;
}
