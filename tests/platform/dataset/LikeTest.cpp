#include "platform/dataset/Like.h"

#include <gtest/gtest.h>

namespace {

struct LikeCase {
    const char* Text;
    const char* Pattern;
    bool Matches;
};

constexpr LikeCase LikeTable[] = {
    {"EMPLOYEES", "%", true},
    {"", "%", true},
    {"", "", true},
    {"", "_", false},
    {"A", "", false},
    {"EMPLOYEES", "EMP%", true},
    {"EMPLOYEES", "%EES", true},
    {"EMPLOYEES", "%PLOY%", true},
    {"EMPLOYEES", "EMPLOYEES", true},
    {"EMPLOYEES", "EMPLOYEE", false},
    {"EMPLOYEES", "emp%", false}, // letter case counts
    {"EMPLOYEES", "E_PLOYEES", true},
    {"EMPLOYEES", "E__LOYEES", true},
    {"EMPLOYEES", "E_LOYEES", false},
    {"abcabd", "%abd", true}, // the '%' must give back what it took
    {"aaab", "%a%ab", true},
    {"mississippi", "%sip%", true},
    {"mississippi", "m%s%s%i", true},
    {"mississippi", "m%s%s%x", false},
    {"ab", "a%%b", true},
    {"a%b", "a%b", true}, // no escape: '%' in the text is matched by the wildcard
    {"table_1", "table_1", true},
    {"tableX1", "table_1", true}, // '_' is a wildcard here too
    {"таблица", "табл%", true},   // Cyrillic, two bytes per letter
    {"таблица", "______", false}, // seven letters
    {"таблица", "_______", true},
    {"таблица", "т_блица", true},
    {"Ёж", "_ж", true},
    {"€uro", "_uro", true}, // three-byte code point
    {"😀x", "_x", true},     // four-byte code point
    {"😀x", "__x", false},
    {"aé", "a_", true},
    {"\xFF"
     "a",
     "_a", true}, // a stray byte counts as one character
};

TEST(LikeMatch, MatchesTheWholeTextByThePattern) {
    for (const LikeCase& c : LikeTable) {
        SCOPED_TRACE(std::string(c.Text) + " LIKE " + c.Pattern);
        EXPECT_EQ(LikeMatch(c.Text, c.Pattern), c.Matches);
    }
}

TEST(LikeMatch, LongTextsStayFast) {
    // Back-tracking patterns over long texts must not explode.
    const std::string text(20000, 'a');
    EXPECT_FALSE(LikeMatch(text, "%a%a%a%a%a%b"));
    EXPECT_TRUE(LikeMatch(text + "b", "%a%a%a%a%a%b"));
}

TEST(SameTextAscii, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(SameTextAscii("Table_Name", "TABLE_NAME"));
    EXPECT_FALSE(SameTextAscii("Name", "Names"));
    EXPECT_FALSE(SameTextAscii("имя", "ИМЯ")); // non-ASCII letters are compared as they are
    EXPECT_TRUE(SameTextAscii("", ""));
}

} // namespace
