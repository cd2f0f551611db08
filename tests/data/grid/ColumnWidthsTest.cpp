// Column widths that follow the data: rows arriving after the first ones
// (the next rows as the view scrolls, all of them on Last) widen a column
// that is too narrow for them, up to the cap; nothing narrows a column by
// itself, and a width the user set by hand stays.
#include "GridTestDb.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Rows 1..200: the first rows hold short values; the later ones in `late`
// longer ones in some columns and shorter ones in `early`.
class ColumnWidths : public TGridTest {
protected:
    static constexpr int Rows = 200;
    static constexpr int LateFrom = 150; // far beyond the first fetch

    static QString Long(int n) { return QString(n, QChar('W')); }

    void CreateWidths() {
        Exec("create table widths(id integer primary key, late varchar(400), early varchar(40), "
             "wide varchar(400), other varchar(40))");
        m_connection->Run([this] { m_connection->Database().transaction(); });
        const std::string late = std::to_string(LateFrom);
        Exec("insert into widths with recursive c(n) as (select 1 union all select n + 1 from c where n < " +
             std::to_string(Rows) + ") select case when n >= " + late +
             " then n * 10000000 else n end, "
             "case when n >= " +
             late + " then '" + Long(18).toStdString() + "' else 'ab' end, case when n >= " + late +
             " then 'x' else '" + Long(12).toStdString() + "' end, case when n = " + std::to_string(Rows) +
             " then '" + Long(300).toStdString() + "' else 'cd' end, case when n = " + std::to_string(Rows) +
             " then '" + QString::fromUtf8("ЖЖЖЖЖЖЖЖЖЖ").toStdString() + "' else 'e' end from c");
        m_connection->Run([this] { m_connection->Database().commit(); });
        OpenData("select * from widths order by id");
    }
    void ShowGrid(TDBGrid& grid) {
        grid.resize(500, 300);
        grid.SetDataSource(m_source.get());
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    int Column(TDBGrid& grid, const char* name) { return grid.DataModel()->FieldColumn(name); }
    int Needs(TDBGrid& grid, const QString& text) { return grid.fontMetrics().horizontalAdvance(text); }
    QString LastText(TDBGrid& grid, const char* name) {
        TDataSetModel& model = *grid.DataModel();
        return model.data(model.index(model.rowCount() - 1, Column(grid, name))).toString();
    }
};

// Last (all rows at once) and scrolling (the next rows at a time) both widen
// the columns whose later rows need more; a column whose later rows are
// shorter keeps its width.
TEST_F(ColumnWidths, LaterRowsWidenWhatTheyNeed) {
    CreateWidths();
    struct {
        const char* Name;
        bool Scroll; // fetch as the view scrolls; else everything at once
    } const ways[] = {{"Last", false}, {"scrolling", true}};
    for (const auto& way : ways) {
        OpenData("select * from widths order by id");
        TDBGrid grid;
        ShowGrid(grid);
        TDataSetModel& model = *grid.DataModel();
        ASSERT_LT(model.rowCount(), LateFrom) << "the first rows must not reach the long ones";
        const int early = grid.columnWidth(Column(grid, "early"));
        const int idBefore = grid.columnWidth(Column(grid, "id"));
        EXPECT_GE(early, Needs(grid, Long(12))) << way.Name;
        if (way.Scroll) {
            while (model.canFetchMore(QModelIndex()))
                model.fetchMore(QModelIndex());
        } else {
            ASSERT_TRUE(model.EnsureRow(Rows - 1));
        }
        ASSERT_EQ(model.rowCount(), Rows) << way.Name;
        EXPECT_GE(grid.columnWidth(Column(grid, "id")), Needs(grid, LastText(grid, "id"))) << way.Name;
        EXPECT_GT(grid.columnWidth(Column(grid, "id")), idBefore) << way.Name;
        EXPECT_GE(grid.columnWidth(Column(grid, "late")), Needs(grid, Long(18))) << way.Name;
        EXPECT_GE(grid.columnWidth(Column(grid, "other")), Needs(grid, LastText(grid, "other")))
            << way.Name << ": text beyond ASCII is measured too";
        EXPECT_EQ(grid.columnWidth(Column(grid, "early")), early) << way.Name << ": never narrowed";
        EXPECT_EQ(grid.columnWidth(Column(grid, "wide")), grid.ColumnWidthLimit())
            << way.Name << ": a value wider than the cap stops at the cap";
        EXPECT_LT(grid.ColumnWidthLimit(), Needs(grid, Long(300)));
    }
}

// A width set by hand stays whatever arrives; the other columns still widen.
// New columns (another statement) are fitted afresh.
TEST_F(ColumnWidths, AHandSetWidthIsKept) {
    CreateWidths();
    TDBGrid grid;
    ShowGrid(grid);
    const int late = Column(grid, "late");
    struct {
        const char* Name;
        int Width;
    } const hands[] = {{"narrower", 45}, {"wider", 500}};
    for (const auto& hand : hands) {
        OpenData("select * from widths order by id");
        grid.horizontalHeader()->resizeSection(late, hand.Width); // as a drag of the title's edge does
        EXPECT_TRUE(grid.ColumnSizedByHand(late)) << hand.Name;
        EXPECT_FALSE(grid.ColumnSizedByHand(Column(grid, "id"))) << hand.Name;
        ASSERT_TRUE(grid.DataModel()->EnsureRow(Rows - 1));
        EXPECT_EQ(grid.columnWidth(late), hand.Width) << hand.Name;
        EXPECT_GE(grid.columnWidth(Column(grid, "id")), Needs(grid, LastText(grid, "id"))) << hand.Name;
    }
    OpenData("select late, id from widths order by id");
    EXPECT_FALSE(grid.ColumnSizedByHand(0));
    EXPECT_LT(grid.columnWidth(0), 500);
}

// A posted edit that needs more room widens its column; one that needs less
// leaves it.
TEST_F(ColumnWidths, AnEditedValueWidensItsColumn) {
    CreateWidths();
    TDBGrid grid;
    ShowGrid(grid);
    const int early = Column(grid, "early");
    const int before = grid.columnWidth(early);
    struct {
        QString Value;
        bool Wider;
    } const edits[] = {{"y", false}, {Long(16), true}};
    for (const auto& edit : edits) {
        const int was = grid.columnWidth(early);
        ASSERT_TRUE(grid.DataModel()->setData(grid.DataModel()->index(0, early), edit.Value));
        if (edit.Wider)
            EXPECT_GE(grid.columnWidth(early), Needs(grid, edit.Value));
        else
            EXPECT_EQ(grid.columnWidth(early), was);
    }
    EXPECT_GT(grid.columnWidth(early), before);
}

} // namespace
