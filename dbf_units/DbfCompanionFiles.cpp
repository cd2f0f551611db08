/*
 * Finds the memo file and the code page file beside a table and works out what they say.
 * FindBesideTable does the search for both, trying likely spellings before it lists the folder.
 * FindMemoFile orders the extensions by the table's version byte and reports the form of the file
 * it found. For code pages, ReadCodePageFile delivers the first line of text and CodePageOfCpgText
 * turns that into a supported name, so callers use them in this order.
 */
#include "dbf_units/DbfCompanionFiles.h"

#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfFileSystem.h"
#include "dbf_units/UDbfPagedFile.h"
#include "platform/codepage/Codepage.h"

#include <algorithm>

namespace {

// At most this much of a code page file is read: it holds one short name.
constexpr std::size_t CpgReadLimit = 256;

// Only ASCII letters are folded, whatever the locale; other bytes must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The result points into the caller's text, which must outlive it. Zero bytes count as blanks too.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "8859_5", "8859-5", "88595" and their "ISO" forms name ISO-8859-5.
std::string IsoName(std::string_view upper) {
    if (upper.substr(0, 3) == "ISO")
        upper.remove_prefix(3);
    while (!upper.empty() && (upper.front() == '-' || upper.front() == '_' || upper.front() == ' '))
        upper.remove_prefix(1);
    if (upper.substr(0, 4) != "8859")
        return {};
    upper.remove_prefix(4);
    while (!upper.empty() && (upper.front() == '-' || upper.front() == '_' || upper.front() == ' '))
        upper.remove_prefix(1);
    // "8859" alone fails here because nothing is left, and "8859-100" because it has three digits.
    if (!AllDigits(upper) || upper.size() > 2)
        return {};
    return "ISO-8859-" + std::string(upper);
}

} // namespace

std::string TableStem(const std::string& tablePath) {
    const std::size_t slash = tablePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The dot is searched for in the whole path, so it may belong to a folder ("/d.x/table") or
    // start the name ("/d/.dbf"); in both cases the path is returned whole.
    const std::size_t dot = tablePath.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return tablePath;
    return tablePath.substr(0, dot);
}

std::string FindBesideTable(const std::string& tablePath, const std::vector<std::string>& extensions) {
    const std::string stem = TableStem(tablePath);
    const std::size_t slash = stem.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
    const std::string stemName = slash == std::string::npos ? stem : stem.substr(slash + 1);
    TDbfFileSystem& fs = TDbfFileSystem::Current();
    // The folder is listed only when the likely spellings are not there.
    std::vector<std::string> names;
    bool listed = false;
    bool canList = true;
    // The order of extensions outranks the spelling: for table "X.dbf" and ".dbt" before ".fpt", a
    // file "x.Dbt" wins over an exact "X.fpt".
    for (const std::string& extension : extensions) {
        const std::string lower = stemName + extension;
        for (const std::string& name : {lower, stemName + UpperCaseAscii(extension)})
            if (fs.Exists(folder + name))
                return folder + name;
        // One listing serves all extensions. When it fails, the later extensions still get the two
        // direct tests above.
        if (!listed && canList) {
            canList = fs.ListFolder(folder.empty() ? "." : folder, names);
            // Sorting makes the choice independent of the order in which the folder is listed;
            // capitals come first, so "X.Dbt" is taken before "x.Dbt".
            std::sort(names.begin(), names.end());
            listed = true;
        }
        if (!canList)
            continue;
        for (const std::string& name : names)
            if (SameIgnoringCase(name, lower) && fs.Exists(folder + name))
                return folder + name;
    }
    return {};
}

bool IsFoxProVersionByte(std::uint8_t versionByte) {
    return versionByte == 0x30 || versionByte == 0x31 || versionByte == 0x32 || versionByte == 0xF5 ||
           versionByte == 0xFB;
}

TMemoFileLookup FindMemoFile(const std::string& tablePath, std::uint8_t versionByte) {
    const bool foxPro = IsFoxProVersionByte(versionByte);
    const std::vector<std::string> order =
        foxPro ? std::vector<std::string>{".fpt", ".dbt"} : std::vector<std::string>{".dbt", ".fpt"};
    TMemoFileLookup lookup;
    const std::string stem = TableStem(tablePath);
    // Filled in whether or not a file is found, in the order of the search.
    lookup.LookedFor = stem + order[0] + " or " + stem + order[1];
    lookup.Path = FindBesideTable(tablePath, order);
    if (!lookup.Path.empty()) {
        // Both extensions have four characters, and a match has the same length as the name looked
        // for, so the last four are its extension. The form follows the file found and not the
        // version byte: a FoxPro table with only a ".dbt" gives Dbt.
        const std::string extension = lookup.Path.substr(lookup.Path.size() - 4);
        lookup.Form = SameIgnoringCase(extension, ".fpt") ? TMemoFileForm::Fpt : TMemoFileForm::Dbt;
    }
    return lookup;
}

bool ReadCodePageFile(const std::string& tablePath, std::string& path, std::string& text) {
    // When no file is found, the caller's path and text are both left empty.
    path = FindBesideTable(tablePath, {".cpg"});
    text.clear();
    if (path.empty())
        return false;
    int error = 0;
    const auto handle = TDbfFileSystem::Current().Open(path, true, false, error);
    if (!handle)
        throw EDbfFileError("Cannot open file \"" + path + "\". " + SystemErrorText(error));
    std::string bytes(CpgReadLimit, '\0');
    const TDbfIoResult r = handle->ReadAt(0, bytes.data(), bytes.size());
    if (r.Bytes < 0)
        throw EDbfFileError("Cannot read file \"" + path + "\". " + SystemErrorText(r.Error));
    // Drops the unused rest of the buffer; a longer file simply counts as its first 256 bytes.
    bytes.resize(static_cast<std::size_t>(r.Bytes));
    std::string_view view = bytes;
    if (view.substr(0, 3) == "\xEF\xBB\xBF")
        view.remove_prefix(3); // a byte order mark some editors put first
    // Trimming before the line is cut skips blank lines at the top: "\r\nCP1251\r\nabc" gives
    // "CP1251". An empty file gives empty text, yet the function still returns true.
    view = Trimmed(view);
    view = view.substr(0, view.find_first_of("\r\n"));
    text = std::string(Trimmed(view));
    return true;
}

std::string CodePageOfCpgText(std::string_view text) {
    // This string owns the characters that the views below point into, so it must stay alive and
    // unchanged to the end.
    const std::string upper = UpperCaseAscii(std::string(Trimmed(text)));
    if (upper.empty())
        return {};
    // The word alone means the OEM setting; with a number after it, as in "OEM 866", it is only a
    // prefix, removed below.
    if (upper == "OEM")
        return DbfOemCodePage();
    if (upper == "UTF8" || upper == "UTF-8" || upper == "65001")
        return "UTF-8";
    // The prefix goes only when digits alone follow it: "ANSI 1251" becomes "1251", while
    // "ANSI_X3.4-1968" stays whole because it is a name in its own right.
    std::string_view name = upper;
    // "ANSI 1251", "OEM 866": the number names the code page.
    for (std::string_view prefix : {std::string_view("ANSI"), std::string_view("OEM")})
        if (name.substr(0, prefix.size()) == prefix && name.size() > prefix.size() &&
            (name[prefix.size()] == ' ' || name[prefix.size()] == '_' || name[prefix.size()] == '-') &&
            AllDigits(Trimmed(name.substr(prefix.size() + 1))))
            name = Trimmed(name.substr(prefix.size() + 1));
    // Tried first, so that "88591" is read as ISO-8859-1 and not handed on as a plain code page
    // number.
    std::string candidate = IsoName(name);
    if (candidate.empty())
        candidate = NormalizeCodePageName(name);
    if (!candidate.empty() && IsCodePageSupported(candidate))
        return candidate;
    return {};
}
