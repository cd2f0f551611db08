// Cutting a script into statements: ';' separates only outside quotes,
// comments, dollar-quoted bodies and trigger or function bodies; empty
// statements are skipped; each statement knows the line its code starts on;
// the statement under the caret; each database's own lexical rules and the
// commands of its own client (DELIMITER, psql's meta-commands and COPY data,
// sqlite3's dot commands).
#include "query/ScriptSplit.h"

#include "data/access/DriverTraits.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// Feeds scripts, given as lists of lines, to the splitter and compares the text and line of the
// statements that come back. One table uses the splitter's default rules, a second passes the
// lexical rules of a named database, and two further tests look at the extra results: COPY data
// kept with its statement, and client commands returned with a refusal. The last part passes the
// splitter's result on to the caret lookup, which needs the same lines the statements were cut
// from. Statement lines count from 1, while caret lines, caret columns and statement indexes count
// from 0.
struct TSplitCase {
    const char* Name;
    QStringList Lines;
    std::vector<std::pair<QString, int>> Expected; // text and first line of each statement
};

// GoogleTest finds this overload through the namespace and prints the case's name in a failure,
// instead of its own dump of the struct.
void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << c.Name;
}

class ScriptSplitTest : public ::testing::TestWithParam<TSplitCase> {};

// Text and line are gathered as pairs and compared as one vector, so a missing, additional or
// misplaced statement fails as well as a wrong text.
TEST_P(ScriptSplitTest, StatementsAndTheirLines) {
    const std::vector<TScriptStatement> statements = SplitScript(GetParam().Lines);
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

// The names become part of the test names, so a new row needs a unique one made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptSplitTest, ::testing::ValuesIn(SplitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The same splitter with a database's rules: the lines that real dumps and
// sample scripts hold.
struct TLexisCase {
    const char* Name;
    // Picks the lexical rules through Traits; the same text can be cut differently for another
    // database.
    TDriverKind Database;
    QStringList Lines;
    std::vector<std::pair<QString, int>> Expected;
};

void PrintTo(const TLexisCase& c, std::ostream* os) {
    *os << c.Name;
}

class ScriptSplitLexisTest : public ::testing::TestWithParam<TLexisCase> {};

TEST_P(ScriptSplitLexisTest, StatementsAndTheirLines) {
    const std::vector<TScriptStatement> statements =
        SplitScript(GetParam().Lines, Traits(GetParam().Database).Lexis);
    std::vector<std::pair<QString, int>> got;
    for (const TScriptStatement& s : statements) {
        // The rows of this table hold text meant for the server, so a refusal is a failure here
        // even if text and line are right.
        EXPECT_TRUE(s.Refusal.isEmpty()) << s.Text.toStdString();
        got.emplace_back(s.Text, s.Line);
    }
    EXPECT_EQ(got, GetParam().Expected);
}

constexpr TDriverKind MySql = TDriverKind::MySQL;
constexpr TDriverKind Pg = TDriverKind::PostgreSQL;
constexpr TDriverKind Sqlite = TDriverKind::SQLite;

const TLexisCase LexisCases[] = {
    {"MySqlBackslashQuote",
     MySql,
     {"INSERT INTO `Album` VALUES (1,'Up An\\' Atom;',2),(2,'x\\\\',3);", "SELECT 1"},
     {{"INSERT INTO `Album` VALUES (1,'Up An\\' Atom;',2),(2,'x\\\\',3)", 1}, {"SELECT 1", 2}}},
    {"MySqlBackslashInDoubleQuotes",
     MySql,
     {"select \"a\\\";b\"; select 2"},
     {{"select \"a\\\";b\"", 1}, {"select 2", 1}}},
    {"MySqlBackquoteHasNoEscape",
     MySql,
     {"select 1 as `a\\`; select 2"},
     {{"select 1 as `a\\`", 1}, {"select 2", 1}}},
    {"MySqlHashComment",
     MySql,
     {"select 1; # it's; a comment", "select 2"},
     {{"select 1", 1}, {"select 2", 2}}},
    {"MySqlDashNeedsABlank",
     MySql,
     {"select 1--1; select 2 -- x;", ";"},
     {{"select 1--1", 1}, {"select 2 -- x;", 1}}},
    {"MySqlExecutableComments",
     MySql,
     {"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
      "/*!40014 SET FOREIGN_KEY_CHECKS=0 */;", "/*M!100616 SET NOTE_VERBOSITY=0 */;",
      "/* plain; */ select 1;"},
     {{"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */", 1},
      {"/*!40014 SET FOREIGN_KEY_CHECKS=0 */", 2},
      {"/*M!100616 SET NOTE_VERBOSITY=0 */", 3},
      {"select 1", 4}}},
    {"MySqlDollarsAreNames", MySql, {"select $$a; select 2"}, {{"select $$a", 1}, {"select 2", 1}}},
    {"MySqlCompoundEnds",
     MySql,
     {"CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW", "BEGIN",
      "  IF NEW.a < 0 THEN SET NEW.a = 0; END IF;", "  WHILE NEW.b > 9 DO SET NEW.b = NEW.b - 1; END WHILE;",
      "  l: LOOP LEAVE l; END LOOP l;", "  REPEAT SET NEW.c = NEW.c + 1; UNTIL NEW.c > 0 END REPEAT;",
      "  CASE NEW.d WHEN 1 THEN SET NEW.d = 2; ELSE BEGIN END; END CASE;",
      "  SET NEW.e = CASE WHEN NEW.e IS NULL THEN 0 ELSE NEW.e END;", "END;", "SELECT 1"},
     {{"CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  IF NEW.a < 0 THEN SET NEW.a = 0; END "
       "IF;\n"
       "  WHILE NEW.b > 9 DO SET NEW.b = NEW.b - 1; END WHILE;\n  l: LOOP LEAVE l; END LOOP l;\n"
       "  REPEAT SET NEW.c = NEW.c + 1; UNTIL NEW.c > 0 END REPEAT;\n"
       "  CASE NEW.d WHEN 1 THEN SET NEW.d = 2; ELSE BEGIN END; END CASE;\n"
       "  SET NEW.e = CASE WHEN NEW.e IS NULL THEN 0 ELSE NEW.e END;\nEND",
       1},
      {"SELECT 1", 10}}},
    {"MySqlDelimiter",
     MySql,
     {"DELIMITER ;;", "CREATE PROCEDURE p()", "BEGIN", "  SELECT 1; SELECT 2;", "END ;;", "delimiter //",
      "CREATE FUNCTION f() RETURNS INT RETURN 1//", "DELIMITER ;", "CALL p(); SELECT f()"},
     {{"CREATE PROCEDURE p()\nBEGIN\n  SELECT 1; SELECT 2;\nEND", 2},
      {"CREATE FUNCTION f() RETURNS INT RETURN 1", 7},
      {"CALL p()", 9},
      {"SELECT f()", 9}}},
    {"MySqlDumpTriggerInExecutableComments",
     MySql,
     {"DELIMITER ;;",
      "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER ins AFTER INSERT "
      "ON t FOR EACH ROW BEGIN",
      "  IF NEW.a THEN INSERT INTO log VALUES ('it\\'s;'); END IF;", "END */;;", "DELIMITER ;", "SELECT 1;"},
     {{"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER ins AFTER INSERT ON t FOR "
       "EACH "
       "ROW BEGIN\n  IF NEW.a THEN INSERT INTO log VALUES ('it\\'s;'); END IF;\nEND */",
       2},
      {"SELECT 1", 6}}},
    {"MySqlDelimiterWordInsideAStatementIsText",
     MySql,
     {"select 1 as", "delimiter;", "select 2"},
     {{"select 1 as\ndelimiter", 1}, {"select 2", 3}}},
    {"PgEscapeString",
     Pg,
     {"select E'it\\'s; fine', e'\\\\'; select 2"},
     {{"select E'it\\'s; fine', e'\\\\'", 1}, {"select 2", 1}}},
    {"PgPlainStringHasNoEscape", Pg, {"select 'a\\'; select 2"}, {{"select 'a\\'", 1}, {"select 2", 1}}},
    {"PgNestedBlockComments",
     Pg,
     {"/* a /* b; */ c; */ select 1; select 2"},
     {{"select 1", 1}, {"select 2", 1}}},
    {"PgHashIsAnOperator", Pg, {"select 5 # 3; select 2"}, {{"select 5 # 3", 1}, {"select 2", 1}}},
    {"PgDollarQuotedFunctionAndTrigger",
     Pg,
     {"CREATE FUNCTION last_updated() RETURNS trigger LANGUAGE plpgsql AS $_$", "BEGIN",
      "    NEW.last_update = CURRENT_TIMESTAMP; -- stamp;", "    RETURN NEW;", "END $_$;",
      "CREATE TRIGGER last_updated BEFORE UPDATE ON actor FOR EACH ROW EXECUTE FUNCTION last_updated();",
      "SELECT 1"},
     {{"CREATE FUNCTION last_updated() RETURNS trigger LANGUAGE plpgsql AS $_$\nBEGIN\n"
       "    NEW.last_update = CURRENT_TIMESTAMP; -- stamp;\n    RETURN NEW;\nEND $_$",
       1},
      {"CREATE TRIGGER last_updated BEFORE UPDATE ON actor FOR EACH ROW EXECUTE FUNCTION last_updated()", 6},
      {"SELECT 1", 7}}},
    {"SqliteHasNoBackslashEscape",
     Sqlite,
     {"select 'a\\'; select 2"},
     {{"select 'a\\'", 1}, {"select 2", 1}}},
    {"SqliteNestedCommentsDoNotNest", Sqlite, {"/* a /* b */ select 1; */"}, {{"select 1", 1}, {"*/", 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScriptSplitLexisTest, ::testing::ValuesIn(LexisCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Inline COPY data goes with its statement; psql's and sqlite3's own
// commands come back refused, each on its line.
TEST(ScriptSplitClientCommands, CopyDataGoesWithItsStatement) {
    // The rows hold characters that would upset normal cutting: the apostrophe in "It's;" would
    // open a quote and its ';' would end a statement. They must therefore be taken line by line
    // until "\." or the end of the text.
    const QStringList lines{"SET client_encoding = 'UTF8';",
                            "COPY public.artist (artist_id, name) FROM stdin;",
                            "1\tAC/DC",
                            "2\tIt's; \\N",
                            "\\.",
                            "COPY t FROM stdin WITH (FORMAT csv);",
                            "",
                            "\"a;\",b",
                            "\\.",
                            "SELECT 1;",
                            "copy t from STDIN;",
                            "3\tno end marker"};
    const std::vector<TScriptStatement> s = SplitScript(lines, Traits(Pg).Lexis);
    // Stops the test on a wrong count, as the checks below index up to s[4].
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].Text, "SET client_encoding = 'UTF8'");
    EXPECT_FALSE(s[0].CopyIn);
    EXPECT_EQ(s[1].Text, "COPY public.artist (artist_id, name) FROM stdin");
    EXPECT_TRUE(s[1].CopyIn);
    // Rows are joined with a line break after the last one too, and the "\." marker is not part of
    // the data.
    EXPECT_EQ(s[1].CopyData, "1\tAC/DC\n2\tIt's; \\N\n");
    EXPECT_EQ(s[2].Line, 6);
    EXPECT_EQ(s[2].CopyData, "\n\"a;\",b\n") << "an empty line is a row";
    EXPECT_EQ(s[3].Text, "SELECT 1");
    EXPECT_EQ(s[3].Line, 10);
    // The keywords match in either case: here "copy" is small and STDIN is in capitals.
    EXPECT_TRUE(s[4].CopyIn);
    EXPECT_EQ(s[4].CopyData, "3\tno end marker\n") << "the end of the text ends the data";
    for (const TScriptStatement& statement : s)
        EXPECT_TRUE(statement.Refusal.isEmpty());

    // Elsewhere COPY is a statement like any other.
    const std::vector<TScriptStatement> plain = SplitScript(lines, Traits(Sqlite).Lexis);
    // Under SQLite's rules the flag stays off and the rows below the COPY are cut as ordinary
    // script text. Just this statement is checked, since what those rows turn into does not matter
    // here.
    EXPECT_FALSE(plain[1].CopyIn);
}

// A refused command comes back as a statement of its own, with its text, its line and a message in
// Refusal, so a caller can tell the user which command was not run.
TEST(ScriptSplitClientCommands, ClientCommandsComeBackRefused) {
    struct TCase {
        const char* Name;
        TDriverKind Database;
        QStringList Lines;
        int RefusedLine; // 0: none refused
        const char* Command;
    };
    const TCase cases[] = {
        {"psql connect",
         Pg,
         {"DROP DATABASE IF EXISTS chinook;", "CREATE DATABASE chinook;", "\\c chinook", "select 1;"},
         3,
         "\\c chinook"},
        {"indented psql command", Pg, {"select 1;", "  \\set ON_ERROR_STOP on"}, 2, "\\set ON_ERROR_STOP on"},
        {"psql command ends the pending statement", Pg, {"select 1", "\\gset"}, 2, "\\gset"},
        {"backslash inside a string", Pg, {"select '", "\\c x';"}, 0, ""},
        {"sqlite3 dot command", Sqlite, {"select 1;", ".mode csv", "select 2;"}, 2, ".mode csv"},
        {"dot inside a statement", Sqlite, {"select t", ".a from t;"}, 0, ""},
        {"backslash on MySQL", MySql, {"select 1;", "\\c x;"}, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stays 0, with an empty text, when nothing is refused, which matches the rows with
        // RefusedLine 0 and an empty Command. With several refusals the last would win, so a row
        // should hold at most one.
        int refusedLine = 0;
        QString text;
        for (const TScriptStatement& s : SplitScript(c.Lines, Traits(c.Database).Lexis))
            if (!s.Refusal.isEmpty()) {
                refusedLine = s.Line;
                text = s.Text;
                // The message has to quote the command itself, so that it makes sense away from
                // the script.
                EXPECT_TRUE(s.Refusal.contains(s.Text)) << s.Refusal.toStdString();
            }
        EXPECT_EQ(refusedLine, c.RefusedLine);
        EXPECT_EQ(text, c.Command);
    }
}

// A caret position as an editor gives it, both numbers from 0, and the index expected in the
// statement vector, also from 0.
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
    // The caret lookup gets the lines again beside the statements.
    const std::vector<TScriptStatement> statements = SplitScript(lines);
    // The lone ';' on the last line ends "select 3" and adds no empty fourth statement.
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

TEST(StatementAtCaret, NoStatementNoIndex) {
    const QStringList lines{"  -- only a comment", ""};
    // A script of comments and blanks gives an empty vector, and the lookup answers -1; a caller
    // has to check for that before using the result as an index.
    EXPECT_EQ(StatementAtCaret(SplitScript(lines), lines, 0, 3), -1);
}

} // namespace
