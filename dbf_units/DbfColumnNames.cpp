/*
 * Makes unique column names of at most ten bytes, in the order given. Each name is cut, compared
 * in upper case with those already taken, and numbered until it is free. Earlier names therefore
 * decide later ones, and the same list has to be passed to get the same result.
 */
#include "dbf_units/DbfColumnNames.h"

#include <algorithm>

namespace {

std::string CutUtf8(const std::string& name, std::size_t limit) {
    if (name.size() <= limit)
        return name;
    std::size_t end = limit;
    // A continuation byte just after the cut means a character straddles it: nine letters and a
    // two-byte character are cut to nine bytes.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

std::vector<std::string> DbfColumnNames(const std::vector<std::string>& names) {
    std::vector<std::string> result;
    std::vector<std::string> taken; // upper-cased, as the engine reads names back
    result.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string original = names[i].empty() ? "F" + std::to_string(i + 1) : names[i];
        std::string name = CutUtf8(original, DbfNameLength);
        auto isTaken = [&](const std::string& candidate) {
            return std::find(taken.begin(), taken.end(), UpperAscii(candidate)) != taken.end();
        };
        for (int k = 1; isTaken(name); ++k) {
            const std::string suffix = std::to_string(k);
            // Cut again from the original, so suffixes do not pile up: nine bytes stay before "9",
            // eight before "10".
            name = CutUtf8(original, DbfNameLength - suffix.size()) + suffix;
        }
        taken.push_back(UpperAscii(name));
        result.push_back(name);
    }
    return result;
}
