// Cutting a script into statements: ';' separates only outside quotes,
// comments, dollar-quoted bodies and trigger or function bodies; empty
// statements are skipped; each statement knows the line its code starts on;
// the statement under the caret.
#include "query/ScriptSplit.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// One row of the table: the script as a list of lines without their terminators, and the
// statements it must be cut into, in script order.
struct TSplitCase {
    const char* Name;
    QStringList Lines;
    // Lines count from 1. A statement that spans several lines has them joined by "\n", and the
    // separator that ended it is not part of the text.
    std::vector<std::pair<QString, int>> Expected; // text and first line of each statement
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << c.Name;
}

class ScriptSplitTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(ScriptSplitTest, StatementsAndTheirLines) {
    const std::vector<TScriptStatement> statements = SplitScript(GetParam().Lines);
    // The result is copied into pairs because these can be compared and printed as they are, so
    // one comparison covers the number of statements, their order, their texts and their lines.
    std::vector<std::pair<QString, int>> got;
    for (const TScriptStatement& s : statements)
        got.emplace_back(s.Text, s.Line);
    EXPECT_EQ(got, GetParam().Expected);
}

const TSplitCase SplitCases[] = {
    {"TwoOnOneLine", {"select 1 as a; select 2 as b"}, {{"select 1 as a", 1}, {"select 2 as b", 1}}},
    {"LastWithoutSeparator", {"select 1;", "select 2"}, {{"select 1", 1}, {"select 2", 2}}},
    {"OneOverLines", {"select a,", "  b", "from t;"}, {{"select a,\n  b\nfrom t", 1}}},
    {"EmptyStatementsSkipped",
     {";;", "select 1;", " ; ", ";", "select 2;;"},
     {{"select 1", 2}, {"select 2", 5}}},
    {"NothingButBlanksAndComments", {"  ", "-- a; b", "/* c; */ ;"}, {}},
    {"EmptyText", {}, {}},
    {"SingleQuotes",
     {"insert into t values ('a;b', 'it''s; here');", "select 1"},
     {{"insert into t values ('a;b', 'it''s; here')", 1}, {"select 1", 2}}},
    {"DoubleQuotes", {"select 1 as \"x;y\"; select 2"}, {{"select 1 as \"x;y\"", 1}, {"select 2", 1}}},
    {"QuoteOverLines", {"select 'one;", "two'; select 3"}, {{"select 'one;\ntwo'", 1}, {"select 3", 2}}},
    {"DashComment",
     {"select 1 -- no; cut here", "; select 2"},
     {{"select 1 -- no; cut here", 1}, {"select 2", 2}}},
    {"SlashComment", {"select 1 // a;b", "from t;"}, {{"select 1 // a;b\nfrom t", 1}}},
    {"BlockComment",
     {"select /* a; b", "c; */ 1; select 2"},
     {{"select /* a; b\nc; */ 1", 1}, {"select 2", 2}}},
    {"LeadingCommentsGiveTheCodesLine",
     {"select 1;", "-- the next one", "/* more */", "  select 2;"},
     {{"select 1", 1}, {"select 2", 4}}},
    {"QuoteMarkInCommentIsText", {"select 1; -- don't", "select 2"}, {{"select 1", 1}, {"select 2", 2}}},
    {"DollarBody",
     {"create function f() returns int as $$", "begin return 1; end;", "$$ language plpgsql;", "select f()"},
     {{"create function f() returns int as $$\nbegin return 1; end;\n$$ language plpgsql", 1},
      {"select f()", 4}}},
    {"TaggedDollarBodyHoldsPlainDollars",
     {"do $body$ begin perform '$$;'; end $body$;", "select 2"},
     {{"do $body$ begin perform '$$;'; end $body$", 1}, {"select 2", 2}}},
    {"PositionalMarkerOpensNothing", {"select $1; select $2"}, {{"select $1", 1}, {"select $2", 1}}},
    {"DollarInsideNameOpensNothing",
     {"select price$usd$ from t; select 2"},
     {{"select price$usd$ from t", 1}, {"select 2", 1}}},
    {"TriggerBody",
     {"create trigger tr after insert on t", "begin", "  insert into log values (1);",
      "  update n set c = c + 1;", "end;", "insert into t values (1)"},
     {{"create trigger tr after insert on t\nbegin\n  insert into log values (1);\n  update n set c = c + "
       "1;\nend",
       1},
      {"insert into t values (1)", 6}}},
    {"TriggerBodyWithCase",
     {"CREATE TEMP TRIGGER tr BEFORE UPDATE ON t BEGIN",
      "  SELECT CASE WHEN new.a < 0 THEN RAISE(ABORT, 'neg') END;", "END; SELECT 1"},
     {{"CREATE TEMP TRIGGER tr BEFORE UPDATE ON t BEGIN\n  SELECT CASE WHEN new.a < 0 THEN RAISE(ABORT, "
       "'neg') "
       "END;\nEND",
       1},
      {"SELECT 1", 3}}},
    {"StandardFunctionBody",
     {"create function g() returns int language sql begin atomic select 1; end;", "select g()"},
     {{"create function g() returns int language sql begin atomic select 1; end", 1}, {"select g()", 2}}},
    {"TransactionBeginSeparates",
     {"begin;", "insert into t values (1);", "end;"},
     {{"begin", 1}, {"insert into t values (1)", 2}, {"end", 3}}},
    {"CaseOutsideBodiesIsPlain",
     {"select case when a then 1 end from t; select 2"},
     {{"select case when a then 1 end from t", 1}, {"select 2", 1}}},
    {"UnclosedQuoteRunsToTheEnd", {"select 'a; b", "c; d"}, {{"select 'a; b\nc; d", 1}}},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptSplitTest, ::testing::ValuesIn(SplitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Line and Column count from 0, unlike the line kept in a statement. Expected is an index into the
// list of statements, also from 0.
struct TCaretCase {
    const char* Name;
    int Line;
    int Column;
    int Expected;
};

void PrintTo(const TCaretCase& c, std::ostream* os) {
    *os << c.Name;
}

class StatementAtCaretTest : public ::testing::TestWithParam<TCaretCase> {};

// Line 0: "select 1; select 2;", line 1: "", line 2: "  select 3", line 3: "", line 4: ";".
TEST_P(StatementAtCaretTest, FindsTheStatement) {
    const QStringList lines{"select 1; select 2;", "", "  select 3", "", ";"};
    const std::vector<TScriptStatement> statements = SplitScript(lines);
    // The indices in the table only make sense for three statements, so any other count ends the
    // test here.
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(StatementAtCaret(statements, lines, GetParam().Line, GetParam().Column), GetParam().Expected);
}

const TCaretCase CaretCases[] = {
    {"StartOfText", 0, 0, 0},
    {"InsideFirst", 0, 4, 0},
    {"JustAfterFirstSeparator", 0, 9, 0},
    {"InsideSecond", 0, 12, 1},
    {"AtLineEndAfterSecond", 0, 19, 1},
    {"BlankLineBetweenGoesToNext", 1, 0, 2},
    {"IndentBeforeThird", 2, 1, 2},
    {"AfterTheLastSeparator", 4, 1, 2},
    {"ColumnPastTheLineEnd", 2, 99, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, StatementAtCaretTest, ::testing::ValuesIn(CaretCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A script of comments and blanks splits into an empty list, and the lookup must then answer -1
// and not an index that the caller could use on that list.
TEST(StatementAtCaret, NoStatementNoIndex) {
    const QStringList lines{"  -- only a comment", ""};
    EXPECT_EQ(StatementAtCaret(SplitScript(lines), lines, 0, 3), -1);
}

} // namespace
