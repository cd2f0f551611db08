// What the Data page tells about its rows: the sort arrow in the title of
// the ORDER BY column (and none when unordered or after a refused sort), and
// the number of rows held in the second status panel's tool tip.
#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <QHeaderView>

namespace {

class DataPageLookTest : public TMainWindowFixture {
protected:
    TDBGrid* Grid() const { return window->PageData()->GridData(); }
    void ClickTitle(const QString& field) {
        QHeaderView* header = Grid()->horizontalHeader();
        const int column = Grid()->DataModel()->FieldColumn(field);
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QApplication::processEvents();
    }
    // The column the arrow is in, -1 for none; `descending` tells its direction.
    int ArrowColumn(bool* descending = nullptr) const {
        QHeaderView* header = Grid()->horizontalHeader();
        if (descending)
            *descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
        return header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
    }
    QString RowsHint() const { return window->StatusPanel(1)->toolTip(); }
};

TEST_F(DataPageLookTest, TheArrowFollowsTheOrderByColumn) {
    ConnectSample();
    OpenWindow();
    Select(Node("orders"));
    ShowPage(TfMain::DataPageIndex);
    EXPECT_EQ(ArrowColumn(), -1) << "unordered rows show no arrow";
    const int name = Grid()->DataModel()->FieldColumn("name");
    const int price = Grid()->DataModel()->FieldColumn("price");
    struct {
        const char* Click;
        const char* Line;
        int Column;
        bool Descending;
        const char* FirstName; // the rows keep the statement's order
    } const steps[] = {
        {"name", "ORDER BY name", name, false, "anchor"},
        {"name", "ORDER BY name DESC", name, true, "cable"},
        {"price", "ORDER BY price", price, false, "cable"},
    };
    for (const auto& step : steps) {
        ClickTitle(step.Click);
        ASSERT_EQ(Panel(1), step.Line);
        bool descending = false;
        EXPECT_EQ(ArrowColumn(&descending), step.Column) << step.Line;
        EXPECT_EQ(descending, step.Descending) << step.Line;
        // The view does not sort the rows by itself.
        EXPECT_EQ(Grid()->DataModel()->data(Grid()->DataModel()->index(0, name)).toString(), step.FirstName)
            << step.Line;
    }

    // A sort refused at the pending-changes question leaves the arrow as it was.
    ASSERT_TRUE(Grid()->DataModel()->setData(Grid()->DataModel()->index(0, name), "zz"));
    ui->PushButton(TMsgButton::Cancel);
    ClickTitle("price");
    EXPECT_EQ(Panel(1), "ORDER BY price");
    bool descending = true;
    EXPECT_EQ(ArrowColumn(&descending), price);
    EXPECT_FALSE(descending);

    // Another table opens unordered: no arrow.
    ui->PushButton(TMsgButton::No);
    Select(Node("customers"));
    EXPECT_EQ(ArrowColumn(), -1);
}

TEST_F(DataPageLookTest, TheSecondPanelsToolTipCountsTheRowsHeld) {
    Connect("Demo",
            MakeSqlite("rows.db",
                       {"create table many(id integer primary key, label varchar(20))",
                        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100) "
                        "insert into many select i, 'row ' || i from n"}),
            "scott");
    OpenWindow();
    EXPECT_EQ(RowsHint(), "") << "no rows open";
    Select(Node("many"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    const int held = dm->clData.RecordCount();
    ASSERT_LT(held, 100) << "the rows come in packets";
    EXPECT_EQ(RowsHint(), TDataPage::RowCountText(held));
    dm->clData.Last();
    QApplication::processEvents();
    EXPECT_EQ(RowsHint(), "100 rows");
    dm->clData.Close();
    QApplication::processEvents();
    EXPECT_EQ(RowsHint(), "");
}

TEST(DataPageRowCountText, GroupsThousands) {
    struct {
        long long Rows;
        const char* Text;
    } const cases[] = {
        {0, "0 rows"},
        {1, "1 row"},
        {2, "2 rows"},
        {999, "999 rows"},
        {1000, "1,000 rows"},
        {12345, "12,345 rows"},
        {1000000, "1,000,000 rows"},
        {1234567890, "1,234,567,890 rows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDataPage::RowCountText(c.Rows), c.Text) << c.Rows;
}

} // namespace
