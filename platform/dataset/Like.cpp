#include "platform/dataset/Like.h"

#include <cstddef>

namespace {

// Position after the code point that starts at `pos`. A byte that does not start
// a well-formed sequence is taken as one character on its own.
std::size_t NextCodePoint(std::string_view s, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (pos + length > s.size())
        return pos + 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80)
            return pos + 1;
    return pos + length;
}

} // namespace

bool LikeMatch(std::string_view text, std::string_view pattern) {
    // Greedy matching with one back-track point: the last '%' seen. On a
    // mismatch the '%' takes one more character and matching resumes after it.
    // Every step moves forward, so the cost is at most text x pattern.
    constexpr std::size_t None = std::string_view::npos;
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starPattern = None; // pattern position just after the last '%'
    std::size_t starText = 0;       // text position that '%' has reached
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starPattern = ++p;
            starText = t;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            t = NextCodePoint(text, t);
            continue;
        }
        if (p < pattern.size()) {
            // A literal character: compare its whole code point.
            const std::size_t patternEnd = NextCodePoint(pattern, p);
            const std::size_t length = patternEnd - p;
            if (text.substr(t, length) == pattern.substr(p, length) && NextCodePoint(text, t) == t + length) {
                p = patternEnd;
                t += length;
                continue;
            }
        }
        if (starPattern == None)
            return false;
        p = starPattern;
        starText = NextCodePoint(text, starText);
        t = starText;
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}
