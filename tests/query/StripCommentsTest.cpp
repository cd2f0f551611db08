// Comment stripping before a statement is analysed or sent: markers outside
// quotes cut, markers inside quotes and dollar-quoted bodies are text, the
// line count never changes.
#include "query/StripComments.h"

#include <gtest/gtest.h>

namespace {

// One row: the lines before and after stripping. Both lists have the same length, as a line that
// was all comment becomes an empty line and is not removed.
struct StripCase {
    const char* name;
    QStringList input;
    QStringList expected;
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

class StripCommentsTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripCommentsTest, StripsAndKeepsLineCount) {
    // A copy, because StripComments changes the list in place and the parameter is constant.
    QStringList lines = GetParam().input;
    StripComments(lines);
    // Compared with the input and not with the expected list, so a row that wrongly left out a
    // line in its expectation would still fail here.
    EXPECT_EQ(lines.size(), GetParam().input.size());
    EXPECT_EQ(lines, GetParam().expected);
}

const StripCase StripCases[] = {
    {"DashCommentAtLineEnd", {"select 1 -- note", "from dual"}, {"select 1 ", "from dual"}},
    {"SlashCommentAtLineEnd", {"select 1 // note"}, {"select 1 "}},
    {"WholeLineComment", {"-- heading", "select 1"}, {"", "select 1"}},
    {"BlockOverThreeLinesLeavesThreeEmptyLines", {"/* one", "two", "three */"}, {"", "", ""}},
    {"BlockOverLinesKeepsTextAround",
     {"select a, /* first", "second", "third */ b from t"},
     {"select a, ", "", " b from t"}},
    {"BlockInsideLine", {"select /* x */ 1"}, {"select  1"}},
    {"BlockBetweenWordsLeavesOneBlank", {"select a/**/from t"}, {"select a from t"}},
    {"TwoBlocksOnOneLine", {"a /* x */ b /* y */ c"}, {"a  b  c"}},
    {"BlockThenDashComment", {"/* x */ a -- y"}, {" a "}},
    {"UnclosedBlockRunsToTheEnd", {"a /* b", "c", "d"}, {"a ", "", ""}},
    {"BlockMarkerInsideDashCommentOpensNothing", {"select 1 -- see /*", "from t"}, {"select 1 ", "from t"}},
    {"CloseMarkerOutsideBlockIsText", {"select 2 */ 3"}, {"select 2 */ 3"}},
    {"SingleSlashAndDashAreText", {"select 4/2 - 1, -x"}, {"select 4/2 - 1, -x"}},
    {"EmptyLinesStay", {"", "select 1", ""}, {"", "select 1", ""}},
    {"WebAddressInApostrophes", {"select 'http://x' from t"}, {"select 'http://x' from t"}},
    {"DashesInApostrophesThenComment", {"select 'a--b' -- c"}, {"select 'a--b' "}},
    {"BlockMarkersInApostrophes",
     {"select '/* no */' from t", "where 1 = 1"},
     {"select '/* no */' from t", "where 1 = 1"}},
    {"DashesInDoubleQuotes", {"select \"a--b\" from t // c"}, {"select \"a--b\" from t "}},
    {"SlashesInBackquotes", {"select `a//b` from t -- c"}, {"select `a//b` from t "}},
    {"BlockMarkerInBackquotes", {"select `/*` from t"}, {"select `/*` from t"}},
    {"OtherQuoteInsideQuotesIsText", {"select 'it\"s -- ok' -- cut"}, {"select 'it\"s -- ok' "}},
    {"DoubledApostropheStaysInside", {"select 'it''s -- ok' -- cut"}, {"select 'it''s -- ok' "}},
    {"QuoteOpenAtLineEndCarriesOn",
     {"select 'line1 --", "line2 -- x' from t -- c"},
     {"select 'line1 --", "line2 -- x' from t "}},
    {"ApostropheInDashCommentOpensNothing", {"select 1 -- don't", "from t -- x"}, {"select 1 ", "from t "}},
    {"ApostropheInBlockCommentOpensNothing", {"/* it's", "*/ select 'a' -- x"}, {"", " select 'a' "}},
    {"ParameterInCommentGoes", {"select :A -- :B", "/* :C */ from t"}, {"select :A ", " from t"}},
    // Dollar-quoted bodies (PostgreSQL functions) are sent whole.
    {"DollarBodyKeepsItsComments",
     {"create function f() returns int as $$ select 1 -- one", "/* two */ $$ language sql -- cut"},
     {"create function f() returns int as $$ select 1 -- one", "/* two */ $$ language sql "}},
    {"TaggedBodyEndsOnlyAtItsTag",
     {"do $fn$ begin raise notice '$$ -- x'; end $fn$ -- c"},
     {"do $fn$ begin raise notice '$$ -- x'; end $fn$ "}},
    {"ApostropheInDollarBodyIsText",
     {"select $$it's -- here$$ -- cut", "from t -- x"},
     {"select $$it's -- here$$ ", "from t "}},
    {"UnclosedDollarBodyRunsToTheEnd", {"select $$ -- a", "b -- c"}, {"select $$ -- a", "b -- c"}},
    {"TagOfNonAsciiLetters", {"select $тег$ -- $x$ $тег$ -- c"}, {"select $тег$ -- $x$ $тег$ "}},
    {"PositionalMarkersAreNoDollarQuotes",
     {"select $1 -- a", "from t where b = $2 -- c"},
     {"select $1 ", "from t where b = $2 "}},
    {"DollarInsideANameIsNoQuote",
     {"select price$usd$ -- x", "from t -- y"},
     {"select price$usd$ ", "from t "}},
    {"DollarsInApostrophesOpenNothing", {"select '$$' -- x", "from t -- y"}, {"select '$$' ", "from t "}},
    {"DollarsInCommentsOpenNothing", {"/* $$ */ select 1 -- $$", "from t -- y"}, {" select 1 ", "from t "}},
};

// The row name is used as the suffix of the test name, so two rows with the same name would clash.
INSTANTIATE_TEST_SUITE_P(Cases, StripCommentsTest, ::testing::ValuesIn(StripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the overload for std::string lines, which works on UTF-8 bytes where the table above uses
// QString. It has a suite name of its own because GoogleTest does not let TEST share a suite with
// a fixture class.
TEST(StripCommentsUtf8Test, Utf8LinesKeepTheirText) {
    std::vector<std::string> lines = {"select 'привет -- мир' -- комментарий", "/* блок", "*/ from т"};
    StripComments(lines);
    // The extra parentheses keep the commas between the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(lines, (std::vector<std::string>{"select 'привет -- мир' ", "", " from т"}));
}

} // namespace
