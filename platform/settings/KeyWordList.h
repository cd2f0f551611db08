#pragma once
// The key-word list text: the stored form of the key words offered beside
// the query editor (setting Options/KeyWords). Entries are separated by ";";
// an entry that holds a character with a code of 32 or below, a ";" or a
// double quote is written inside double quotes with each inner quote
// doubled, other entries are written bare; a list of one empty entry is
// written as two double quotes, an empty list as the empty text.
//
// Reading skips characters with codes 1 to 32 before an entry; a quoted
// entry runs to its closing quote (a doubled quote stands for one, a missing
// closing quote ends the entry at the end of the text); a bare entry runs up
// to the next ";" or character with a code of 32 or below, so "group by"
// written bare reads as two entries. After an entry, characters with codes 1
// to 32, one ";" and the characters with codes 1 to 32 after it are skipped;
// a ";" at the very end adds an empty entry. A NUL character ends the text.
//
// Pure functions over values; any thread.

#include <string>
#include <vector>

std::string FormatKeyWordList(const std::vector<std::string>& entries);
std::vector<std::string> ParseKeyWordList(const std::string& text);

// The default list text: fourteen entries, each in double quotes, separated
// by ";" without blanks.
const std::string& DefaultKeyWordList();
// The same list as entries.
std::vector<std::string> DefaultKeyWords();
