#pragma once
// Conversion between UTF-8, the application's code page ("WIN"), and a
// named code page such as the OEM ("DOS") one, through iconv.
//
// A character the target code page cannot hold becomes '?'. A byte
// sequence that is not valid in the source is replaced (U+FFFD when the
// target is UTF-8, '?' otherwise) and conversion goes on after it, so
// nothing after a bad byte is lost. An unknown code page raises Exception.
//
// UTF-8 is checked here, not left to iconv (which passes some invalid forms
// through): whenever the source or the target is UTF-8 (also UTF-8 to
// UTF-8, code page 65001), only valid UTF-8 in the strict sense goes in or
// comes out: no overlong form, no surrogate (U+D800 to U+DFFF), nothing
// above U+10FFFF, no 5- or 6-byte form. An invalid UTF-8 sequence gets one
// replacement per maximal subpart (the longest start of a valid sequence
// there, else one byte): F4 90 80 80 gives four, E2 82 followed by "A"
// gives one and then "A".
//
// Code page names: a number ("866") or "cp866"/"CP866" mean Windows code
// page 866; any other name is given to iconv upper-cased, without the blanks
// around it ("IBM866", "KOI8-R"). CodePageName() maps a number to the iconv
// name. A name holding anything but letters, digits and '-', '_', '.', ':' is
// not supported, so iconv's suffixes ("CP1251//TRANSLIT") and the characters
// glibc would silently drop never reach iconv.
//
// Any thread: iconv descriptors are not thread-safe, so each thread keeps
// its own cache of them by normalised name. It holds at most
// MaxHeldCodePageConverters (a new one closes the one used longest ago; all
// are closed when the thread ends), so no number of differently named code
// pages grows the process.

#include "platform/settings/Settings.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The iconv name of a Windows code page number (866 -> "CP866",
// 65001 -> "UTF-8", 20866 -> "KOI8-R", 28591 -> "ISO-8859-1", ...).
std::string CodePageName(int number);
// A code page as the user may write it: "866", "cp866", "CP866", "IBM866".
// Blanks around it are dropped; digits alone (after an optional "cp") give
// CodePageName(number); any other name is returned upper-cased.
std::string NormalizeCodePageName(std::string_view name);
// True when iconv can convert between UTF-8 and the code page (the name as
// NormalizeCodePageName reads it).
bool IsCodePageSupported(const std::string& codePage);
// The most iconv converters one thread's cache holds, and how many the
// calling thread's cache holds now.
inline constexpr std::size_t MaxHeldCodePageConverters = 16;
std::size_t HeldCodePageConverters();

// Valid UTF-8 in the strict sense: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short.
bool IsStrictUtf8(std::string_view text);

std::string Utf8ToCodePage(std::string_view text, const std::string& codePage);
std::string CodePageToUtf8(std::string_view text, const std::string& codePage);
std::string Utf8ToCodePage(std::string_view text, int codePage);
std::string CodePageToUtf8(std::string_view text, int codePage);

// In place, line by line: WIN (UTF-8) to the code page and back.
void WinToDos(std::vector<std::string>& lines, const std::string& codePage);
void DosToWin(std::vector<std::string>& lines, const std::string& codePage);

// Looks up an environment variable; nullopt when it is not set.
using TEnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
std::optional<std::string> SystemEnvironment(const std::string& name);

// The OEM code page number a Windows system of the locale would use:
// 866 for Russian, Ukrainian, Belarusian and Bulgarian, 850 for western
// European languages, 437 for everything else (also "C" and "POSIX").
// The locale is a POSIX locale name such as "ru_RU.UTF-8" or "de_DE@euro".
int OemCodePageForLocale(std::string_view locale);
// The ANSI code page number a Windows system of the locale would use: 1251
// for the Cyrillic languages above, 1252 for everything else.
int AnsiCodePageForLocale(std::string_view locale);
// The user's locale for character handling: the first set and non-empty
// of LC_ALL, LC_CTYPE and LANG; "C" when none is.
std::string UserLocale(const TEnvironmentLookup& environment = SystemEnvironment);

// The OEM code page's iconv name: the setting Options/OemCodePage when it
// is present and names a code page iconv knows, otherwise the one of the
// user's locale. settings may be null (locale only).
std::string OemCodePage(const TSettings* settings, const TEnvironmentLookup& environment = SystemEnvironment);
