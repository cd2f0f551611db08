#include "platform/codepage/Codepage.h"

#include "platform/core/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <unordered_map>

namespace {

const std::string Utf8 = "UTF-8";

// The iconv descriptors of one thread, by "to|from"; closed at thread end.
class TConverterCache {
public:
    TConverterCache() = default;
    TConverterCache(const TConverterCache&) = delete;
    TConverterCache& operator=(const TConverterCache&) = delete;
    ~TConverterCache() {
        for (auto& entry : m_converters)
            iconv_close(entry.second);
    }

    // Throws for a code page iconv does not know; codePage names it in the message.
    iconv_t Get(const std::string& to, const std::string& from, const std::string& codePage) {
        const std::string name = to + "|" + from;
        const auto found = m_converters.find(name);
        if (found != m_converters.end())
            return found->second;
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw Exception("The code page \"" + codePage + "\" is not supported");
        m_converters.emplace(name, cd);
        return cd;
    }

private:
    std::unordered_map<std::string, iconv_t> m_converters;
};

TConverterCache& Converters() {
    thread_local TConverterCache cache;
    return cache;
}

// The length of the valid UTF-8 character at p, or 0 when the bytes there
// are not one (bad lead byte, missing continuation, overlong form,
// surrogate, beyond U+10FFFF).
std::size_t ValidUtf8Length(const unsigned char* p, std::size_t left) {
    if (left == 0)
        return 0;
    const unsigned char b0 = p[0];
    std::size_t length = 0;
    unsigned char min1 = 0x80;
    unsigned char max1 = 0xBF;
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            min1 = 0xA0;
        if (b0 == 0xED)
            max1 = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            min1 = 0x90;
        if (b0 == 0xF4)
            max1 = 0x8F;
    } else {
        return 0;
    }
    if (left < length || p[1] < min1 || p[1] > max1)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Runs iconv over the whole input. On a byte sequence it cannot take, it
// skips that sequence and puts in the replacement: U+FFFD when the target
// is UTF-8, else '?' (itself converted, so stateful targets stay right).
std::string Convert(std::string_view text, const std::string& to, const std::string& from,
                    const std::string& codePage) {
    if (to.empty() || from.empty())
        throw Exception("No code page given for a conversion");
    const iconv_t cd = Converters().Get(to, from, codePage);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool toUtf8 = to == Utf8;

    std::string out(text.size() + 16, '\0');
    std::size_t outPos = 0;
    auto run = [&](char** in, std::size_t* inLeft) -> std::size_t {
        for (;;) {
            char* outPtr = out.data() + outPos;
            std::size_t outLeft = out.size() - outPos;
            const std::size_t result = iconv(cd, in, inLeft, &outPtr, &outLeft);
            outPos = static_cast<std::size_t>(outPtr - out.data());
            if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2 + 16);
                continue;
            }
            return result;
        }
    };

    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        if (run(&in, &inLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            throw Exception("Conversion to the code page \"" + codePage + "\" failed");
        std::size_t skip = 1;
        if (from == Utf8) {
            // A valid character the target cannot hold is skipped whole.
            const std::size_t length = ValidUtf8Length(reinterpret_cast<const unsigned char*>(in), inLeft);
            skip = length > 0 ? length : 1;
        }
        in += skip;
        inLeft -= skip;
        if (toUtf8) {
            const std::string_view replacement = "\xEF\xBF\xBD";
            if (out.size() - outPos < replacement.size())
                out.resize(out.size() * 2 + 16);
            out.replace(outPos, replacement.size(), replacement);
            outPos += replacement.size();
        } else {
            char question[] = "?";
            char* q = question;
            std::size_t qLeft = 1;
            if (run(&q, &qLeft) == static_cast<std::size_t>(-1))
                throw Exception("Conversion to the code page \"" + codePage + "\" failed");
        }
    }
    // Return a stateful target to its initial state.
    for (;;) {
        char* outPtr = out.data() + outPos;
        std::size_t outLeft = out.size() - outPos;
        const std::size_t result = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        outPos = static_cast<std::size_t>(outPtr - out.data());
        if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        break;
    }
    out.resize(outPos);
    return out;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::string CodePageName(int number) {
    switch (number) {
    case 65001:
        return "UTF-8";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20127:
        return "ASCII";
    default:
        break;
    }
    if ((number >= 28591 && number <= 28599) || number == 28603 || number == 28605)
        return "ISO-8859-" + std::to_string(number - 28590);
    return "CP" + std::to_string(number);
}

std::string NormalizeCodePageName(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    std::string_view digits = name;
    if (digits.size() > 2 && AsciiLower(digits[0]) == 'c' && AsciiLower(digits[1]) == 'p')
        digits.remove_prefix(2);
    if (AllDigits(digits))
        return CodePageName(std::atoi(std::string(digits).c_str()));
    std::string upper(name);
    for (char& c : upper)
        c = AsciiUpper(c);
    return upper;
}

bool IsCodePageSupported(const std::string& codePage) {
    if (codePage.empty())
        return false; // iconv would take "" as the locale's own code set
    try {
        Converters().Get(codePage, Utf8, codePage);
        Converters().Get(Utf8, codePage, codePage);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::string Utf8ToCodePage(std::string_view text, const std::string& codePage) {
    return Convert(text, NormalizeCodePageName(codePage), Utf8, codePage);
}

std::string CodePageToUtf8(std::string_view text, const std::string& codePage) {
    return Convert(text, Utf8, NormalizeCodePageName(codePage), codePage);
}

std::string Utf8ToCodePage(std::string_view text, int codePage) {
    return Utf8ToCodePage(text, CodePageName(codePage));
}

std::string CodePageToUtf8(std::string_view text, int codePage) {
    return CodePageToUtf8(text, CodePageName(codePage));
}

void WinToDos(std::vector<std::string>& lines, const std::string& codePage) {
    for (auto& line : lines)
        line = Utf8ToCodePage(line, codePage);
}

void DosToWin(std::vector<std::string>& lines, const std::string& codePage) {
    for (auto& line : lines)
        line = CodePageToUtf8(line, codePage);
}

std::optional<std::string> SystemEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

namespace {

// The language part of a POSIX locale name, lower-cased ("ru_RU.UTF-8" -> "ru").
std::string LocaleLanguage(std::string_view locale) {
    std::string language;
    for (const char c : locale) {
        if (c == '_' || c == '.' || c == '@' || c == '-')
            break;
        language += AsciiLower(c);
    }
    return language;
}

const char* const cyrillic[] = {"ru", "uk", "be", "bg"};

} // namespace

int AnsiCodePageForLocale(std::string_view locale) {
    const std::string language = LocaleLanguage(locale);
    for (const char* name : cyrillic) {
        if (language == name)
            return 1251;
    }
    return 1252;
}

int OemCodePageForLocale(std::string_view locale) {
    const std::string language = LocaleLanguage(locale);
    // Languages of western Europe, whose Windows OEM code page is 850.
    static const char* const western[] = {"br", "ca", "co", "cy", "da", "de", "es", "eu", "fi",
                                          "fo", "fr", "fy", "ga", "gd", "gl", "is", "it", "lb",
                                          "nb", "nl", "nn", "no", "oc", "pt", "rm", "sv", "wa"};
    for (const char* name : cyrillic) {
        if (language == name)
            return 866;
    }
    for (const char* name : western) {
        if (language == name)
            return 850;
    }
    return 437;
}

std::string UserLocale(const TEnvironmentLookup& environment) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const auto value = environment(name);
        if (value && !value->empty())
            return *value;
    }
    return "C";
}

std::string OemCodePage(const TSettings* settings, const TEnvironmentLookup& environment) {
    if (settings) {
        const std::string setting = settings->Read(SettingsKeys::OemCodePage);
        if (!setting.empty()) {
            const std::string name = NormalizeCodePageName(setting);
            if (IsCodePageSupported(name))
                return name;
        }
    }
    return CodePageName(OemCodePageForLocale(UserLocale(environment)));
}
