/*
 * Finds the code page of a table's character columns and converts their text to and from UTF-8. A
 * language byte goes through a number to a name that the system supports; for tables without one
 * there is a process-wide OEM setting, guarded by a mutex, where empty text means the locale
 * decides. The two conversion functions share no state and take the code page name from their
 * caller.
 */
#include "dbf_units/DbfCodePage.h"

#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"

#include <mutex>

namespace {

// Created at the first call, as is the setting below, so both can be used while other static
// objects are still being built.
std::mutex& OemMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& OemSetting() {
    static std::string setting;
    return setting;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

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
    default:
        return 0;
    }
}

} // namespace

std::string CodePageOfLanguageByte(std::uint8_t languageByte) {
    const int number = CodePageNumberOf(languageByte);
    if (number == 0)
        return {};
    // A known number the system cannot convert gives the same empty result as an unknown byte.
    const std::string name = CodePageName(number);
    return IsCodePageSupported(name) ? name : std::string();
}

std::string DbfOemCodePage() {
    {
        // The result is copied while the lock is held, so a concurrent SetDbfOemCodePage cannot
        // change it halfway.
        std::lock_guard<std::mutex> lock(OemMutex());
        if (!OemSetting().empty())
            return OemSetting();
    }
    // The locale is asked once, at the first call that finds no setting; a later change of locale
    // is not seen.
    static const std::string fromLocale = OemCodePage(nullptr);
    return fromLocale;
}

void SetDbfOemCodePage(const std::string& codePage) {
    std::string name;
    if (!codePage.empty()) {
        // Checked before anything is stored: an unknown name raises and leaves the earlier setting
        // in force.
        name = NormalizeCodePageName(codePage);
        if (!IsCodePageSupported(name))
            throw Exception("Unknown code page " + codePage);
    }
    std::lock_guard<std::mutex> lock(OemMutex());
    OemSetting() = name;
}

std::string DbfToCodePage(const std::string& utf8, const std::string& codePage) {
    // ASCII text returns before the code page name is looked at, so a bad name shows only with
    // other text.
    if (IsAscii(utf8))
        return utf8;
    return Utf8ToCodePage(utf8, codePage);
}

std::string DbfFromCodePage(const std::string& bytes, const std::string& codePage) {
    if (IsAscii(bytes))
        return bytes;
    return CodePageToUtf8(bytes, codePage);
}
