// Table definitions (fields and indexes) and the table schema rowset with its
// LIKE filter.
#include "data/access/Catalog.h"

#include "AccessTestDb.h"
#include "data/access/Identifier.h"
#include "data/access/SchemaRowset.h"
#include "data/access/Table.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// Adds nothing to TDbTest; a class of its own gives these tests their suite name, and the
// instantiation below a suite to attach the databases to.
class Catalog : public TDbTest {};

TEST_P(Catalog, FieldDefinitionsOfATable) {
    Exec(Conn(), "create table fd(id integer not null primary key, name varchar(40) not null, note text, "
                 "amount decimal(12,3), born date, at timestamp, flag boolean, small smallint, big bigint, "
                 "ratio double precision, data " +
                     Db().BlobType() + ")");
    TTable table(&Conn());
    table.SetTableName("fd");
    table.Open();
    // Size depends on the type: the greatest length for a string (40 for varchar(40)), the digits
    // after the point for ftBCD (3 for decimal(12,3)), and 0 for the others listed here.
    struct TExpect {
        const char* name;
        TFieldType type;
        int size;
        bool required;
    };
    const TExpect expected[] = {
        {"id", TFieldType::ftInteger, 0, true},    {"name", TFieldType::ftString, 40, true},
        {"note", TFieldType::ftMemo, 0, false},    {"amount", TFieldType::ftBCD, 3, false},
        {"born", TFieldType::ftDate, 0, false},    {"at", TFieldType::ftDateTime, 0, false},
        {"flag", TFieldType::ftBoolean, 0, false}, {"small", TFieldType::ftSmallint, 0, false},
        {"big", TFieldType::ftLargeint, 0, false}, {"ratio", TFieldType::ftFloat, 0, false},
        {"data", TFieldType::ftBlob, 0, false},
    };
    const TFieldDefs& defs = table.FieldDefs();
    ASSERT_EQ(defs.Count(), static_cast<int>(std::size(expected)));
    const bool odbc = GetParam() == TTestDbKind::Odbc;
    for (int i = 0; i < defs.Count(); ++i) {
        SCOPED_TRACE(expected[i].name);
        if (odbc && expected[i].type == TFieldType::ftBCD) {
            // The SQLite ODBC driver describes DECIMAL columns as VARCHAR.
            EXPECT_EQ(defs[i].DataType, TFieldType::ftString);
            // Leaves out the size and required checks too, as Size has no scale to give for a
            // column described as text.
            continue;
        }
        EXPECT_EQ(defs[i].Name, expected[i].name);
        EXPECT_EQ(FieldTypeName(defs[i].DataType), FieldTypeName(expected[i].type));
        EXPECT_EQ(defs[i].Size, expected[i].size);
        EXPECT_EQ(defs[i].Required, expected[i].required);
    }
    if (!odbc) {
        // Column 3 is amount: Precision is all twelve digits, while Size above holds only the
        // three after the point.
        EXPECT_EQ(defs[3].Precision, 12);
    }
}

TEST_P(Catalog, MissingTableRaises) {
    TTable table(&Conn());
    table.SetTableName("no_such_table");
    EXPECT_THROW(table.Open(), Exception);
    // The failure leaves the table closed, not half open.
    EXPECT_FALSE(table.Active());
}

// Spells out the option bits in the fixed order of the list below, so that a test can compare a
// text such as "Primary Unique"; an index without options gives an empty text.
std::string Words(const TIndexDef& index) {
    std::string w;
    const std::pair<TIndexOption, const char*> names[] = {
        {ixPrimary, "Primary"}, {ixUnique, "Unique"},      {ixDescending, "Desc"},
        {ixExpression, "Expr"}, {ixCaseInsensitive, "CI"}, {ixNonMaintained, "NonMaint"}};
    for (const auto& [bit, name] : names)
        if (index.Has(bit))
            w += std::string(w.empty() ? "" : " ") + name;
    return w;
}

TEST_P(Catalog, IndexDefinitions) {
    Exec(Conn(), "create table ix(a integer not null, b varchar(10) not null, c integer, d integer, "
                 "primary key (a, b))");
    Exec(Conn(), "create unique index ix_c on ix (c)");
    Exec(Conn(), "create index ix_cd on ix (c, d)");
    Exec(Conn(), "create index ix_d_desc on ix (d desc)");
    TTable table(&Conn());
    table.SetTableName("ix");
    table.Open();
    const auto& indexes = table.IndexDefs();
    if (GetParam() == TTestDbKind::Odbc) {
        // Without a catalog query of its own, ODBC gives the primary index only.
        ASSERT_EQ(indexes.size(), 1u);
        EXPECT_EQ(indexes[0].Fields, "a;b");
        EXPECT_EQ(Words(indexes[0]), "Primary Unique");
        return;
    }
    // The primary key's index and the three created above. The primary one must come first; the
    // others are looked up by name, so their order is left open.
    ASSERT_EQ(indexes.size(), 4u);
    EXPECT_EQ(indexes[0].Fields, "a;b");
    EXPECT_EQ(Words(indexes[0]), "Primary Unique");
    std::map<std::string, std::pair<std::string, std::string>> byName;
    for (std::size_t i = 1; i < indexes.size(); ++i)
        byName[indexes[i].Name] = {indexes[i].Fields, Words(indexes[i])};
    // A name missing from the map would be added here with empty texts, so a missing index fails
    // the comparison instead of breaking the test.
    EXPECT_EQ(byName["ix_c"], std::make_pair(std::string("c"), std::string("Unique")));
    EXPECT_EQ(byName["ix_cd"], std::make_pair(std::string("c;d"), std::string("")));
    EXPECT_EQ(byName["ix_d_desc"], std::make_pair(std::string("d"), std::string("Desc")));
}

// SQLite makes no separate index for an integer primary key, as the column stands for the rowid
// itself, so the definition cannot come from a plain list of indexes.
TEST_P(Catalog, SingleIntegerPrimaryKeyIsListed) {
    Exec(Conn(), "create table rk(id integer primary key, v varchar(5))");
    TTable table(&Conn());
    table.SetTableName("rk");
    table.Open();
    ASSERT_EQ(table.IndexDefs().size(), 1u);
    EXPECT_EQ(table.IndexDefs()[0].Fields, "id");
    EXPECT_TRUE(table.IndexDefs()[0].Has(ixPrimary));
}

TEST_P(Catalog, TableNameIsBoundNotPasted) {
    Exec(Conn(), "create table safe(a integer)");
    TTable table(&Conn());
    // Pasted between quotes in a statement, this name would end the text and drop the table;
    // bound, it is merely the name of a table that does not exist.
    table.SetTableName("safe'); drop table safe; --");
    EXPECT_THROW(table.Open(), Exception);
    // The count can only be read if the table is still there.
    EXPECT_EQ(Scalar(Conn(), "select count(*) from safe").AsInt(), 0);
}

// Starts from First, so it can be called again after each change of filter; it leaves the rowset
// at its end.
std::vector<std::pair<std::string, std::string>> Rows(TSchemaRowset& rowset) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (rowset.First(); !rowset.Eof(); rowset.Next())
        rows.emplace_back(rowset.FieldByName("TABLE_NAME").AsString(),
                          rowset.FieldByName("TABLE_TYPE").AsString());
    return rows;
}

// Name and type must match exactly, letter case included, which is what tells abc from ABC in the
// PostgreSQL test.
bool HasRow(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& name,
            const std::string& type) {
    return std::find(rows.begin(), rows.end(), std::make_pair(name, type)) != rows.end();
}

TEST_P(Catalog, SchemaRowsetListsTablesViewsAndSystemTables) {
    Exec(Conn(), "create table t_one(a integer)");
    Exec(Conn(), "create table t_two(a integer)");
    Exec(Conn(), "create table txone(a integer)");
    Exec(Conn(), "create view v_one as select a from t_one");
    auto rowset = OpenTableSchema(Conn());
    const auto all = Rows(*rowset);
    EXPECT_TRUE(HasRow(all, "t_one", "TABLE"));
    EXPECT_TRUE(HasRow(all, "t_two", "TABLE"));
    EXPECT_TRUE(HasRow(all, "v_one", "VIEW"));
    const bool hasSystem =
        std::any_of(all.begin(), all.end(), [](const auto& r) { return r.second == "SYSTEM TABLE"; });
    // System tables are not demanded of ODBC; PostgreSQL must also list its own with the schema in
    // front of the name.
    if (GetParam() != TTestDbKind::Odbc) {
        EXPECT_TRUE(hasSystem);
    }
    if (IsPostgres()) {
        EXPECT_TRUE(HasRow(all, "pg_catalog.pg_class", "SYSTEM TABLE"));
    }

    struct TFilterCase {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Expected names are sorted, because the result is sorted before comparing. In "t__wo" the two
    // underscores stand for the "_t" of t_two, and an empty pattern matches no name.
    const TFilterCase cases[] = {
        {"t_one", {"t_one", "txone"}}, // "_" is any one character
        {"t_o%", {"t_one", "txone"}},
        {"t%one", {"t_one", "txone"}},
        {"T_ONE", {"t_one", "txone"}}, // letter case does not matter
        {"%one", {"t_one", "txone", "v_one"}},
        {"t__wo", {"t_two"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        rowset->SetFilter("[TABLE_NAME] like '" + std::string(c.pattern) + "'");
        std::vector<std::string> names;
        // Tables of this test only: tests running beside it on the same
        // server have tables of their own in other schemas (a "lone").
        static const std::vector<std::string> own = {"t_one", "t_two", "txone", "v_one"};
        for (const auto& [name, type] : Rows(*rowset))
            if (type != "SYSTEM TABLE" && std::find(own.begin(), own.end(), name) != own.end())
                names.push_back(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    // An empty filter lifts the filtering, unlike the empty pattern above, which lets nothing
    // through.
    rowset->SetFilter("");
    EXPECT_EQ(Rows(*rowset).size(), all.size());
    // A condition with = is refused with an exception instead of being ignored.
    EXPECT_THROW(rowset->SetFilter("TABLE_NAME = 'x'"), Exception);
}

TEST_P(Catalog, NamesThatNeedQuotingAreListedAndOpen) {
    // SQL text needs the quoted form, while SetTableName and the listed name use the bare one.
    Exec(Conn(), "create table " + Db().Quote("Mixed Case") + " (" + Db().Quote("Id") +
                     " integer primary key, v varchar(5))");
    Exec(Conn(), "insert into " + Db().Quote("Mixed Case") + " values (1, 'x')");
    auto rowset = OpenTableSchema(Conn());
    EXPECT_TRUE(HasRow(Rows(*rowset), "Mixed Case", "TABLE"));
    TTable table(&Conn());
    table.SetTableName("Mixed Case");
    table.Open();
    EXPECT_EQ(table.FieldDefs()[0].Name, "Id");
    EXPECT_EQ(Scalar(Conn(), "select v from " + QuoteTableName(Db().Driver(), "Mixed Case")).ToText(), "x");
}

TEST_P(Catalog, NamesForCompletion) {
    // The columns are z and then a, so that the table's own order differs from an alphabetical one
    // when the field names are read below.
    Exec(Conn(), "create table b_table(z integer, a integer)");
    Exec(Conn(), "create table " + Db().Quote("A Notes") + " (" + Db().Quote("Note Text") +
                     " varchar(9), id integer)");
    Exec(Conn(), "create view c_view as select a from b_table");
    // Tables and views, no system tables, sorted ignoring letter case.
    const std::vector<std::string> names = ReadTableAndViewNames(Conn());
    std::vector<std::string> ours;
    for (const std::string& name : names)
        if (name == "A Notes" || name == "b_table" || name == "c_view")
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"A Notes", "b_table", "c_view"}));
    // rfind with position 0 only tests the start of the name, so npos means it does not begin with
    // the prefix.
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind("pg_catalog.", 0), std::string::npos) << name;
    // The whole list has to be in order, not just the three names above, whose order would be the
    // same under a byte comparison.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive) <
               0;
    }));

    // Fields in the table's order, for a name as the tree lists it.
    EXPECT_EQ(ReadFieldNames(Conn(), "b_table"), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(ReadFieldNames(Conn(), "A Notes"), (std::vector<std::string>{"Note Text", "id"}));
    EXPECT_EQ(ReadFieldNames(Conn(), "c_view"), (std::vector<std::string>{"a"}));
    EXPECT_THROW(ReadFieldNames(Conn(), "no_such_table"), std::exception);
}

QB_INSTANTIATE_FOR_DATABASES(Catalog);

// PostgreSQL folds unquoted names to lower case, so abc and "ABC" are two tables. The test takes
// no parameter and no fixture, and so makes its own database and skips by itself when there is
// none.
TEST(CatalogPostgres, NamesDifferingInCaseAndOtherSchemas) {
    TAccessTestDb db(TTestDbKind::Postgres);
    if (!db.Unavailable().empty())
        GTEST_SKIP() << db.Unavailable();
    auto conn = db.Connect();
    Exec(*conn, "create table abc(a integer)");
    Exec(*conn, "create table \"ABC\"(b integer)");
    auto rowset = OpenTableSchema(*conn);
    // The filter ignores letter case and lists both tables; opening by name does not, and each
    // table's single column, a or b, tells which one was opened.
    rowset->SetFilter("[TABLE_NAME] like 'abc'");
    auto rows = Rows(*rowset);
    EXPECT_TRUE(HasRow(rows, "abc", "TABLE"));
    EXPECT_TRUE(HasRow(rows, "ABC", "TABLE"));
    TTable upper(conn.get());
    upper.SetTableName("ABC");
    upper.Open();
    EXPECT_EQ(upper.FieldDefs()[0].Name, "b");
    TTable lower(conn.get());
    lower.SetTableName("abc");
    lower.Open();
    EXPECT_EQ(lower.FieldDefs()[0].Name, "a");
}

} // namespace
