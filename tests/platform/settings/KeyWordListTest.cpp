/*
 * Checks the text form of a keyword list: entries separated by semicolons and quoted where needed.
 * FormatKeyWordList writes it and ParseKeyWordList reads it, accepting looser text than the writer
 * produces. The first test sends each written text back through the parser, the second feeds the
 * parser alone, and the last pins the built-in list.
 */
#include "platform/settings/KeyWordList.h"

#include <gtest/gtest.h>

namespace {

using TList = std::vector<std::string>;

TEST(KeyWordList, FormatsEntriesQuotedOnlyWhereNeeded) {
    struct Case {
        const char* Name;
        TList Entries;
        std::string Text;
    };
    // A blank, control character, semicolon or quote forces quoting. An empty entry is quoted only
    // when it stands alone, since empty text already means an empty list; beside others the
    // semicolons show it, so {"a", ""} becomes a; and reads back as two entries.
    const Case cases[] = {
        {"empty list", {}, ""},
        {"one empty entry", {""}, "\"\""},
        {"bare entries", {"select", "from", "count(*)"}, "select;from;count(*)"},
        {"blank inside", {"group by", "where"}, "\"group by\";where"},
        {"tab inside", {"a\tb"}, "\"a\tb\""},
        {"control character", {"a\x01"}, "\"a\x01\""},
        {"semicolon inside", {"a;b"}, "\"a;b\""},
        {"quotes doubled", {"say \"hi\"", "x\"y"}, "\"say \"\"hi\"\"\";\"x\"\"y\""},
        {"empty entries among others", {"a", "", "b"}, "a;;b"},
        {"empty entry last", {"a", ""}, "a;"},
        {"two empty entries", {"", ""}, ";"},
        {"Cyrillic stays bare", {"выбрать", "где"}, "выбрать;где"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FormatKeyWordList(c.Entries), c.Text);
        EXPECT_EQ(ParseKeyWordList(c.Text), c.Entries) << "written text must read back";
    }
}

TEST(KeyWordList, ParsesByTheReadingRules) {
    struct Case {
        const char* Name;
        // A std::string rather than a char pointer, so that a case can carry a NUL with text after
        // it.
        std::string Text;
        TList Entries;
    };
    // A final semicolon adds an empty entry, but not when blanks follow it: "a;b;" gives three
    // entries, "a; " only one. The control character case is split into two literals because \x01b
    // would be read as the single character 0x1b.
    const Case cases[] = {
        {"empty text", "", {}},
        {"only blanks", "  \t ", {}},
        {"two quotes", "\"\"", {""}},
        {"bare", "select;from", {"select", "from"}},
        {"bare entry ends at a blank", "group by;x", {"group", "by", "x"}},
        {"bare entry ends at a control character",
         "a\x01"
         "b",
         {"a", "b"}},
        {"blanks around entries and delimiters", "  a  ;  b  ", {"a", "b"}},
        {"semicolon at the very end", "a;b;", {"a", "b", ""}},
        {"semicolon then blanks at the end", "a; ", {"a"}},
        {"leading semicolon", ";a", {"", "a"}},
        {"two semicolons", "a;;b", {"a", "", "b"}},
        {"quoted with blank", "\"group by\";where", {"group by", "where"}},
        {"doubled quote", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"quote inside a bare entry stays", "a\"b;c", {"a\"b", "c"}},
        {"unclosed quote runs to the end", "\"abc;def", {"abc;def"}},
        {"text after a closing quote is a new entry", "\"a\"b;c", {"a", "b", "c"}},
        {"quoted entries separated by blanks only", "\"a\" \"b\"", {"a", "b"}},
        {"NUL ends the text", std::string("a;b\0;c", 6), {"a", "b"}},
        {"line breaks are blanks", "a\r\nb", {"a", "b"}},
        {"UTF-8 bytes are not blanks", "выбрать где", {"выбрать", "где"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseKeyWordList(c.Text), c.Entries);
    }
}

// The default text quotes every entry, even those the formatter would leave bare, such as from.
// That is why the round trip below compares entries and not text.
TEST(KeyWordList, DefaultListIsFourteenQuotedEntries) {
    EXPECT_EQ(DefaultKeyWordList(),
              "\"between\";\"count(*)\";\"delete from\";\"desc\";\"distinct\";\"exists\";"
              "\"from\";\"group by\";\"having\";\"order by\";\"select\";\"union\";"
              "\"where\";\"update\"");
    // Order counts in this comparison, and update comes last, after where.
    const TList expected = {"between",  "count(*)", "delete from", "desc",   "distinct", "exists", "from",
                            "group by", "having",   "order by",    "select", "union",    "where",  "update"};
    EXPECT_EQ(DefaultKeyWords(), expected);
    EXPECT_EQ(ParseKeyWordList(FormatKeyWordList(expected)), expected);
}

} // namespace
