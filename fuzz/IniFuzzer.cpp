// Fuzz target: an INI file of any bytes read through the TIniFile readers,
// nothing written (the ini_write target changes files). The file is a
// per-process scratch file in memory (ScratchFile.h), since TIniFile reads
// only files; inputs longer than MaxInput are skipped.
//
// Every read parses the whole file again, so a run makes three: the section
// list, the keys of the first section, and the value of its first key (then
// read as an integer too). Each parses every line kind, and a run stays
// linear in the file's size. A key that the section list names must be found
// again by its name.

#include "MaxLength.h"
#include "ScratchFile.h"
#include "platform/ini/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MaxInput = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    UseMaxLength(argc, argv, MaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TScratchFile file(".ini");
    if (size > MaxInput)
        return 0;
    file.Write(data, size);
    const TIniFile ini(file.Path());
    const std::vector<std::string> sections = ini.ReadSections();
    if (sections.empty())
        return 0;
    const std::vector<std::string> keys = ini.ReadSection(sections.front());
    if (keys.empty())
        return 0;
    const auto value = ini.ReadValue(sections.front(), keys.front());
    if (!value || value->size() > 4 * TIniFile::MaxValueLength)
        std::abort(); // a listed key not found, or a value not cut
    (void)TIniFile::ParseInteger(*value);
    return 0;
}
