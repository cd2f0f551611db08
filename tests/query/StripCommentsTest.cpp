// Comment stripping before a statement is analysed or sent: markers outside
// quotes cut, markers inside quotes and dollar-quoted bodies are text, the
// line count never changes.
#include "query/StripComments.h"

#include "data/access/DriverTraits.h"

#include <gtest/gtest.h>

namespace {

// Passes lists of lines to the comment stripper, which changes them in place, and compares the
// result with the expected lines. The first table uses the default rules, the second takes a
// database's rules from its traits, and a last test calls the overload for UTF-8 strings. Quotes,
// block comments and dollar-quoted bodies can run over several lines, so the stripper has to carry
// its state from one line to the next. Lines emptied by a comment stay in the list, which keeps
// later line numbers valid.
struct StripCase {
    const char* name;
    QStringList input;
    QStringList expected;
};

// Lets GoogleTest name the case in a failure message instead of dumping its lists.
void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

class StripCommentsTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripCommentsTest, StripsAndKeepsLineCount) {
    QStringList lines = GetParam().input;
    StripComments(lines);
    // Checked apart from the text, so a lost line shows up as such and a wrong expectation in the
    // table cannot hide it.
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

INSTANTIATE_TEST_SUITE_P(Cases, StripCommentsTest, ::testing::ValuesIn(StripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rules of one database: what its own server takes as a comment.
struct TLexisStripCase {
    const char* Name;
    TDriverKind Database;
    QStringList Input;
    QStringList Expected;
};

void PrintTo(const TLexisStripCase& c, std::ostream* os) {
    *os << c.Name;
}

class StripCommentsLexisTest : public ::testing::TestWithParam<TLexisStripCase> {};

TEST_P(StripCommentsLexisTest, StripsByTheDatabasesRules) {
    QStringList lines = GetParam().Input;
    // The second argument replaces the default rules, under which "//" starts a comment.
    StripComments(lines, Traits(GetParam().Database).Lexis);
    EXPECT_EQ(lines, GetParam().Expected);
}

const TLexisStripCase LexisStripCases[] = {
    {"MySqlExecutableCommentsStay",
     TDriverKind::MySQL,
     {"/*!40014 SET FOREIGN_KEY_CHECKS=0 */ /* gone */", "/*M!100616 SET NOTE_VERBOSITY=0 */"},
     {"/*!40014 SET FOREIGN_KEY_CHECKS=0 */ ", "/*M!100616 SET NOTE_VERBOSITY=0 */"}},
    {"MySqlCommentInsideExecutableGoes",
     TDriverKind::MySQL,
     {"/*!50003 CREATE -- note", "TRIGGER x */ -- after"},
     {"/*!50003 CREATE ", "TRIGGER x */ "}},
    {"MySqlBackslashQuoteHidesTheDashes",
     TDriverKind::MySQL,
     {"insert into t values ('Up An\\' Atom -- no', 'b') -- cut"},
     {"insert into t values ('Up An\\' Atom -- no', 'b') "}},
    {"MySqlHashComment", TDriverKind::MySQL, {"select 1 # it's", "from t"}, {"select 1 ", "from t"}},
    {"MySqlDashWithoutBlankIsMinus", TDriverKind::MySQL, {"select 5--1 -- c"}, {"select 5--1 "}},
    {"MySqlSlashesAreNoComment", TDriverKind::MySQL, {"select 4//2"}, {"select 4//2"}},
    {"PgEscapeStringHidesTheDashes",
     TDriverKind::PostgreSQL,
     {"select E'it\\'s -- x' -- c"},
     {"select E'it\\'s -- x' "}},
    {"PgNestedBlockComment", TDriverKind::PostgreSQL, {"select /* a /* b */ c */ 1"}, {"select  1"}},
    {"OtherExecutableCommentIsAComment", TDriverKind::PostgreSQL, {"/*!40014 x */select 1"}, {"select 1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StripCommentsLexisTest, ::testing::ValuesIn(LexisStripCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The overload for std::string has to cut on character borders: Cyrillic letters take two bytes
// each in UTF-8, so a mix-up of byte and character positions would damage the text before or after
// a comment.
TEST(StripCommentsUtf8Test, Utf8LinesKeepTheirText) {
    std::vector<std::string> lines = {"select 'привет -- мир' -- комментарий", "/* блок", "*/ from т"};
    StripComments(lines);
    // The dashes inside the quotes stay, and the block's first line remains as an empty string.
    EXPECT_EQ(lines, (std::vector<std::string>{"select 'привет -- мир' ", "", " from т"}));
}

} // namespace
