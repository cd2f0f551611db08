#pragma once
// Code pages of dBase character columns. Character columns hold text in an
// 8-bit code page; the program works in UTF-8. A table names its code page in
// its language byte (header offset 29); a table that names none (0, as this
// engine writes) uses the OEM code page: the one set here by the program (from
// the setting Options/OemCodePage, or --oem for the tool), otherwise the one
// the user's locale gives.
//
// Process-wide; any thread may read, the program sets it at start-up.

#include <cstdint>
#include <string>
#include <string_view>

// The iconv name of the code page a language byte names, or empty when it names
// none iconv converts.
std::string CodePageOfLanguageByte(std::uint8_t languageByte);

// What a language byte names: the code page's number (0 when it names none;
// Windows and DOS numbers, 10000 and up for the Macintosh ones) and its iconv
// name, empty when iconv does not convert it. glibc's iconv has neither
// Mazovia (0x69, 620) nor Kamenicky (0x68, 895): their bytes give a number
// and no name.
struct TLanguageByteCodePage {
    int Number = 0;
    std::string Name;
};
TLanguageByteCodePage LanguageByteCodePage(std::uint8_t languageByte);
// The code page's name for messages: "code page 620 (Mazovia, Polish DOS)".
std::string LanguageByteCodePageTitle(int number);

// The language byte a new table in `codePage` gets (437 -> 0x01, 850 -> 0x02,
// 852 -> 0x64, 866 -> 0x65, 1250 -> 0xC8, 1251 -> 0xC9, 1252 -> 0x03, ...), 0
// for a code page that has none (UTF-8, KOI8-R, ...).
std::uint8_t LanguageByteOfCodePage(const std::string& codePage);
// The text of the ".cpg" file of a new table in `codePage`: the number for
// Windows and DOS code pages ("866", "1251", as ESRI programs write it),
// "UTF-8", otherwise the iconv name.
std::string CpgTextOfCodePage(const std::string& codePage);
// Whether two code page names mean the same code page ("866", "CP866", "IBM866").
bool SameCodePage(const std::string& a, const std::string& b);
// Whether `bytes` are text of `codePage`: strict UTF-8 for UTF-8, for other
// code pages no byte the code page leaves undefined. ASCII is valid in all.
bool IsTextValidInCodePage(std::string_view bytes, const std::string& codePage);

// The OEM code page for tables that name none.
std::string DbfOemCodePage();
// Sets it ("866", "cp866", "IBM866"); the empty text goes back to the locale's.
// Raises Exception when iconv does not know the code page.
void SetDbfOemCodePage(const std::string& codePage);

// Conversion between UTF-8 and `codePage`; pure ASCII text passes unchanged.
std::string DbfToCodePage(const std::string& utf8, const std::string& codePage);
std::string DbfFromCodePage(const std::string& bytes, const std::string& codePage);
