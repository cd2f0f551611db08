/*
 * Turns a list of entries into one line of text and back. What FormatKeyWordList writes,
 * ParseKeyWordList reads back as the same entries, empty ones included, as long as no entry holds
 * a NUL, which ends the text for the reader. The default list is kept as such text and goes
 * through the same parser.
 */
#include "platform/settings/KeyWordList.h"

#include <algorithm>

namespace {

constexpr char Delimiter = ';';
constexpr char QuoteChar = '"';

// Codes 1 to 32: skipped around entries. Bytes compare unsigned, so the
// bytes of UTF-8 characters are never taken for blanks.
bool IsSkippable(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

bool NeedsQuotes(const std::string& entry) {
    for (const char c : entry) {
        if (static_cast<unsigned char>(c) <= 32 || c == Delimiter || c == QuoteChar)
            return true;
    }
    return false;
}

std::string Quoted(const std::string& entry) {
    std::string out(1, QuoteChar);
    for (const char c : entry) {
        out += c;
        if (c == QuoteChar)
            out += QuoteChar;
    }
    out += QuoteChar;
    return out;
}

} // namespace

std::string FormatKeyWordList(const std::vector<std::string>& entries) {
    // Joined plainly, a single empty entry would give the empty text, which reads back as no
    // entries.
    if (entries.size() == 1 && entries.front().empty())
        return std::string(2, QuoteChar);
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += Delimiter;
        text += NeedsQuotes(entries[i]) ? Quoted(entries[i]) : entries[i];
    }
    return text;
}

std::vector<std::string> ParseKeyWordList(const std::string& text) {
    std::vector<std::string> entries;
    // The text ends at its end or at a NUL, whichever comes first.
    const std::size_t end = std::min(text.size(), text.find('\0'));
    std::size_t p = 0;
    // Gives NUL past the end, so looking ahead to p + 1 stays in bounds, and since NUL is not
    // skippable the blank-skipping loops stop there.
    auto at = [&](std::size_t i) { return i < end ? text[i] : '\0'; };

    while (IsSkippable(at(p)))
        ++p;
    while (p < end) {
        std::string entry;
        if (at(p) == QuoteChar) {
            ++p;
            while (p < end) {
                if (at(p) == QuoteChar) {
                    // The text "a""b" in its outer quotes thus yields the entry a"b.
                    if (at(p + 1) == QuoteChar) {
                        entry += QuoteChar;
                        p += 2;
                        continue;
                    }
                    ++p; // the closing quote
                    break;
                }
                entry += at(p++);
            }
        } else {
            const std::size_t start = p;
            while (p<end&& static_cast<unsigned char>(at(p))> 32 && at(p) != Delimiter)
                ++p;
            entry = text.substr(start, p - start);
        }
        entries.push_back(std::move(entry));

        // A delimiter is not required after an entry: a closing quote followed directly by b
        // starts a second, bare entry.
        while (IsSkippable(at(p)))
            ++p;
        if (at(p) == Delimiter) {
            // So "a;" gives a and an empty entry, while "a; " with a blank after the delimiter
            // gives a alone.
            if (p + 1 >= end)
                entries.emplace_back();
            do
                ++p;
            while (IsSkippable(at(p)));
        }
    }
    return entries;
}

const std::string& DefaultKeyWordList() {
    static const std::string text =
        "\"between\";\"count(*)\";\"delete from\";\"desc\";\"distinct\";\"exists\";"
        "\"from\";\"group by\";\"having\";\"order by\";\"select\";\"union\";"
        "\"where\";\"update\"";
    return text;
}

std::vector<std::string> DefaultKeyWords() {
    return ParseKeyWordList(DefaultKeyWordList());
}
