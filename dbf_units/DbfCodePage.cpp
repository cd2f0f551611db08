/*
 * Translates between the three ways a table's text encoding is named here: a language byte, a code
 * page number and an iconv name. The switch tables and the name parser in the unnamed namespace do
 * the mapping, and the public functions combine them, going through the number whenever two
 * spellings must be compared. The only changeable state is the OEM setting, guarded by a mutex.
 * Conversion itself is left to the codepage library and is skipped for pure ASCII text.
 */
#include "dbf_units/DbfCodePage.h"

#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"

#include <mutex>
#include <string_view>

namespace {

std::mutex& OemMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared string, so hold OemMutex() for as long as that reference is
// read or written.
std::string& OemSetting() {
    static std::string setting;
    return setting;
}

bool IsAscii(const std::string& text) {
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
    // and pass as ASCII. Empty text counts as ASCII.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// Many bytes share a number, so the mapping does not round-trip: 0x57 gives 1252, for which
// LanguageByteMarks holds 0x03.
int CodePageNumberOf(std::uint8_t b) {
    switch (b) {
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
        return 437;
    case 0x02:
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
        return 850;
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
        return 1252;
    case 0x08:
    case 0x17:
    case 0x66:
        return 865;
    case 0x13:
    case 0x7B:
        return 932;
    case 0x1C:
    case 0x6C:
        return 863;
    case 0x1F:
    case 0x22:
    case 0x23:
    case 0x40:
    case 0x64:
    case 0x87:
        return 852;
    case 0x24:
        return 860;
    case 0x26:
    case 0x65:
        return 866;
    case 0x4D:
    case 0x7A:
        return 936;
    case 0x4E:
    case 0x79:
        return 949;
    case 0x4F:
    case 0x78:
        return 950;
    case 0x50:
    case 0x7C:
        return 874;
    case 0x67:
        return 861;
    case 0x6A:
    case 0x86:
        return 737;
    case 0x6B:
    case 0x88:
        return 857;
    case 0x7D:
        return 1255;
    case 0x7E:
        return 1256;
    case 0xC8:
        return 1250;
    case 0xC9:
        return 1251;
    case 0xCA:
        return 1254;
    case 0xCB:
        return 1253;
    case 0xCC:
        return 1257;
    case 0x68:
        return 895; // Kamenicky (Czech and Slovak DOS)
    case 0x69:
        return 620; // Mazovia (Polish DOS)
    case 0x04:
        return 10000; // Macintosh Roman
    case 0x96:
        return 10007; // Macintosh Cyrillic
    case 0x97:
        return 10029; // Macintosh Central European
    case 0x98:
        return 10006; // Macintosh Greek
    default:
        return 0;
    }
}

// The iconv name of a code page a language byte names: the Macintosh ones
// have names of their own, the DOS and Windows ones are "CP" and the number.
std::string IconvNameOf(int number) {
    switch (number) {
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 10006:
        return "MACGREEK";
    default:
        return CodePageName(number);
    }
}

// The language byte this engine writes for each code page that has one: the
// byte dBase and FoxPro programs write for it.
struct TLanguageByteMark {
    int Number;
    std::uint8_t Byte;
};
// No entry has Number 0, so the 0 that NumberOfCodePageName returns for an unknown name matches
// nothing here. The entries from 10000 up also serve that function as its list of Macintosh names.
constexpr TLanguageByteMark LanguageByteMarks[] = {
    {437, 0x01},  {850, 0x02},  {1252, 0x03},  {865, 0x66},   {932, 0x7B},   {863, 0x6C},  {852, 0x64},
    {860, 0x24},  {866, 0x65},  {936, 0x7A},   {949, 0x79},   {950, 0x78},   {874, 0x7C},  {861, 0x67},
    {737, 0x6A},  {857, 0x6B},  {1255, 0x7D},  {1256, 0x7E},  {1250, 0xC8},  {1251, 0xC9}, {1254, 0xCA},
    {1253, 0xCB}, {1257, 0xCC}, {10000, 0x04}, {10007, 0x96}, {10029, 0x97},
};

// The Windows or DOS code page number a code page name stands for ("866",
// "CP866", "IBM866", "WINDOWS-1251"), 0 for any other name.
int NumberOfCodePageName(const std::string& codePage) {
    const std::string name = NormalizeCodePageName(codePage);
    for (const std::string_view prefix : {"CP", "IBM", "WINDOWS-"}) {
        // Requiring more than the prefix keeps the digits non-empty, which std::stoi needs. Digits
        // alone match no prefix, so a bare "866" is recognized only if normalizing has put one in
        // front.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // Five digits at most (99999) keep std::stoi within int. A known prefix followed by
        // anything else, as in "CP125X", ends the search with 0.
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoi(digits);
    }
    for (const TLanguageByteMark& mark : LanguageByteMarks)
        if (mark.Number >= 10000 && IconvNameOf(mark.Number) == name)
            return mark.Number;
    return 0;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t low = 0;
        std::uint32_t point = 0;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 only points
        // past U+10FFFF, so neither is accepted as a lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            low = 0x80;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = 0x800;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = 0x10000;
            point = c & 0x07;
        } else {
            return false;
        }
        // A character cut off by the end of the text is invalid; this test also keeps the loop
        // below from reading past the end.
        if (i + static_cast<std::size_t>(length) > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then
            // 0x20AC.
            point = (point << 6) | (d & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 gives 0, below the 0x800 a three-byte
        // form must reach, and ED A0 80 gives the surrogate 0xD800.
        if (point < low || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

} // namespace

std::string CodePageOfLanguageByte(std::uint8_t languageByte) {
    return LanguageByteCodePage(languageByte).Name;
}

TLanguageByteCodePage LanguageByteCodePage(std::uint8_t languageByte) {
    TLanguageByteCodePage result;
    result.Number = CodePageNumberOf(languageByte);
    if (result.Number == 0)
        return result;
    const std::string name = IconvNameOf(result.Number);
    // The number stays set when iconv lacks the name, so a caller can tell an unconvertible code
    // page from a byte that names none.
    if (IsCodePageSupported(name))
        result.Name = name;
    return result;
}

std::string LanguageByteCodePageTitle(int number) {
    switch (number) {
    case 620:
        return "code page 620 (Mazovia, Polish DOS)";
    case 895:
        return "code page 895 (Kamenicky, Czech and Slovak DOS)";
    case 10000:
        return "Macintosh Roman";
    case 10007:
        return "Macintosh Cyrillic";
    case 10029:
        return "Macintosh Central European";
    case 10006:
        return "Macintosh Greek";
    default:
        return "code page " + std::to_string(number);
    }
}

std::uint8_t LanguageByteOfCodePage(const std::string& codePage) {
    const int number = NumberOfCodePageName(codePage);
    for (const TLanguageByteMark& mark : LanguageByteMarks)
        if (mark.Number == number)
            return mark.Byte;
    return 0;
}

std::string CpgTextOfCodePage(const std::string& codePage) {
    const std::string name = NormalizeCodePageName(codePage);
    if (name == "UTF-8" || name == "UTF8")
        return "UTF-8";
    const int number = NumberOfCodePageName(name);
    // Numbers from 10000 up are not written as digits: "MACINTOSH" maps to 10000 and comes back as
    // the name.
    if (number > 0 && number < 10000)
        return std::to_string(number);
    return name;
}

bool SameCodePage(const std::string& a, const std::string& b) {
    const std::string na = NormalizeCodePageName(a);
    const std::string nb = NormalizeCodePageName(b);
    if (na == nb)
        return true;
    const int number = NumberOfCodePageName(na);
    // Zero must not count as a match, or two different names without a number, such as KOI8-R and
    // ISO-8859-5, would be taken for the same code page.
    return number != 0 && number == NumberOfCodePageName(nb);
}

bool IsTextValidInCodePage(std::string_view bytes, const std::string& codePage) {
    bool ascii = true;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return true;
    const std::string name = NormalizeCodePageName(codePage);
    // UTF-8 needs its own check because valid UTF-8 may itself contain U+FFFD, which the search
    // below would reject.
    if (name == "UTF-8" || name == "UTF8")
        return IsValidUtf8(bytes);
    // A byte the code page does not define comes out as U+FFFD, which no
    // byte of a single-byte code page stands for.
    return CodePageToUtf8(bytes, name).find("\xEF\xBF\xBD") == std::string::npos;
}

std::string DbfOemCodePage() {
    {
        // The result is copied while the lock is held, and the lock is released before the locale
        // is consulted.
        std::lock_guard<std::mutex> lock(OemMutex());
        if (!OemSetting().empty())
            return OemSetting();
    }
    // Worked out once, on the first call that finds no setting; later locale changes are not
    // noticed.
    static const std::string fromLocale = OemCodePage(nullptr);
    return fromLocale;
}

void SetDbfOemCodePage(const std::string& codePage) {
    std::string name;
    if (!codePage.empty()) {
        name = NormalizeCodePageName(codePage);
        // Checked before the lock is taken and the setting touched, so a refused name leaves the
        // previous one in force. An empty argument skips the check and stores the empty text that
        // DbfOemCodePage reads as not set.
        if (!IsCodePageSupported(name))
            throw Exception("Unknown code page " + codePage);
    }
    std::lock_guard<std::mutex> lock(OemMutex());
    OemSetting() = name;
}

std::string DbfToCodePage(const std::string& utf8, const std::string& codePage) {
    // The shortcut relies on the code page agreeing with ASCII below 0x80. It also means
    // `codePage` is not looked at until the text holds a byte above that.
    if (IsAscii(utf8))
        return utf8;
    return Utf8ToCodePage(utf8, codePage);
}

std::string DbfFromCodePage(const std::string& bytes, const std::string& codePage) {
    if (IsAscii(bytes))
        return bytes;
    return CodePageToUtf8(bytes, codePage);
}
