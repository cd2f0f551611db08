// SQLite tables whose key columns the apply must find by the table's own
// column list: compound keys declared in another order than the columns,
// names holding ';' or quotes (an index's ';'-separated field list would
// break them apart), WITHOUT ROWID tables. Every column besides the key is
// text, which a row cannot be found by, so an apply that misses the key
// changes every row or none.
#include "data/access/SqliteColumns.h"

#include "AccessTestDb.h"
#include "data/access/ClientDataSet.h"
#include "support/TestDatabases.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TKeyCase {
    const char* Label;
    const char* Create;                // the table "k" with a text column "note"
    std::vector<std::string> KeyNames; // as the column list gives them, in key order
};
void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << c.Label;
}

class SqliteKeyColumns : public ::testing::TestWithParam<TKeyCase> {
protected:
    void SetUp() override {
        connection.SetConnectionString("Provider=SQLite;Data Source=" +
                                       CreateSqliteFile(dir.path(), "keys.db").toStdString());
        connection.Open("", "");
        Exec(connection, GetParam().Create);
        for (const char* row : {"'1', '2', 'one'", "'1', '3', 'two'", "'2', '2', 'three'"})
            Exec(connection, std::string("insert into k values (") + row + ")");
    }
    QTemporaryDir dir;
    TConnection connection;
};

TEST_P(SqliteKeyColumns, TheColumnListNamesTheKeyAndTheApplyFindsItsRow) {
    const std::vector<TSqliteColumn> columns =
        connection.Run([&] { return ReadSqliteColumns(connection.SqliteHandle(), "k"); });
    std::vector<std::pair<int, std::string>> key;
    for (const TSqliteColumn& column : columns)
        if (column.KeyPosition > 0)
            key.emplace_back(column.KeyPosition, column.Name);
    std::sort(key.begin(), key.end());
    std::vector<std::string> names;
    for (const auto& [place, name] : key)
        names.push_back(name);
    EXPECT_EQ(names, GetParam().KeyNames);

    TQuery query(&connection);
    query.SQL().SetText("select * from k");
    TClientDataSet data(&query);
    data.SetUpdateTableName("k");
    data.Open();
    data.GoTo(1);
    data.Edit();
    data.FieldByName("note").SetValue(TValue::FromText("changed"));
    data.Post();
    data.ApplyUpdates();
    EXPECT_EQ(
        Scalar(connection, "select group_concat(note, ',') from (select note from k order by note)").ToText(),
        "changed,one,three");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SqliteKeyColumns,
    ::testing::Values(TKeyCase{"CompoundInAnotherOrder",
                               "create table k(a text, b text, note text, primary key (b, a))",
                               {"b", "a"}},
                      TKeyCase{"NamesWithSemicolonAndQuotes",
                               "create table k(\"x;y\" text, \"\"\"z\"\"\" text, note text, primary key "
                               "(\"x;y\", \"\"\"z\"\"\"))",
                               {"x;y", "\"z\""}},
                      TKeyCase{"WithoutRowid",
                               "create table k(\"c\"\"; drop table k; --\" text, b text, note text, "
                               "primary key (\"c\"\"; drop table k; --\", b)) without rowid",
                               {"c\"; drop table k; --", "b"}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(SqliteColumns, AMissingTableHasNoColumns) {
    QTemporaryDir dir;
    TConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=" +
                                   CreateSqliteFile(dir.path(), "none.db").toStdString());
    connection.Open("", "");
    EXPECT_TRUE(
        connection.Run([&] { return ReadSqliteColumns(connection.SqliteHandle(), "nothing"); }).empty());
}

} // namespace
