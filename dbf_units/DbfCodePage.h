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

// The iconv name of the code page a language byte names, or empty when it names
// none this system knows.
std::string CodePageOfLanguageByte(std::uint8_t languageByte);

// The OEM code page for tables that name none.
std::string DbfOemCodePage();
// Sets it ("866", "cp866", "IBM866"); the empty text goes back to the locale's.
// Raises Exception when iconv does not know the code page.
void SetDbfOemCodePage(const std::string& codePage);

// Conversion between UTF-8 and `codePage`; pure ASCII text passes unchanged.
std::string DbfToCodePage(const std::string& utf8, const std::string& codePage);
std::string DbfFromCodePage(const std::string& bytes, const std::string& codePage);
