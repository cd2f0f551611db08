// Comment stripping before a statement is analysed or sent: markers outside
// quotes cut, markers inside quotes are text, the line count never changes.
#include "query/StripComments.h"

#include <gtest/gtest.h>

namespace {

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
    QStringList lines = GetParam().input;
    StripComments(lines);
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
};

INSTANTIATE_TEST_SUITE_P(Cases, StripCommentsTest, ::testing::ValuesIn(StripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripCommentsUtf8Test, Utf8LinesKeepTheirText) {
    std::vector<std::string> lines = {"select 'привет -- мир' -- комментарий", "/* блок", "*/ from т"};
    StripComments(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"select 'привет -- мир' ", "", " from т"}));
}

} // namespace
