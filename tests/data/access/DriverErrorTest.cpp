// Driver error texts: what the user sees for the parts a Qt driver hands over
// (a table of the real forms QPSQL, QSQLITE, QODBC and QMYSQL give), which
// codes mean a lost connection, and live errors on each database carrying
// the database's own message without Qt's trailing words.
#include "data/access/DriverError.h"

#include "AccessTestDb.h"
#include "data/access/ClientDataSet.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

namespace {

// Checks how a failed statement or login is put into words, in two ways. Rows of prepared error
// parts go through DriverErrorText and IsConnectionLostError, which need no database, and are
// compared with the exact text and verdict expected. The live tests then provoke real errors on
// each database, directly through a connection and through a data set's ApplyUpdates, and look for
// the database's own words in the message and for the absence of Qt's. Wording differs between
// servers, so the live tests search for fragments instead of comparing whole texts.
struct TErrorCase {
    const char* Name;
    TDriverKind Kind;
    // In the order the rows fill them: the database's text, Qt's own words, and the native code,
    // which may be empty.
    TDriverErrorParts Parts;
    const char* Statement;
    const char* Shown;
    bool Lost;
};

// GoogleTest finds this overload by the argument's type and uses it in failure reports; without it
// the struct would be printed as raw bytes.
void PrintTo(const TErrorCase& c, std::ostream* out) {
    *out << c.Name;
}

// The rows fix how the shown text is made. For PostgreSQL, ODBC and MySQL a code the text lacks is
// added in brackets, so "division by zero" with 22012 ends in "(22012)", while a text already
// ending in "(23502)" keeps it once. SQLite's number is left out, and so are an empty "()" and
// ODBC's native code 0. Trailing line ends and leading tabs are trimmed, but the spaces before the
// "^" must stay, since they place it under the faulty word.
const TErrorCase ErrorCases[] = {
    {"PostgresNotNullKeepsItsOwnCodeOnce",
     TDriverKind::PostgreSQL,
     {"ERROR:  null value in column \"x\" of relation \"t\" violates not-null constraint\n"
      "DETAIL:  Failing row contains (1, null).\n(23502)",
      "QPSQL: Unable to create query", "23502"},
     "insert into t values (1, null)",
     "ERROR:  null value in column \"x\" of relation \"t\" violates not-null constraint\n"
     "DETAIL:  Failing row contains (1, null).\n(23502)",
     false},
    {"PostgresSyntaxErrorKeepsThePointerLine",
     TDriverKind::PostgreSQL,
     {"ERROR:  syntax error at or near \"selec\"\nLINE 1: selec 1\n        ^\n(42601)",
      "QPSQL: Unable to create query", "42601"},
     "selec 1",
     "ERROR:  syntax error at or near \"selec\"\nLINE 1: selec 1\n        ^\n(42601)",
     false},
    {"PostgresLoginFailureWithoutQtsWords",
     TDriverKind::PostgreSQL,
     {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for "
      "user \"querbit\"\n",
      "QPSQL: Unable to connect", ""},
     "",
     "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for "
     "user \"querbit\"",
     false},
    {"PostgresCodeMissingFromTheTextIsAdded",
     TDriverKind::PostgreSQL,
     {"ERROR:  division by zero", "QPSQL: Unable to create query", "22012"},
     "select 1/0",
     "ERROR:  division by zero (22012)",
     false},
    {"PostgresSessionTerminated",
     TDriverKind::PostgreSQL,
     {"FATAL:  terminating connection due to administrator command\n(57P01)", "QPSQL: Unable to create query",
      "57P01"},
     "select 1",
     "FATAL:  terminating connection due to administrator command\n(57P01)",
     true},
    {"PostgresServerShuttingDownAndNotReady",
     TDriverKind::PostgreSQL,
     {"FATAL:  the database system is starting up", "QPSQL: Unable to connect", "57P03"},
     "",
     "FATAL:  the database system is starting up (57P03)",
     true},
    {"PostgresConnectionFailureClass",
     TDriverKind::PostgreSQL,
     {"could not receive data from server", "QPSQL: Unable to create query", "08006"},
     "select 1",
     "could not receive data from server (08006)",
     true},
    {"PostgresEmptyCodeOfAClosedSessionIsDropped",
     TDriverKind::PostgreSQL,
     {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n"
      "\tbefore or while processing the request.\n()",
      "QPSQL: Unable to create query", ""},
     "select 1",
     "server closed the connection unexpectedly\nThis probably means the server terminated abnormally\n"
     "before or while processing the request.",
     false},
    {"PostgresOtherAdministratorCodeIsNoLoss",
     TDriverKind::PostgreSQL,
     {"ERROR:  canceling statement due to user request\n(57014)", "QPSQL: Unable to create query", "57014"},
     "select pg_sleep(30)",
     "ERROR:  canceling statement due to user request\n(57014)",
     false},
    {"SqliteConstraintWithoutItsNumber",
     TDriverKind::SQLite,
     {"NOT NULL constraint failed: t.x", "Unable to fetch row", "1299"},
     "insert into t values (1, null)",
     "NOT NULL constraint failed: t.x",
     false},
    {"SqliteLockedWithoutQtsWords",
     TDriverKind::SQLite,
     {"database is locked", "Unable to fetch row", "5"},
     "update t set x = 1",
     "database is locked",
     false},
    {"SqliteNotAnErrorGivesQtsOwnReason",
     TDriverKind::SQLite,
     {"not an error", "Unable to execute multiple statements at a time", "21"},
     "select 1; select 2",
     "Unable to execute multiple statements at a time",
     false},
    {"NothingAtAllNamesTheStatementsFirstLine",
     TDriverKind::PostgreSQL,
     {"", "", ""},
     "\n  select 2\nfrom t",
     "Unknown database error: select 2",
     false},
    {"NothingAtAllWithoutAStatement",
     TDriverKind::SQLite,
     {"not an error", " ", ""},
     "",
     "Unknown database error",
     false},
    {"OnlyQtsWordsLoseTheDriverName",
     TDriverKind::PostgreSQL,
     {"", "QPSQL: Unable to prepare statement", ""},
     "select :a",
     "Unable to prepare statement",
     false},
    {"OdbcCodeAlreadyInTheText",
     TDriverKind::ODBC,
     {"[SQLite]NOT NULL constraint failed: t.x (19)", "QODBC: Unable to execute statement", "19"},
     "insert into t values (1, null)",
     "[SQLite]NOT NULL constraint failed: t.x (19)",
     false},
    {"OdbcCommunicationLinkFailureInTheStateList",
     TDriverKind::ODBC,
     {"[unixODBC][Driver]Communication link failure, 08S01", "QODBC: Unable to execute statement", "0"},
     "select 1",
     "[unixODBC][Driver]Communication link failure, 08S01",
     true},
    {"OdbcConnectionDoesNotExistAsNativeState",
     TDriverKind::ODBC,
     {"[Driver]Connection does not exist", "QODBC3: Unable to execute statement", "08003"},
     "select 1",
     "[Driver]Connection does not exist (08003)",
     true},
    {"OdbcOtherStateIsNoLoss",
     TDriverKind::ODBC,
     {"[Driver]Syntax error, 42000;01000", "QODBC: Unable to execute statement", "102"},
     "selec 1",
     "[Driver]Syntax error, 42000;01000 (102)",
     false},
    {"MySqlServerGoneAway",
     TDriverKind::MySQL,
     {"MySQL server has gone away", "QMYSQL: Unable to execute query", "2006"},
     "select 1",
     "MySQL server has gone away (2006)",
     true},
    {"MySqlDuplicateKey",
     TDriverKind::MySQL,
     {"Duplicate entry '1' for key 'PRIMARY'", "QMYSQL: Unable to execute query", "1062"},
     "insert into t values (1)",
     "Duplicate entry '1' for key 'PRIMARY' (1062)",
     false},
};

class DriverErrorTextTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(DriverErrorTextTest, TheUserSeesTheDatabasesWords) {
    const TErrorCase& c = GetParam();
    // When the database gives no text, or SQLite says "not an error", Qt's words stand in without
    // their driver prefix. When those are blank too, the statement's first non-blank line names
    // the failure, so "select 2" above "from t" gives "Unknown database error: select 2".
    EXPECT_EQ(DriverErrorText(c.Kind, c.Parts, c.Statement), c.Shown);
    // The verdict rests on codes, not on wording: the PostgreSQL text about a closed connection
    // counts as no loss when its code is empty. 57P01, 57P03 and 08006 count, but 57014 does not,
    // so the leading 57 alone is not enough. For ODBC the state may stand in the text, as 08S01
    // does beside native code 0, or be the code itself, as 08003 is.
    EXPECT_EQ(IsConnectionLostError(c.Kind, c.Parts), c.Lost);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverErrorTextTest, ::testing::ValuesIn(ErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ConnectionLostError, MessageStartsWithTheReasonOnce) {
    EXPECT_EQ(EConnectionLost("server closed the connection unexpectedly").Message(),
              "Connection lost: server closed the connection unexpectedly");
    // A reason that already has the prefix must not get it a second time.
    EXPECT_EQ(EConnectionLost("Connection lost: x").Message(), "Connection lost: x");
}

// ---- Live errors on each database.

std::string ErrorOf(TConnection& connection, const std::string& sql) {
    try {
        Exec(connection, sql);
    } catch (const Exception& e) {
        return e.Message();
    }
    // Marks a statement that unexpectedly succeeded. The checks for foreign words would pass on
    // it, so a caller must also look for words it does expect.
    return "(ran)";
}

class DriverErrorLive : public TDbTest {};

TEST_P(DriverErrorLive, ConstraintAndSyntaxErrorsCarryTheDatabasesMessageOnly) {
    Exec(Conn(), "create table strict_t(id integer primary key, x varchar(10) not null)");
    struct TLiveCase {
        std::string Sql;
        // Indexed by the numeric value of the test's database kind, so the order must follow that
        // enum; a kind beyond the last entry would read past the end.
        std::vector<std::string> Holds; // by database: what its own message says
        std::string PostgresCode;
    };
    const TLiveCase cases[] = {
        {"insert into strict_t(id, x) values (1, null)",
         {"NOT NULL constraint failed", "null value in column \"x\"", "NOT NULL constraint failed",
          "Column 'x' cannot be null (1048)"},
         "(23502)"},
        {"selec 1",
         {"syntax error", "syntax error at or near \"selec\"", "syntax error",
          "You have an error in your SQL syntax"},
         "(42601)"},
    };
    for (const TLiveCase& c : cases) {
        const std::string message = ErrorOf(Conn(), c.Sql);
        EXPECT_NE(message.find(c.Holds[static_cast<std::size_t>(GetParam())]), std::string::npos) << message;
        // Fragments of Qt's wording, its driver names and the fallback text: finding one means
        // that more than the database's own message got through.
        for (const char* foreign : {"Unable to", "not an error", "QPSQL", "QODBC", "Unknown database error"})
            EXPECT_EQ(message.find(foreign), std::string::npos) << message;
        if (IsPostgres()) {
            const std::size_t code = message.find(c.PostgresCode);
            EXPECT_NE(code, std::string::npos) << message;
            // The search goes on one character after the first hit, so a second "(23502)" fails
            // the test. If the code is missing altogether, npos + 1 wraps to 0 and this search
            // finds nothing either, leaving the failure to the check above.
            EXPECT_EQ(message.find(c.PostgresCode, code + 1), std::string::npos)
                << "the code twice: " << message;
        }
    }
}

TEST_P(DriverErrorLive, ApplyErrorCarriesTheDatabasesMessageOnly) {
    Exec(Conn(), "create table strict_a(id integer primary key, x varchar(10) not null)");
    Exec(Conn(), "insert into strict_a(id, x) values (1, 'a')");
    TQuery query(&Conn());
    query.SetParamCheck(false);
    query.SQL().SetText("select id, x from strict_a");
    TClientDataSet data(&query);
    data.Open();
    data.Insert();
    data.Fields(0).SetValue(TValue::FromInt(1)); // the key is taken
    data.Fields(1).SetValue(TValue::FromText("b"));
    // Post keeps the new row in the data set as a pending change; the taken key first meets the
    // database in ApplyUpdates.
    data.Post();
    try {
        data.ApplyUpdates();
        // FAIL records the failure and returns from the test, so the handler below does not
        // mistake it for the expected error.
        FAIL() << "a duplicate key was applied";
    } catch (const Exception& e) {
        for (const char* foreign : {"Unable to", "not an error", "QPSQL", "QODBC", "Unknown database error"})
            EXPECT_EQ(e.Message().find(foreign), std::string::npos) << e.Message();
        // An empty message would pass the search for foreign words, so it is ruled out separately.
        EXPECT_FALSE(e.Message().empty());
    }
    // The refused row stays pending, so the user's input is not lost with the error.
    EXPECT_EQ(data.ChangeCount(), 1);
}

QB_INSTANTIATE_FOR_DATABASES(DriverErrorLive);

} // namespace
