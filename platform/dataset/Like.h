#pragma once
// Text matching used by datasets: the SQL LIKE pattern that filters schema
// rowsets and other small result sets, and the ASCII case-insensitive name
// comparison used for field names. Pure functions; any thread.

#include <string_view>

// True when `text` matches the LIKE `pattern` as a whole: '%' matches any run of
// characters (also none), '_' exactly one character (one UTF-8 code point), every
// other character itself, with letter case significant. There is no escape
// character. Bytes that are not valid UTF-8 count as one character each.
bool LikeMatch(std::string_view text, std::string_view pattern);

// True when `a` and `b` are equal ignoring the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);
