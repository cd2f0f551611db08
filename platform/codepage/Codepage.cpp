#include "platform/codepage/Codepage.h"

#include "platform/core/Exception.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iconv.h>

namespace {

const std::string Utf8 = "UTF-8";

// A code page name as iconv is given it: upper-case ASCII letters, digits and
// '-', '_', '.', ':' (the characters of iconv's own names). Anything else is
// refused before iconv sees it: glibc reads "//" as the start of conversion
// suffixes and silently drops other characters, so "CP1251//X", "CP1251#" and
// "CP1251" would all open, and every spelling would hold converters of its own.
bool IsPlainCodePageName(const std::string& name) {
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!allowed)
            return false;
    }
    return true;
}

// The iconv descriptors of one thread, by "to|from" of normalised names;
// closed when evicted or at thread end. At most MaxHeldCodePageConverters are
// held: a new one evicts the one used longest ago, so names read from files
// (a .cpg file, a setting) can never make the process grow.
class TConverterCache {
public:
    TConverterCache() = default;
    TConverterCache(const TConverterCache&) = delete;
    TConverterCache& operator=(const TConverterCache&) = delete;
    ~TConverterCache() {
        for (auto& entry : m_converters)
            iconv_close(entry.Descriptor);
    }

    // Throws for a code page iconv does not know or that is not a plain name;
    // codePage names it in the message. The descriptor stays valid until the
    // next call of Get on this thread.
    iconv_t Get(const std::string& to, const std::string& from, const std::string& codePage) {
        const std::string name = to + "|" + from;
        ++m_clock;
        for (auto& entry : m_converters) {
            if (entry.Name == name) {
                entry.LastUse = m_clock;
                return entry.Descriptor;
            }
        }
        if (!IsPlainCodePageName(to) || !IsPlainCodePageName(from))
            throw Exception("The code page \"" + codePage + "\" is not supported");
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw Exception("The code page \"" + codePage + "\" is not supported");
        if (m_converters.size() < MaxHeldCodePageConverters) {
            m_converters.push_back({name, cd, m_clock});
            return cd;
        }
        auto oldest = m_converters.begin();
        for (auto it = m_converters.begin(); it != m_converters.end(); ++it) {
            if (it->LastUse < oldest->LastUse)
                oldest = it;
        }
        iconv_close(oldest->Descriptor);
        *oldest = {name, cd, m_clock};
        return cd;
    }

    std::size_t Size() const { return m_converters.size(); }

private:
    struct TEntry {
        std::string Name;
        iconv_t Descriptor;
        std::uint64_t LastUse;
    };
    std::vector<TEntry> m_converters;
    std::uint64_t m_clock = 0;
};

TConverterCache& Converters() {
    thread_local TConverterCache cache;
    return cache;
}

// "UTF-8" in any of the spellings iconv accepts for it ("UTF8", "utf-8").
bool IsUtf8Name(const std::string& name) {
    std::string letters;
    for (const char c : name) {
        if (c == '-' || c == '_')
            continue;
        letters += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return letters == "UTF8";
}

// The UTF-8 sequence at p (left > 0 bytes), checked strictly: no overlong
// form, no surrogate (U+D800..U+DFFF), nothing above U+10FFFF, no 5- or
// 6-byte form. Returns the character's length with `valid` set, or for an
// invalid sequence the length of its maximal subpart (the longest start of a
// valid sequence found there, at least one byte), which is replaced once.
std::size_t Utf8SequenceAt(const unsigned char* p, std::size_t left, bool& valid) {
    valid = false;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        valid = true;
        return 1;
    }
    std::size_t length = 0;
    unsigned char min1 = 0x80;
    unsigned char max1 = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            min1 = 0xA0; // overlong below U+0800
        if (b0 == 0xED)
            max1 = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            min1 = 0x90; // overlong below U+10000
        if (b0 == 0xF4)
            max1 = 0x8F; // above U+10FFFF
    } else {
        return 1; // a continuation byte, C0, C1 or F5..FF
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left)
            return i;
        const unsigned char lo = i == 1 ? min1 : 0x80;
        const unsigned char hi = i == 1 ? max1 : 0xBF;
        if (p[i] < lo || p[i] > hi)
            return i;
    }
    valid = true;
    return length;
}

const std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// The length of the valid UTF-8 at the start of `text` (all of it when valid).
std::size_t ValidUtf8Prefix(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t pos = 0;
    bool valid = true;
    while (pos < text.size()) {
        const std::size_t length = Utf8SequenceAt(p + pos, text.size() - pos, valid);
        if (!valid)
            break;
        pos += length;
    }
    return pos;
}

bool IsStrictUtf8(std::string_view text) {
    return ValidUtf8Prefix(text) == text.size();
}

// `text` with each invalid UTF-8 sequence (maximal subpart) replaced by U+FFFD.
std::string CheckedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t pos = ValidUtf8Prefix(text);
    if (pos == text.size())
        return std::string(text); // the usual case: nothing to replace
    std::string out(text.substr(0, pos));
    bool valid = false;
    while (pos < text.size()) {
        const std::size_t length = Utf8SequenceAt(p + pos, text.size() - pos, valid);
        if (valid)
            out.append(text.substr(pos, length));
        else
            out.append(ReplacementCharacter);
        pos += length;
    }
    return out;
}

// One conversion through iconv. Input that is not valid in the source is
// replaced: U+FFFD when the target is UTF-8, else '?' (itself converted, so
// stateful targets stay right). UTF-8 input is checked by Utf8SequenceAt
// before iconv sees it, since glibc's iconv takes some invalid forms (5- and
// 6-byte sequences, code points above U+10FFFF) as they stand.
class TConversion {
public:
    TConversion(const std::string& to, const std::string& from, const std::string& codePage)
        : m_codePage(codePage), m_toUtf8(IsUtf8Name(to)), m_fromUtf8(IsUtf8Name(from)),
          m_cd(Converters().Get(to, from, codePage)) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }

    std::string Run(std::string_view text) {
        m_out.assign(text.size() + 16, '\0');
        m_outPos = 0;
        if (m_fromUtf8) {
            // Valid runs go to iconv; each invalid sequence is replaced.
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            std::size_t runStart = 0;
            std::size_t pos = 0;
            while (pos < text.size()) {
                bool valid = false;
                const std::size_t length = Utf8SequenceAt(p + pos, text.size() - pos, valid);
                if (!valid) {
                    ConvertValid(text.substr(runStart, pos - runStart));
                    PutReplacement();
                    runStart = pos + length;
                }
                pos += length;
            }
            ConvertValid(text.substr(runStart));
        } else {
            ConvertValid(text);
        }
        Finish();
        m_out.resize(m_outPos);
        // The UTF-8 side is ours to check, whatever iconv let through.
        if (m_toUtf8 && !IsStrictUtf8(m_out))
            return CheckedUtf8(m_out);
        return std::move(m_out);
    }

private:
    // iconv over `in` until it stops; returns its result, growing the output.
    std::size_t Feed(char** in, std::size_t* inLeft) {
        for (;;) {
            char* outPtr = m_out.data() + m_outPos;
            std::size_t outLeft = m_out.size() - m_outPos;
            const std::size_t result = iconv(m_cd, in, inLeft, &outPtr, &outLeft);
            m_outPos = static_cast<std::size_t>(outPtr - m_out.data());
            if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
                m_out.resize(m_out.size() * 2 + 16);
                continue;
            }
            return result;
        }
    }

    // Converts text that is valid in the source as far as this class knows:
    // where iconv still refuses a sequence (a character the target cannot
    // hold, or bytes the source code page does not define) it is skipped and
    // replaced, and conversion goes on after it.
    void ConvertValid(std::string_view text) {
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        while (inLeft > 0) {
            if (Feed(&in, &inLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                throw Exception("Conversion to the code page \"" + m_codePage + "\" failed");
            std::size_t skip = 1;
            if (m_fromUtf8) {
                bool valid = false;
                skip = Utf8SequenceAt(reinterpret_cast<const unsigned char*>(in), inLeft, valid);
            }
            in += skip;
            inLeft -= skip;
            PutReplacement();
        }
    }

    void PutReplacement() {
        if (m_toUtf8) {
            if (m_out.size() - m_outPos < ReplacementCharacter.size())
                m_out.resize(m_out.size() * 2 + 16);
            m_out.replace(m_outPos, ReplacementCharacter.size(), ReplacementCharacter);
            m_outPos += ReplacementCharacter.size();
            return;
        }
        char question[] = "?";
        char* q = question;
        std::size_t qLeft = 1;
        if (Feed(&q, &qLeft) == static_cast<std::size_t>(-1))
            throw Exception("Conversion to the code page \"" + m_codePage + "\" failed");
    }

    // Returns a stateful target to its initial state.
    void Finish() {
        for (;;) {
            char* outPtr = m_out.data() + m_outPos;
            std::size_t outLeft = m_out.size() - m_outPos;
            const std::size_t result = iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
            m_outPos = static_cast<std::size_t>(outPtr - m_out.data());
            if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
                m_out.resize(m_out.size() * 2 + 16);
                continue;
            }
            return;
        }
    }

    const std::string& m_codePage;
    const bool m_toUtf8;
    const bool m_fromUtf8;
    const iconv_t m_cd;
    std::string m_out;
    std::size_t m_outPos = 0;
};

std::string Convert(std::string_view text, const std::string& to, const std::string& from,
                    const std::string& codePage) {
    if (to.empty() || from.empty())
        throw Exception("No code page given for a conversion");
    if (IsUtf8Name(to) && IsUtf8Name(from)) {
        // UTF-8 to UTF-8 checks the text and nothing else; iconv would pass
        // invalid forms through.
        return CheckedUtf8(text);
    }
    return TConversion(to, from, codePage).Run(text);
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
    const std::string name = NormalizeCodePageName(codePage);
    if (name.empty())
        return false; // iconv would take "" as the locale's own code set
    try {
        Converters().Get(name, Utf8, codePage);
        Converters().Get(Utf8, name, codePage);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::size_t HeldCodePageConverters() {
    return Converters().Size();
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

bool IsStrictUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}
