// Fuzz target: an INI file of any bytes changed by the TIniFile writers: a
// value written into a section and a key deleted, each rewriting the file
// around the hostile lines it keeps, as the settings object changes a user's
// file. The file is a per-process scratch file in memory (ScratchFile.h);
// inputs longer than MaxInput are skipped.
//
// Input (FuzzReader.h): a flags byte (bit 0: also delete a key), the section
// name, the value to write and the name of the key to delete (each a length
// byte and its bytes), then the file. The names come from the input rather
// than from reading the file first, so a run parses the file only for the
// write, the read back and the deletion. A write refused must have a reason
// the storage rule gives; a value written must read back unchanged.

#include "FuzzReader.h"
#include "MaxLength.h"
#include "ScratchFile.h"
#include "platform/core/Exception.h"
#include "platform/ini/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t MaxInput = 1024;
const std::string Key = "FuzzKey";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    UseMaxLength(argc, argv, MaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TScratchFile file(".ini");
    if (size > MaxInput)
        return 0;
    TFuzzReader input(data, size);
    const bool deleteKey = (input.Byte() & 1) != 0;
    const std::string section = input.Text();
    const std::string value = input.Text();
    const std::string deleted = input.Text();
    const std::string content = input.Rest();
    file.Write(content.data(), content.size());

    TIniFile ini(file.Path());
    try {
        ini.WriteString(section, Key, value);
    } catch (const Exception&) {
        // A section name the file cannot store ("]" in it), or a value with a
        // line break or a NUL, is refused.
        if (!TIniFile::StorageProblem(TIniFile::TStoredText::SectionName, section) &&
            !TIniFile::StorageProblem(TIniFile::TStoredText::Value, value))
            std::abort(); // a write refused without a reason
        return 0;
    }
    // Values here are shorter than the cut reads make (MaxValueLength).
    if (ini.ReadValue(section, Key) != value)
        std::abort(); // a written value that does not read back
    if (deleteKey) {
        ini.DeleteKey(section, deleted);
        if (ini.ReadValue(section, deleted))
            std::abort(); // a deleted key still read
    }
    return 0;
}
