#pragma once
// The files that belong to a table and lie beside it: its memo file and its
// code page file. Both are named after the table's stem (its path without the
// extension): the memo file with ".dbt" (dBase) or ".fpt" (FoxPro), the code
// page file with ".cpg" (written by GDAL and ESRI programs, holding a code
// page name such as "CP1251", "UTF-8" or "ANSI 1252").
//
// Tables come from systems whose file names ignore letter case, so a
// companion is found in any letter case: for each extension in the order
// asked for, first the stem with the extension in lower case, then with the
// extension in upper case, then any other spelling of the whole name (the
// first in name order). This engine itself always writes "<stem>.dbt".
//
// Folders are read through TDbfFileSystem::Current(). Plain functions; any
// thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The table's path without its extension ("/d/X.DBF" -> "/d/X"); a name
// without a dot is its own stem.
std::string TableStem(const std::string& tablePath);

// The path of the file beside the table named its stem and one of
// `extensions` (each with its dot, in lower case), or empty when there is none.
std::string FindBesideTable(const std::string& tablePath, const std::vector<std::string>& extensions);

// FoxPro and Visual FoxPro tables (version bytes 0x30, 0x31, 0x32, 0xF5, 0xFB)
// keep their memos in ".fpt" files.
bool IsFoxProVersionByte(std::uint8_t versionByte);

enum class TMemoFileForm { None, Dbt, Fpt };

struct TMemoFileLookup {
    std::string Path; // the memo file found, empty when there is none
    TMemoFileForm Form = TMemoFileForm::None;
    std::string LookedFor; // the names looked for, for messages: "/d/X.dbt or /d/X.fpt"
};

// The memo file of a table: ".fpt" before ".dbt" for FoxPro tables, ".dbt"
// before ".fpt" for the others.
TMemoFileLookup FindMemoFile(const std::string& tablePath, std::uint8_t versionByte);

// The code page file beside a table, read: `path` and `text` (its first line,
// without blanks around it); false when there is none. Raises EDbfFileError
// when the file is there but cannot be read.
bool ReadCodePageFile(const std::string& tablePath, std::string& path, std::string& text);

// The iconv name of the code page a code page file names ("CP1251", "1251",
// "ANSI 1251", "UTF-8", "UTF8", "65001", "88591", "8859_5", "ISO-8859-5",
// "KOI8-R", "OEM" = the OEM code page, ...), or empty when iconv knows none
// of that name.
std::string CodePageOfCpgText(std::string_view text);
