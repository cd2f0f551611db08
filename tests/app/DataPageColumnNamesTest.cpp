// The Data page on SQLite columns whose names need quoting or hold quotes,
// brackets, backticks, blanks or a statement of their own: the rows show,
// a title click really orders them, and an edit applied finds its row by the
// key column of that name. No name runs as SQL.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/TableData.h"
#include "data/access/Identifier.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <QHeaderView>

namespace {

struct TNameCase {
    const char* Label;
    const char* Name; // the column's name as the table stores it
};
void PrintTo(const TNameCase& c, std::ostream* os) {
    *os << c.Label;
}

// The name as an SQLite statement writes it.
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

class DataPageColumnNamesTest : public TMainWindowFixture, public ::testing::WithParamInterface<TNameCase> {
protected:
    void SetUp() override {
        const std::string column = Quoted(GetParam().Name);
        // The named column is the key. Both columns are text (memo) columns,
        // which a row cannot be found by, so an apply that misses the key
        // changes every row or none.
        Connect("Demo", MakeSqlite("names.db",
                                   {"create table y(k integer)", "insert into y values (1)",
                                    "create table odd(" + column + " text primary key, note text)",
                                    "insert into odd values ('pear', 'p'), ('apple', 'a'), ('fig', 'f')"}));
        OpenWindow();
        Select(Node("odd"));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
    }

    TDBGrid* Grid() const { return window->PageData()->GridData(); }
    TDataSetModel* Model() const { return Grid()->DataModel(); }
    QString Name() const { return QString::fromUtf8(GetParam().Name); }
    QStringList Shown(const QString& field) const {
        QStringList values;
        const int column = Model()->FieldColumn(field);
        for (int row = 0; row < Model()->rowCount(); ++row)
            values << Model()->data(Model()->index(row, column)).toString();
        return values;
    }
    void ClickTitle(const QString& field) {
        QHeaderView* header = Grid()->horizontalHeader();
        const int column = Model()->FieldColumn(field);
        ASSERT_GE(column, 0) << field.toStdString();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QApplication::processEvents();
    }
    // The rows as the database holds them, read on the main connection.
    std::string Stored() {
        TQuery query(&dm->MainSession);
        query.SetParamCheck(false);
        query.SQL().SetText("select " + Quoted(GetParam().Name) + " || '=' || note from odd order by 1");
        query.Open();
        std::string rows;
        for (; !query.Eof(); query.Next())
            rows += query.Fields(0).AsString() + " ";
        return rows;
    }
    std::string TablesNamedY() {
        TQuery query(&dm->MainSession);
        query.SetParamCheck(false);
        query.SQL().SetText("select count(*) from sqlite_master where name = 'y'");
        query.Open();
        return query.Fields(0).AsString();
    }
};

TEST_P(DataPageColumnNamesTest, TheColumnShowsSortsAndTakesEdits) {
    EXPECT_EQ(Model()->FieldName(0), Name()) << "the field keeps the column's own name";
    EXPECT_EQ(Shown(Name()), (QStringList{"pear", "apple", "fig"}));

    ClickTitle(Name());
    EXPECT_EQ(Shown(Name()), (QStringList{"apple", "fig", "pear"}));
    EXPECT_EQ(DataOrderLine(*dm).toStdString(),
              "ORDER BY " + QuoteIdentifier(TDriverKind::SQLite, GetParam().Name));
    ClickTitle(Name());
    EXPECT_EQ(Shown(Name()), (QStringList{"pear", "fig", "apple"}));
    EXPECT_EQ(DataOrderLine(*dm).toStdString(),
              "ORDER BY " + QuoteIdentifier(TDriverKind::SQLite, GetParam().Name) + " DESC");

    // Rows now: pear, fig, apple. The key of one row and the note of another change.
    ASSERT_TRUE(Model()->setData(Model()->index(1, Model()->FieldColumn(Name())), "grape"));
    ASSERT_TRUE(Model()->setData(Model()->index(2, Model()->FieldColumn("note")), "A"));
    window->Commands()->UpdateAll();
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(Stored(), "apple=A grape=f pear=p ");
    EXPECT_EQ(TablesNamedY(), "1");
}

INSTANTIATE_TEST_SUITE_P(Names, DataPageColumnNamesTest,
                         ::testing::Values(TNameCase{"Plain", "name"},
                                           TNameCase{"QuoteAndStatement", "c\"; drop table y; --"},
                                           TNameCase{"InQuotes", "\"q\""}, TNameCase{"Blanks", "unit price"},
                                           TNameCase{"Brackets", "[x]"}, TNameCase{"Backticks", "`b`"},
                                           TNameCase{"Semicolon", "a;b"}),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
