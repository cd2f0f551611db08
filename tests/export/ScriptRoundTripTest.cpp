// INSERT scripts of the demo tables, exported from a real SQLite query, run
// back by the sqlite3 shell into empty copies of the tables and by psql into
// PostgreSQL (skipped when its test server is not running): the copies hold
// the same rows with the same values. Blob columns are left out of the select
// here and round-tripped on their own.
#include "ExportTestSupport.h"
#include "data/access/Connection.h"
#include "data/access/ConnectionString.h"
#include "data/access/Identifier.h"
#include "data/access/Query.h"
#include "support/DemoDatabase.h"
#include "support/TestDatabases.h"

#include <gtest/gtest.h>
#include <map>

using namespace exporttest;

namespace {

// The shell stops at the first error; the scripts run without waiting for the
// disk after each statement.
const std::string Sqlite3 = "sqlite3 -bail -cmd 'pragma synchronous = off' ";

// The caller owns the connection and must keep it alive while queries built on it are in use. User
// and password are empty because a SQLite file has no login.
std::unique_ptr<TConnection> OpenSqlite(const std::string& path) {
    auto connection = std::make_unique<TConnection>();
    TConnectionString cs;
    cs.Set("Provider", "SQLite");
    cs.Set("Data Source", path);
    connection->SetConnectionString(cs.ToString());
    connection->Open("", "");
    return connection;
}

struct TColumnInfo {
    std::string Name;
    // Set only when the declared type is exactly BLOB, in upper or lower case.
    bool Blob = false;
};

std::vector<TColumnInfo> ColumnsOf(TConnection& connection, const std::string& table) {
    TQuery q(&connection);
    q.SQL().SetText("select name, upper(type) from pragma_table_info('" + table + "') order by cid");
    q.Open();
    std::vector<TColumnInfo> columns;
    for (; !q.Eof(); q.Next())
        columns.push_back({q.Fields(0).AsString(), q.Fields(1).AsString() == "BLOB"});
    return columns;
}

// The separator goes before each part but the first, so one part comes back unchanged and an empty
// list gives an empty text.
std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? separator : "") + parts[i];
    return text;
}

// The quoted names of the table's columns other than blobs.
std::vector<std::string> PlainColumns(TConnection& connection, const std::string& table, TDriverKind driver) {
    // The driver chooses only how the names are quoted. The names themselves are read from SQLite
    // even when they are meant for PostgreSQL, so the connection passed is the SQLite original in
    // both cases.
    std::vector<std::string> names;
    for (const TColumnInfo& c : ColumnsOf(connection, table))
        if (!c.Blob)
            names.push_back(QuoteIdentifier(driver, c.Name));
    return names;
}

// Exports `select` on the connection as an INSERT script for `table` on `driver`.
void ExportScript(TConnection& connection, const std::string& select, const std::string& table,
                  TDriverKind driver, const std::string& file) {
    // The select runs in the source database, while the table name and driver describe the target.
    // The two need not match: one caller exports a select on employees as inserts into
    // employee_photos, a table that SQLite does not have.
    TQuery q(&connection);
    q.SQL().SetText(select);
    q.Open();
    TExportTarget target = Target(file, QuoteTableName(driver, table));
    // The driver is captured by value, so the function stays valid wherever the target is copied.
    target.QuoteColumn = [driver](const std::string& name) { return QuoteIdentifier(driver, name); };
    target.BinaryLiteral =
        driver == TDriverKind::PostgreSQL ? TBinaryLiteral::PostgresHex : TBinaryLiteral::HexQuoted;
    // This matters for the CSV export in the last test, which passes a .csv file name to this same
    // function.
    target.Csv = driver == TDriverKind::PostgreSQL ? TCsvDialect::Postgres : TCsvDialect::Plain;
    Export(q, target);
}

// The original database is built once and shared by the tests through s_folder, and they only read
// it. Whatever a test writes goes to its own m_folder, which is new for each test.
class ScriptRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder has to exist before the lines below, because Original() builds its path from
        // s_folder.
        s_folder = new TTempFolder;
        WriteFile(s_folder->File("demo.sql"), DemoSqlWithoutMeasurements());
        const TRun run = RunCommand("sqlite3 -bail " + ShellQuote(Original()) + " < " +
                                    ShellQuote(s_folder->File("demo.sql")));
        ASSERT_EQ(run.Code, 0) << run.Output;
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    // Valid only between the suite's set-up and tear-down, while s_folder points to a folder.
    static std::string Original() { return s_folder->File("demo.db"); }

    // An empty database with the demo tables' definitions.
    std::string EmptyCopy(const std::string& name) {
        // The copy is made by replaying the create statements that SQLite keeps in sqlite_master,
        // so its column types match the original's. Only tables are taken, not indexes, views or
        // triggers.
        const std::string path = m_folder.File(name);
        auto original = OpenSqlite(Original());
        TQuery q(original.get());
        // SQLite creates sqlite_sequence itself for AUTOINCREMENT keys and refuses a create
        // statement with that name, so replaying it would stop the shell.
        q.SQL().SetText("select sql from sqlite_master where type = 'table' and name <> 'sqlite_sequence'");
        q.Open();
        std::string schema;
        // The stored statements have no closing semicolon; the shell needs one after each.
        for (; !q.Eof(); q.Next())
            schema += q.Fields(0).AsString() + ";\n";
        WriteFile(m_folder.File(name + ".schema.sql"), schema);
        const TRun run = RunCommand("sqlite3 -bail " + ShellQuote(path) + " < " +
                                    ShellQuote(m_folder.File(name + ".schema.sql")));
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and this method has
        // to return the path.
        EXPECT_EQ(run.Code, 0) << run.Output;
        return path;
    }

    static TTempFolder* s_folder;
    TTempFolder m_folder;
};

TTempFolder* ScriptRoundTrip::s_folder = nullptr;

// For each table the test exports the columns that are not blobs, loads the script into one shared
// copy and lets SQLite itself compare the copy with the original. The comparison therefore does
// not depend on how the program reads values back.
TEST_F(ScriptRoundTrip, SqliteShellRebuildsEveryDemoTable) {
    const std::string copy = EmptyCopy("copy.db");
    auto original = OpenSqlite(Original());
    for (const std::string& table : DemoTables) {
        SCOPED_TRACE(table);
        const std::vector<std::string> columns = PlainColumns(*original, table, TDriverKind::SQLite);
        const std::string quotedTable = QuoteTableName(TDriverKind::SQLite, table);
        const std::string script = m_folder.File(table + ".sql");
        ExportScript(*original, "select " + Join(columns, ", ") + " from " + quotedTable, table,
                     TDriverKind::SQLite, script);
        const TRun load = RunCommand(Sqlite3 + ShellQuote(copy) + " < " + ShellQuote(script));
        ASSERT_EQ(load.Code, 0) << load.Output;

        // Same rows both ways, every value of the same storage class.
        std::vector<std::string> typed;
        // SQLite's EXCEPT treats 1 and 1.0 as equal. Selecting typeof beside each value makes an
        // integer that came back as a real count as a difference.
        for (const std::string& c : columns)
            typed.push_back(c + ", typeof(" + c + ")");
        const std::string rows = "select " + Join(typed, ", ") + " from ";
        // The check attaches the original as o, while main is the copy. It counts the rows of the
        // copy that the original lacks, then the reverse, then the copy's row count less the
        // original's. EXCEPT drops duplicates, so the last count is needed: two equal rows loaded
        // as one would give 0 and 0, but then -1.
        const std::string check = "attach " + ShellQuote(Original()) + " as o;\n" + "select count(*) from (" +
                                  rows + "main." + quotedTable + " except " + rows + "o." + quotedTable +
                                  ");\n" + "select count(*) from (" + rows + "o." + quotedTable + " except " +
                                  rows + "main." + quotedTable + ");\n" +
                                  "select (select count(*) from main." + quotedTable +
                                  ") - (select count(*) from o." + quotedTable + ");\n";
        WriteFile(m_folder.File("check.sql"), check);
        const TRun compared =
            RunCommand("sqlite3 -bail " + ShellQuote(copy) + " < " + ShellQuote(m_folder.File("check.sql")));
        // A check that stops with an error cannot print these three lines, so comparing the output
        // also covers a failed run.
        EXPECT_EQ(compared.Output, "0\n0\n0\n") << "differences: missing, extra, count";
    }
    // The scripts hold what makes the round trip hard.
    const std::string customers = ReadFile(m_folder.File("customers.sql"));
    EXPECT_NE(customers.find("'ALFKI '"), std::string::npos) << "CHAR(6) keeps its trailing blank";
    // The value is Bon app' with the apostrophe at its end: two apostrophes stand for it and the
    // third closes the literal.
    EXPECT_NE(customers.find("'Bon app'''"), std::string::npos);
    EXPECT_NE(customers.find("9500.50"), std::string::npos);
    EXPECT_NE(customers.find(", NULL"), std::string::npos);
    EXPECT_NE(customers.find("TRUE"), std::string::npos);
    // The table name and "Written At" hold a blank and are quoted, while id and order_id stay
    // bare.
    EXPECT_NE(ReadFile(m_folder.File("Order Notes.sql"))
                  .find("INSERT INTO \"Order Notes\" (id, order_id, \"Written At\""),
              std::string::npos);
}

// Each blob column is exported with its id, loaded into a two-column table and joined back to the
// original by that id.
TEST_F(ScriptRoundTrip, SqliteShellReadsBlobsFromHexLiterals) {
    // The demo tables' other columns are NOT NULL: the blobs go with their keys
    // into tables of their own.
    const std::string copy = m_folder.File("blobs.db");
    WriteFile(m_folder.File("blobs.schema.sql"),
              "create table employees(id integer primary key, photo blob);\n"
              "create table products(id integer primary key, picture blob);\n");
    ASSERT_EQ(RunCommand("sqlite3 -bail " + ShellQuote(copy) + " < " +
                         ShellQuote(m_folder.File("blobs.schema.sql")))
                  .Code,
              0);
    auto original = OpenSqlite(Original());
    const std::pair<std::string, std::string> blobs[] = {{"employees", "photo"}, {"products", "picture"}};
    for (const auto& [table, column] : blobs) {
        SCOPED_TRACE(table);
        const std::string script = m_folder.File(table + ".blob.sql");
        ExportScript(*original, "select id, " + column + " from " + table, table, TDriverKind::SQLite,
                     script);
        EXPECT_NE(ReadFile(script).find("X'"), std::string::npos);
        const TRun load = RunCommand(Sqlite3 + ShellQuote(copy) + " < " + ShellQuote(script));
        ASSERT_EQ(load.Code, 0) << load.Output;
        // The comparison uses "is" because "=" between two NULLs gives NULL, and the where clause
        // would drop rows that have no picture. A row missing from the copy finds no partner in
        // the join, so it lowers the count too.
        const std::string same = "attach " + ShellQuote(Original()) + " as o;\nselect count(*) from main." +
                                 table + " m join o." + table + " x on x.id = m.id where x." + column +
                                 " is m." + column + " and typeof(x." + column + ") = typeof(m." + column +
                                 ");\n";
        WriteFile(m_folder.File("same.sql"), same);
        const TRun compared =
            RunCommand("sqlite3 " + ShellQuote(copy) + " < " + ShellQuote(m_folder.File("same.sql")));
        const TRun total =
            RunCommand("sqlite3 " + ShellQuote(Original()) + " 'select count(*) from " + table + "'");
        // The number of matching rows must equal the number of rows in the original table, so
        // lost, changed and mistyped blobs all show as a smaller count.
        EXPECT_EQ(compared.Output, total.Output) << "every row with the same blob or NULL";
    }
}

// The demo tables in PostgreSQL's types, with the SQLite names as they stand.
const char* const PostgresSchema = R"(
create table employees (id integer primary key, first_name varchar(50) not null, last_name varchar(50) not null,
  title varchar(100), manager_id integer, hired_on date not null, birth_date date, salary numeric(10,2),
  is_remote boolean not null, photo bytea);
create table customers (id integer primary key, code char(6) not null, name varchar(100) not null,
  contact varchar(50), city varchar(50), country char(2), phone varchar(20), email varchar(100),
  credit_limit numeric(10,2), is_active boolean not null, created_on date not null, notes text);
create table products (id integer primary key, sku varchar(10) not null, name varchar(100) not null,
  category varchar(30), unit_price numeric(10,2) not null, weight_kg double precision, rating double precision,
  stock smallint not null, discontinued boolean not null, added_on date, description text, picture bytea);
create table orders (id integer primary key, customer_id integer not null, employee_id integer,
  ordered_at timestamp not null, shipped_on date, status varchar(10) not null, total numeric(10,2),
  paid boolean not null, comment varchar(100));
create table order_lines (order_id integer not null, line_no smallint not null, product_id integer not null,
  quantity integer not null, unit_price numeric(10,2) not null, discount double precision not null,
  primary key (order_id, line_no));
create table "Order Notes" (id integer primary key, order_id integer not null, "Written At" timestamp not null,
  "Written By" integer, "Note Text" text not null, "IsInternal" boolean not null);
)";

// Every row of `select` as the value texts of its fields.
std::vector<std::vector<std::string>> Rows(TConnection& connection, const std::string& select) {
    // Rows keep the order of the select, so a caller that compares two results by position has to
    // give both an order by clause.
    TQuery q(&connection);
    q.SQL().SetText(select);
    q.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !q.Eof(); q.Next()) {
        std::vector<std::string> row;
        // NULL gets a visible marker so that it differs from an empty text in the comparison.
        for (int i = 0; i < q.FieldCount(); ++i)
            row.push_back(q.Fields(i).IsNull() ? "<NULL>" : q.Fields(i).AsString());
        rows.push_back(row);
    }
    return rows;
}

// All tables go into one script that a single psql run loads. The rows are then read back through
// the program's own PostgreSQL connection and compared as texts with those of the SQLite original.
TEST_F(ScriptRoundTrip, PsqlRebuildsEveryDemoTableInPostgres) {
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    const TConnectionString cs = TConnectionString::Parse(pg.ConnectionString);
    auto original = OpenSqlite(Original());
    // The encoding is set first, so that psql does not take the script's characters to be in its
    // locale's encoding. The search path puts the unqualified table names that follow into the
    // test schema.
    std::string script =
        "set client_encoding to 'UTF8';\nset search_path to " + pg.Schema + ";\n" + PostgresSchema;
    std::map<std::string, std::string> selects;
    for (const std::string& table : DemoTables) {
        // Two lists of the same columns: the SQLite names go into the select that is exported, the
        // PostgreSQL names into the one that reads the result back.
        const std::vector<std::string> sqliteColumns = PlainColumns(*original, table, TDriverKind::SQLite);
        const std::vector<std::string> pgColumns = PlainColumns(*original, table, TDriverKind::PostgreSQL);
        const std::string file = m_folder.File(table + ".pg.sql");
        ExportScript(*original,
                     "select " + Join(sqliteColumns, ", ") + " from " +
                         QuoteTableName(TDriverKind::SQLite, table),
                     table, TDriverKind::PostgreSQL, file);
        script += ReadFile(file);
        // order_lines has no id but a key of two columns. Both sides need a full order because
        // rows are compared by position.
        const std::string order = table == "order_lines" ? " order by order_id, line_no" : " order by id";
        // The word select is left out here and added when the query is run.
        selects[table] =
            Join(pgColumns, ", ") + " from " + QuoteTableName(TDriverKind::PostgreSQL, table) + order;
    }
    // Blobs as PostgreSQL's hex literals.
    const std::string blobs = m_folder.File("blobs.pg.sql");
    // Photos that are NULL are left out on both sides, here and in the comparison at the end.
    ExportScript(*original, "select id, photo from employees where photo is not null", "employee_photos",
                 TDriverKind::PostgreSQL, blobs);
    // The create statement must come before the inserts, as employee_photos is not part of the
    // schema above.
    script += "create table employee_photos (id integer primary key, photo bytea);\n" + ReadFile(blobs);
    WriteFile(m_folder.File("all.pg.sql"), script);

    ::setenv("PGPASSWORD", pg.Password.c_str(), 1);
    // Without ON_ERROR_STOP psql would go on after a failed statement and still exit with 0. The
    // -X option keeps a user's psqlrc from changing the run, and the password reaches psql through
    // the environment it inherits.
    const TRun run = RunCommand("psql -X -q -v ON_ERROR_STOP=1 -h " + ShellQuote(cs.DataSource()) + " -p " +
                                ShellQuote(cs.Port()) + " -U " + ShellQuote(pg.User) + " -d " +
                                ShellQuote(cs.Catalog()) + " -f " + ShellQuote(m_folder.File("all.pg.sql")));
    ::unsetenv("PGPASSWORD");
    // Checked only after the password is removed from the environment, because a failing ASSERT
    // leaves the test at once.
    ASSERT_EQ(run.Code, 0) << run.Output;

    TConnection postgres;
    postgres.SetConnectionString(pg.ConnectionString);
    postgres.Open(pg.User, pg.Password);
    for (const std::string& table : DemoTables) {
        SCOPED_TRACE(table);
        // The same columns in the same order on both sides.
        const std::string& pgSelect = selects[table];
        // The order by clause is cut from the PostgreSQL select and reused, so both sides sort by
        // the same columns. It begins with a blank and can be appended directly.
        const std::string sqliteSelect =
            "select " + Join(PlainColumns(*original, table, TDriverKind::SQLite), ", ") + " from " +
            QuoteTableName(TDriverKind::SQLite, table) + pgSelect.substr(pgSelect.find(" order by "));
        const auto expected = Rows(*original, sqliteSelect);
        const auto actual = Rows(postgres, "select " + selects[table]);
        // The sizes must match before the loop, which uses the same index in both lists.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t r = 0; r < expected.size(); ++r)
            ASSERT_EQ(actual[r], expected[r]) << "row " << r;
    }
    const auto photos = Rows(postgres, "select id, photo from employee_photos order by id");
    const auto originalPhotos =
        Rows(*original, "select id, photo from employees where photo is not null order by id");
    EXPECT_EQ(photos, originalPhotos);
    // Equal lists could both be empty; the fixed count proves that photos were really compared.
    EXPECT_EQ(photos.size(), 2u);
}

// One select feeds both an INSERT script and a CSV file. They are loaded into two tables of the
// same definition, and the server compares the first with known texts and the second with the
// first.
TEST_F(ScriptRoundTrip, PsqlReadsMicrosecondsOffsetsAndInfinitiesFromScriptAndCsv) {
    // Values PostgreSQL writes (microseconds, offsets, infinities), held in
    // SQLite as their text, exported as an INSERT script and as CSV and loaded
    // by psql: the server reads back what it would have written. Booleans and
    // bytes of every value go in PostgreSQL's forms.
    const TPgServer pg = PostgresServer();
    if (!pg.Available)
        GTEST_SKIP() << "PostgreSQL test server not available";
    // The hex text runs from 00 to ff, 512 digits for 256 bytes. It is used twice: in the SQLite
    // blob literal and in the value that PostgreSQL compares with.
    std::string allBytes;
    for (int i = 0; i < 256; ++i) {
        // Two digits and the terminating NUL.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", i);
        allBytes += hex;
    }
    const std::string source = m_folder.File("fine.db");
    // The second row has an empty blob and the third a NULL one, so the two must stay apart
    // through both formats.
    WriteFile(
        m_folder.File("fine.sqlite.sql"),
        "create table fine(id integer primary key, t time, ts timestamp, tz timestamp, d date, b boolean, "
        "bin blob);\n"
        "insert into fine values (1, '15:13:11.79328', '2024-03-30 01:30:00.123456', "
        "'2024-03-30 01:30:00.123456+05:30', 'infinity', 1, X'" +
            allBytes +
            "');\n"
            "insert into fine values (2, '00:00:00.000001', '-infinity', 'infinity', '-infinity', 0, X'');\n"
            "insert into fine values (3, '23:59:59.999999', '1999-12-31 23:59:59.999999', "
            "'2024-03-30 01:30:00-04', '2024-02-29', null, null);\n");
    const TRun made =
        RunCommand(Sqlite3 + ShellQuote(source) + " < " + ShellQuote(m_folder.File("fine.sqlite.sql")));
    ASSERT_EQ(made.Code, 0) << made.Output;
    auto original = OpenSqlite(source);
    const std::string select = "select id, t, ts, tz, d, b, bin from fine order by id";
    ExportScript(*original, select, "fine", TDriverKind::PostgreSQL, m_folder.File("fine.pg.sql"));
    // The call differs from the one above only in its file name, whose ending makes the export a
    // CSV file.
    ExportScript(*original, select, "fine", TDriverKind::PostgreSQL, m_folder.File("fine.csv"));
    // The columns stand in the order of the select, because \copy is given no column list and
    // fills them by position.
    const std::string table =
        "(id integer primary key, t time, ts timestamp, tz timestamptz, d date, b boolean, bin bytea)";
    // The time zone is fixed because the server prints a timestamptz in the session's zone. Both
    // EXCEPT directions are counted, and EXCEPT treats two NULLs as equal, so the third row can
    // match.
    WriteFile(m_folder.File("load.sql"),
              "set search_path to " + pg.Schema + ";\nset timezone to 'UTC';\ncreate table fine " + table +
                  ";\n\\i " + m_folder.File("fine.pg.sql") + "\ncreate table fine_csv " + table +
                  ";\n\\copy fine_csv from '" + m_folder.File("fine.csv") +
                  "' csv header\n"
                  "select id, t, ts, tz, d, b, length(bin), bin = '\\x" +
                  allBytes +
                  "' from fine order by id;\n"
                  "select count(*) from (select * from fine except select * from fine_csv) missing;\n"
                  "select count(*) from (select * from fine_csv except select * from fine) extra;\n");
    const TConnectionString cs = TConnectionString::Parse(pg.ConnectionString);
    ::setenv("PGPASSWORD", pg.Password.c_str(), 1);
    // With -q, -A and -t psql prints only the rows, with fields parted by a bar, so the whole
    // output can be compared with a fixed text.
    const TRun run = RunCommand("psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + ShellQuote(cs.DataSource()) +
                                " -p " + ShellQuote(cs.Port()) + " -U " + ShellQuote(pg.User) + " -d " +
                                ShellQuote(cs.Catalog()) + " -f " + ShellQuote(m_folder.File("load.sql")));
    ::unsetenv("PGPASSWORD");
    ASSERT_EQ(run.Code, 0) << run.Output;
    // In UTC, 01:30 at +05:30 becomes 20:00 on the day before, and 01:30 at -04 becomes 05:30. The
    // last two fields are the length of the bytes and whether they equal all 256 values: true for
    // the first row, 0 and false for the empty blob, and empty for NULL.
    EXPECT_EQ(run.Output,
              "1|15:13:11.79328|2024-03-30 01:30:00.123456|2024-03-29 20:00:00.123456+00|infinity|t|256|t\n"
              "2|00:00:00.000001|-infinity|infinity|-infinity|f|0|f\n"
              "3|23:59:59.999999|1999-12-31 23:59:59.999999|2024-03-30 05:30:00+00|2024-02-29|||\n"
              "0\n0\n");
}

} // namespace
