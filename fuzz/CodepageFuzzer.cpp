// Fuzz target: text converted between UTF-8 and code pages both ways. The
// first byte picks the code page, the rest is the text. Whatever the input,
// every conversion to UTF-8 must give valid UTF-8 (checked here by a decoder
// of its own), and converting that back and forth again must not fail.

#include "platform/codepage/Codepage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const char* const CodePages[] = {"UTF-8",  "CP866",      "CP1252", "KOI8-R", "CP437", "CP850",
                                 "CP1251", "ISO-8859-5", "CP932",  "65001",  "utf8",  "cp1250"};

// Strict UTF-8 by decoding: each sequence's code point must need exactly its
// length, lie in 0..10FFFF and not be a surrogate. Written apart from the
// library's byte-range check, so the two check each other.
bool DecodesAsStrictUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string codePage = CodePages[data[0] % (sizeof CodePages / sizeof CodePages[0])];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Check(IsStrictUtf8(text) == DecodesAsStrictUtf8(text));

    // The bytes as text in the code page, read into the program.
    const std::string utf8 = CodePageToUtf8(text, codePage);
    Check(DecodesAsStrictUtf8(utf8));
    const std::string back = Utf8ToCodePage(utf8, codePage);
    Check(DecodesAsStrictUtf8(CodePageToUtf8(back, codePage)));

    // The bytes as program text (maybe not valid UTF-8) on their way out.
    const std::string out = Utf8ToCodePage(text, codePage);
    Check(DecodesAsStrictUtf8(CodePageToUtf8(out, codePage)));

    (void)NormalizeCodePageName(text);
    return 0;
}
