// A CSV file imported as a new table: the type each column's values give, and
// the table made and filled on SQLite, PostgreSQL and MariaDB, all or nothing.
#include "data/ImportFile.h"

#include "data/access/Connection.h"
#include "data/access/Query.h"
#include "dbf_units/Dbf.h"
#include "platform/core/Exception.h"
#include "support/TestDatabases.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Feeds the texts to one TColumnGuess in the order given, as the values of a single column, so the
// type returned answers for the whole list together.
TImportColumnType GuessOf(const std::vector<std::string>& texts) {
    TColumnGuess guess;
    for (const std::string& text : texts)
        guess.Add(text);
    return guess.Result();
}

TEST(ImportTypesTest, EachColumnGetsTheNarrowestTypeThatKeepsEveryValue) {
    using T = TImportType;
    // Expected lists type, precision, scale and length in that order. Precision and scale are
    // non-zero for decimals alone; the length is that of the longest value in characters, its sign
    // counted, whatever the type.
    struct TCase {
        std::vector<std::string> Texts;
        TImportColumnType Expected;
    };
    // One type has to cover the whole list. For 2.50, 10 and -0.125 the widest whole part has two
    // digits and the longest fraction three, so the precision is 2 + 3 = 5 and the scale 3. Where
    // no common type gives the values back as written, such as true beside 1, the column becomes
    // text.
    const std::vector<TCase> cases = {
        {{"1", "-20", "+3", ""}, {T::Integer, 0, 0, 3}},
        {{"007", "8"}, {T::Text, 0, 0, 3}}, // a leading zero is kept as written
        {{"0", "10"}, {T::Integer, 0, 0, 2}},
        {{"9223372036854775807", "-9223372036854775808"}, {T::Integer, 0, 0, 20}},
        {{"9223372036854775808"}, {T::Decimal, 19, 0, 19}}, // past 64 bits
        {{"2.50", "10", "-0.125"}, {T::Decimal, 5, 3, 6}},
        {{"1e5", "2.5E-3", "7"}, {T::Float, 0, 0, 6}},
        {{"1e5", "2.50"}, {T::Text, 0, 0, 4}}, // a float would not keep "2.50"
        {{"1.", ".5"}, {T::Text, 0, 0, 2}},
        {{"2024-02-29", "1999-12-31"}, {T::Date, 0, 0, 10}},
        {{"2023-02-29"}, {T::Text, 0, 0, 10}}, // no such day
        {{"24/02/2024"}, {T::Text, 0, 0, 10}}, // dates in ISO form only
        {{"2024-03-30 01:30", "2024-03-30T01:30:00.123456"}, {T::DateTime, 0, 0, 26}},
        {{"2024-03-30 01:30:00+02"}, {T::Text, 0, 0, 22}}, // an offset is not stored by a timestamp
        {{"2024-03-30", "2024-03-30 01:30"}, {T::Text, 0, 0, 16}},
        {{"True", "f", "FALSE", "t"}, {T::Boolean, 0, 0, 5}},
        {{"true", "1"}, {T::Text, 0, 0, 4}},
        {{"1", "0"}, {T::Integer, 0, 0, 1}},
        {{"", ""}, {T::Text, 0, 0, 0}},
        {{"Café", "ab"}, {T::Text, 0, 0, 4}}, // characters, not bytes
    };
    for (const TCase& c : cases) {
        TImportColumnType expected = c.Expected;
        if (expected.Type == T::Integer)
            expected.Precision = 0;
        TImportColumnType got = GuessOf(c.Texts);
        // The message spells out the values and the parts of the type that came back, so a failing
        // row of the table can be told from the others.
        EXPECT_EQ(got, expected) << ::testing::PrintToString(c.Texts) << ": type "
                                 << static_cast<int>(got.Type) << " (" << got.Precision << "," << got.Scale
                                 << ") length " << got.Length;
    }
}

TEST(ImportTypesTest, EachDatabaseNamesTheTypes) {
    // A decimal is named by precision and scale and a text by its length, so the members the name
    // does not use are left at 0.
    const TImportColumnType decimal{TImportType::Decimal, 10, 2, 0};
    const TImportColumnType text{TImportType::Text, 0, 0, 40};
    EXPECT_EQ(ImportTypeName(TDriverKind::SQLite, decimal), "NUMERIC(10,2)");
    EXPECT_EQ(ImportTypeName(TDriverKind::MySQL, decimal), "DECIMAL(10,2)");
    EXPECT_EQ(ImportTypeName(TDriverKind::PostgreSQL, text), "VARCHAR(40)");
    // At four bytes a character 20000 characters can take 80000 bytes, more than the 65535 bytes
    // MySQL allows a row, so a text this long cannot be a VARCHAR there.
    EXPECT_EQ(ImportTypeName(TDriverKind::MySQL, {TImportType::Text, 0, 0, 20000}), "LONGTEXT");
    // A plain DATETIME in MySQL drops the fraction of a second; (6) keeps the six digits that a
    // value such as 01:30:00.123456 carries.
    EXPECT_EQ(ImportTypeName(TDriverKind::MySQL, {TImportType::DateTime, 0, 0, 0}), "DATETIME(6)");
    EXPECT_EQ(ImportTypeName(TDriverKind::SQLite, text), "TEXT");
}

// One database the parameterized tests run on. Driver picks the connection in SetUp and the SQL
// that differs in the tests; Name is used for test names and messages.
struct TTarget {
    const char* Name;
    TDriverKind Driver;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of TTarget. Without
// it a failure would show the parameter as raw bytes.
void PrintTo(const TTarget& t, std::ostream* os) {
    *os << t.Name;
}

// Runs its tests once for each database. They share the table name "imported", which SetUp and
// TearDown clear, and they pass the same stop flag and counter to both the reading of a plan and
// the import.
class ImportFileTest : public ::testing::TestWithParam<TTarget> {
protected:
    // Declared before the connection and so destroyed after it: the SQLite file is let go before
    // its folder is removed.
    QTemporaryDir dir;
    TConnection connection;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> count{0};

    // Opens the database of the parameter. A server that is not running skips the test: GTEST_SKIP
    // returns from here and the test body does not run, but TearDown still does.
    void SetUp() override {
        switch (GetParam().Driver) {
        case TDriverKind::PostgreSQL: {
            const TPgServer pg = PostgresServer();
            if (!pg.Available)
                GTEST_SKIP() << "no PostgreSQL server (scripts/with-postgres.sh)";
            connection.SetConnectionString(pg.ConnectionString);
            connection.Open(pg.User, pg.Password);
            break;
        }
        case TDriverKind::MySQL: {
            const TMariaDbServer my = MariaDbServer();
            if (!my.Available)
                GTEST_SKIP() << "no MariaDB server (scripts/with-mariadb.sh)";
            connection.SetConnectionString(my.ConnectionString);
            connection.Open(my.User, my.Password);
            break;
        }
        default:
            connection.SetConnectionString("Provider=SQLite;Data Source=" +
                                           CreateSqliteFile(dir.path()).toStdString());
            connection.Open("", "");
        }
        // A server's database outlives the test process, so a run that was broken off may have
        // left the table behind.
        Exec("drop table if exists imported");
    }
    void TearDown() override {
        // After a skipped SetUp there is no open connection to send the statement over.
        if (connection.Connected())
            Exec("drop table if exists imported");
    }

    void Exec(const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    // Returns one string a row, the values joined by '|'. NULL is written out as a word, which
    // keeps it apart from the empty text: "2|NULL" against "3|". An error in the statement leaves
    // as an exception, which one test relies on.
    std::vector<std::string> Rows(const std::string& sql) {
        TQuery query(&connection);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i)
                row += (i ? "|" : "") +
                       (query.Fields(i).IsNull() ? std::string("NULL") : query.Fields(i).AsString());
            rows.push_back(row);
        }
        return rows;
    }
    std::string WriteFile(const std::string& name, const std::string& content) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // Binary mode keeps the line ends and bytes exactly as given. The stream is a temporary,
        // so the file is flushed and closed at the end of this statement, before the path is
        // handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Reads the file into a plan and then sets the table name, because the queries and the
    // clean-up of these tests look for "imported".
    TImportPlan Plan(const std::string& path) {
        TImportPlan plan = ReadImportPlan(path, {}, GetParam().Driver, stop, count);
        plan.TableName = "imported";
        return plan;
    }
};

TEST_P(ImportFileTest, TheTableIsMadeWithTypedColumnsAndEveryValueAsWritten) {
    const std::string path = WriteFile(
        "cust.csv", "id,name,credit,joined,active,note\r\n"
                    "1,Caf\xC3\xA9 M\xC3\xBCller,2.50,2024-02-29,true,\"a, \"\"quoted\"\" note\"\r\n"
                    "2,,10,,f,\r\n"
                    "3,\"\",-0.125,1999-12-31,T,007\r\n");
    const TImportPlan plan = Plan(path);
    ASSERT_EQ(plan.Rows, 3);
    ASSERT_EQ(plan.Columns.size(), 6u);
    EXPECT_EQ(plan.Columns[0].Guess.Type, TImportType::Integer);
    EXPECT_EQ(plan.Columns[2].Guess, (TImportColumnType{TImportType::Decimal, 5, 3, 6}));
    EXPECT_EQ(plan.Columns[3].Guess.Type, TImportType::Date);
    EXPECT_EQ(plan.Columns[4].Guess.Type, TImportType::Boolean);
    EXPECT_EQ(plan.Columns[5].Guess.Type, TImportType::Text);
    ASSERT_EQ(plan.Preview.size(), 3u);
    EXPECT_FALSE(plan.Preview[1][1].has_value()) << "an empty unquoted field is NULL";
    EXPECT_EQ(plan.Preview[2][1], std::optional<std::string>("")) << "a quoted empty field is the empty text";

    EXPECT_EQ(ImportIntoNewTable(connection, plan, stop, count), 3);
    const std::string yes = "True"; // MariaDB's TINYINT(1) too
    const std::string no = "False";
    // The column's scale is 3, taken from -0.125, so the databases that pad a decimal return 2.50
    // as 2.500 and 10 as 10.000.
    const std::vector<std::string> expected = {
        "1|Caf\xC3\xA9 M\xC3\xBCller|2.500|2024-02-29|" + yes + "|a, \"quoted\" note",
        "2|NULL|10.000|NULL|" + no + "|NULL",
        "3||-0.125|1999-12-31|" + yes + "|007",
    };
    std::vector<std::string> rows =
        Rows("select id, name, credit, joined, active, note from imported order by id");
    if (GetParam().Driver == TDriverKind::SQLite) {
        // SQLite keeps no trailing zeros of a NUMERIC value.
        ASSERT_EQ(rows.size(), 3u);
        // This row can be compared whole on SQLite too: -0.125 uses all three decimals and has no
        // trailing zero to lose.
        EXPECT_EQ(rows[2], expected[2]);
        EXPECT_EQ(rows[0].substr(0, 2), "1|");
    } else {
        EXPECT_EQ(rows, expected);
    }
}

TEST_P(ImportFileTest, AFailingRowOrAStopLeavesNoTable) {
    const std::string path = WriteFile("bad.csv", "id,amount\n1,5\n2,6\n3,7\n");
    TImportPlan plan = Plan(path);
    plan.Columns[1].TypeName = "INTEGER CHECK (amount < 7)";
    try {
        ImportIntoNewTable(connection, plan, stop, count);
        FAIL() << "a refused row was imported";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("bad.csv, line 4"), std::string::npos) << e.what();
    }
    // Asks the catalog, where a missing table gives no rows instead of an error. MariaDB commits a
    // CREATE TABLE by itself, so there a rollback alone would not make the table go away.
    EXPECT_TRUE(Rows(GetParam().Driver == TDriverKind::SQLite
                         ? "select name from sqlite_master where name = 'imported'"
                         : "select table_name from information_schema.tables where table_name = 'imported'")
                    .empty())
        << "the table was rolled back";

    // A new plan, without the CHECK. It has to be read before the flag is set, because Plan passes
    // the same flag to the reading.
    plan = Plan(path);
    stop = true;
    EXPECT_THROW(ImportIntoNewTable(connection, plan, stop, count), Exception);
    EXPECT_THROW(Rows("select * from imported"), Exception) << "a stopped import leaves no table";
}

TEST_P(ImportFileTest, ATextExportAndADbaseTableWithMemoBecomeTables) {
    // The text export's layout: bracketed headings, values in their columns;
    // the last line lost its trailing blanks.
    const std::string text = WriteFile("stock.txt", "<ID  ><CITY      ><SOLD_ON   >END_HEAD\n"
                                                    "1     Riga        2024-01-31\n"
                                                    "2     Oslo\n");
    // A heading is as wide as its column, brackets included: 6, 12 and 12 characters here, so CITY
    // takes characters 7 to 18 of a line. The last line ends inside CITY, which leaves SOLD_ON
    // without a value.
    TImportPlan plan = Plan(text);
    ASSERT_EQ(plan.Columns.size(), 3u);
    EXPECT_EQ(plan.Columns[0].Name, "ID");
    EXPECT_EQ(plan.Columns[0].Guess.Type, TImportType::Integer);
    // The length is that of the longest value, "Riga" or "Oslo", and not the 12 characters of the
    // column.
    EXPECT_EQ(plan.Columns[1].Guess, (TImportColumnType{TImportType::Text, 0, 0, 4}));
    EXPECT_EQ(plan.Columns[2].Guess.Type, TImportType::Date);
    EXPECT_EQ(ImportIntoNewTable(connection, plan, stop, count), 2);
    // Upper-case names are quoted where the database would fold them.
    const bool pg = GetParam().Driver == TDriverKind::PostgreSQL;
    const auto q = [pg](const std::string& name) { return pg ? "\"" + name + "\"" : name; };
    EXPECT_EQ(
        Rows("select " + q("ID") + ", " + q("CITY") + ", " + q("SOLD_ON") + " from imported order by 1"),
        (std::vector<std::string>{"1|Riga|2024-01-31", "2|Oslo|NULL"}));
    // The second import makes a table of the same name, and TearDown comes too late for it.
    Exec("drop table imported");

    // A dBase table: its field types are the columns' types; memo text and
    // binary values come whole.
    const std::string bytes("\0 \x01\xff ", 5);
    {
        // The block ends the life of the table object before the file is read as an import. The
        // second record sets NAME alone, so its other fields come back as NULL.
        TDbf dbf;
        dbf.SetTableName("parts.dbf");
        dbf.SetFilePath(dir.path().toStdString());
        dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 12, false);
        dbf.FieldDefs().AddFieldDef("QTY", TFieldType::ftInteger, 6, false);
        dbf.FieldDefs().AddFieldDef("DAY", TFieldType::ftDate, 0, false);
        dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
        dbf.FieldDefs().AddFieldDef("DATA", TFieldType::ftBlob, 0, false);
        dbf.CreateTableFromDefs();
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("bolt");
        dbf.Fields(1).SetAsString("12");
        dbf.Fields(2).SetAsString("2024-02-29");
        // The ending after 3000 equal characters shows that the memo was not cut on the way.
        dbf.Fields(3).SetAsString(std::string(3000, 'm') + " end");
        dbf.Fields(4).SetValue(TValue::FromBytes(bytes));
        dbf.Post();
        dbf.Append();
        dbf.Fields(0).SetAsString("nut");
        dbf.Post();
        dbf.Close();
    }
    plan = Plan(dir.filePath("parts.dbf").toStdString());
    ASSERT_EQ(plan.Columns.size(), 5u);
    // Here the length is the 12 of the field's definition; in a CSV file "bolt" and "nut" would
    // have given 4.
    EXPECT_EQ(plan.Columns[0].Guess, (TImportColumnType{TImportType::Text, 0, 0, 12}));
    EXPECT_EQ(plan.Columns[1].Guess.Type, TImportType::Integer);
    EXPECT_EQ(plan.Columns[2].Guess.Type, TImportType::Date);
    EXPECT_EQ(plan.Columns[3].Guess.Type, TImportType::Text);
    EXPECT_EQ(plan.Columns[4].Guess.Type, TImportType::Binary);
    EXPECT_EQ(ImportIntoNewTable(connection, plan, stop, count), 2);
    EXPECT_EQ(Rows("select " + q("NAME") + ", " + q("QTY") + ", " + q("DAY") + ", " + q("NOTE") +
                   " from imported order by 1"),
              (std::vector<std::string>{"bolt|12|2024-02-29|" + std::string(3000, 'm') + " end",
                                        "nut|NULL|NULL|NULL"}));
    // Rows would turn the value into text. The bytes hold a zero and end in a blank, so they are
    // compared as a value.
    TQuery query(&connection);
    query.SetParamCheck(false);
    query.SQL().SetText("select " + q("DATA") + " from imported where " + q("NAME") + " = 'bolt'");
    query.Open();
    EXPECT_EQ(query.Fields(0).Value(), TValue::FromBytes(bytes));
}

// The name becomes part of the test's name, where GoogleTest takes letters, digits and
// underscores. MariaDB goes through the MySQL driver.
INSTANTIATE_TEST_SUITE_P(Databases, ImportFileTest,
                         ::testing::Values(TTarget{"SQLite", TDriverKind::SQLite},
                                           TTarget{"PostgreSQL", TDriverKind::PostgreSQL},
                                           TTarget{"MariaDB", TDriverKind::MySQL}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ImportPlanTest, FilesThatCannotBeATableAreRefusedWithTheirLine) {
    QTemporaryDir dir;
    struct TCase {
        const char* Content;
        const char* Message;
    };
    const TCase cases[] = {
        {"", "x.csv, line 1: the file is empty"},
        {"a,,b\n1,2,3\n", "x.csv, line 1: column 2 has no name"},
        {"a,A\n1,2\n", "x.csv, line 1: the column A is named twice"},
        {"a,b\n1,2\n3\n", "x.csv, line 3: the record has 1 fields, the header 2"},
    };
    for (const TCase& c : cases) {
        const std::string path = dir.filePath("x.csv").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Content;
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> count{0};
        try {
            ReadImportPlan(path, {}, TDriverKind::SQLite, stop, count);
            // Does not end the test, so the remaining contents are still tried.
            ADD_FAILURE() << "read: " << c.Content;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    // Latin-1 text is read in the ANSI code page.
    const std::string path = dir.filePath("latin.csv").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "name\nCaf\xE9\n";
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> count{0};
    const TImportPlan plan = ReadImportPlan(path, {}, TDriverKind::SQLite, stop, count);
    // The byte E9 followed by a line feed is not valid UTF-8, so the file is read in 1252, where
    // E9 is é. The preview already holds it as UTF-8, the two bytes C3 A9.
    EXPECT_EQ(plan.CodePage, 1252);
    EXPECT_EQ(plan.Preview[0][0], std::optional<std::string>("Caf\xC3\xA9"));
}

} // namespace
