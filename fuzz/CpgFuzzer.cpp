// Fuzz target: the code page file beside a dBase table (".cpg", written by
// GDAL and ESRI programs), found in the folder and read as a table's opening
// reads it, in a file system held in memory (MemoryFileSystem.h); and the
// same bytes taken as a code page name as the setting Options/OemCodePage
// gives one.
//
// Input: a flags byte (bits 0-1: the extension's spelling, ".cpg", ".CPG",
// ".Cpg" or none, so the lookup in any letter case is met too), then the
// file's bytes. A code page the file names must be one the conversion takes,
// and no number of names may grow the converter cache past its bound: glibc
// takes "CP1251//anything" as CP1251, and a cache keyed by such spellings
// grew without end.

#include "FuzzReader.h"
#include "MemoryFileSystem.h"
#include "dbf_units/DbfCompanionFiles.h"
#include "dbf_units/DbfErrors.h"
#include "platform/codepage/Codepage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string Folder = "/querbit-fuzz/";
const std::string TablePath = Folder + "t.dbf";
const char* const Spellings[] = {"t.cpg", "t.CPG", "T.Cpg", nullptr};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// A name the lookup gave must convert, both ways.
void CheckCodePage(const std::string& codePage) {
    Check(HeldCodePageConverters() <= MaxHeldCodePageConverters);
    if (codePage.empty())
        return;
    Check(IsCodePageSupported(codePage));
    const std::string text = CodePageToUtf8("abc\x80\xC0\xFF", codePage);
    (void)Utf8ToCodePage(text, codePage);
    Check(HeldCodePageConverters() <= MaxHeldCodePageConverters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TMemoryFileSystem files;
    static const bool installed = [] {
        TDbfFileSystem::SetCurrent(&files);
        return true;
    }();
    (void)installed;

    TFuzzReader input(data, size);
    const char* spelling = Spellings[input.Byte() % 4];
    const std::string bytes = input.Rest();
    files.Files.clear();
    files.Files[TablePath] = std::string();
    if (spelling)
        files.Files[Folder + spelling] = bytes;

    std::string path;
    std::string text;
    try {
        const bool found = ReadCodePageFile(TablePath, path, text);
        Check(found == (spelling != nullptr));
        if (found)
            CheckCodePage(CodePageOfCpgText(text));
    } catch (const EDbfFileError&) {
        std::abort(); // a file in memory always reads
    }
    CheckCodePage(CodePageOfCpgText(bytes));

    // The same text as the OEM code page setting names one.
    const std::string setting = NormalizeCodePageName(bytes);
    if (IsCodePageSupported(setting))
        CheckCodePage(setting);
    Check(HeldCodePageConverters() <= MaxHeldCodePageConverters);
    return 0;
}
