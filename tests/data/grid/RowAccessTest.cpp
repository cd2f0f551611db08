// The grid, its model and the navigator see a dataset only through the row
// access of the dataset base: a dataset of numbered records that the grid has
// never heard of shows all its rows, as the in-memory and the cached dataset
// do; one without row access shows its current record; Last and Ctrl+End can
// be handed to a starter of a fetch that keeps the window answering.
#include "GridTestDb.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "platform/core/Exception.h"
#include "platform/dataset/MemDataSet.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records addressed by number, as a table file with record numbers is: every
// record can be read without moving the cursor. Values: n = row + 1,
// label = "r<row>". With `rowAccess` false it offers only its cursor.
class TNumberedRows : public TDataSet, public TRowAccess {
public:
    TNumberedRows(int rows, bool rowAccess) : m_rows(rows), m_rowAccess(rowAccess) {}
    ~TNumberedRows() override { Close(); }

    TRowAccess* RowAccess() override { return m_rowAccess ? this : nullptr; }
    int RowsHeld() const override { return m_rows; }
    TValue RowValue(int row, int column) override {
        ++ValueReads;
        if (row < 0 || row >= m_rows)
            throw Exception("Record " + std::to_string(row) + " does not exist");
        return Make(row, column);
    }
    void MoveToRow(int row) override {
        CheckBrowseMode();
        if (row < 0 || row >= m_rows)
            throw Exception("Record " + std::to_string(row) + " does not exist");
        m_cursor = row;
        SetCursor(row, false, false);
        NotifyScrolled();
    }
    int RecordCount() const override { return m_rows; }
    bool CanModify() const override { return false; }

    int ValueReads = 0;

protected:
    void InternalOpen() override {
        MutableFieldDefs().Clear();
        MutableFieldDefs().Add("n", TFieldType::ftInteger);
        MutableFieldDefs().Add("label", TFieldType::ftString, 20);
        m_cursor = -1;
    }
    void InternalClose() override { m_cursor = -1; }
    bool InternalFirst() override {
        m_cursor = m_rows > 0 ? 0 : -1;
        return m_cursor == 0;
    }
    bool InternalNext() override {
        if (m_cursor + 1 >= m_rows)
            return false;
        ++m_cursor;
        return true;
    }
    TValue InternalGetValue(int index) override {
        return m_cursor < 0 ? TValue::Null() : Make(m_cursor, index);
    }

private:
    static TValue Make(int row, int column) {
        return column == 0 ? TValue::FromInt(row + 1) : TValue::FromText("r" + std::to_string(row));
    }
    int m_rows;
    bool m_rowAccess;
    int m_cursor = -1;
};

class RowAccess : public TGridTest {
protected:
    static QString Cell(const TDataSetModel& model, int row, int column) {
        return model.data(model.index(row, column)).toString();
    }
};

// The same grid over three datasets of 100 rows: one the grid does not know,
// the in-memory one and the cached one (which holds 30 rows at first).
TEST_F(RowAccess, EveryDataSetWithRowAccessShowsItsRowsByNumber) {
    CreateBig(100);
    TFieldDefs defs;
    defs.Add("n", TFieldType::ftInteger);
    defs.Add("label", TFieldType::ftString, 40);
    TMemDataSet mem(defs);
    for (int i = 0; i < 100; ++i)
        mem.AddRow({TValue::FromInt(i + 1), TValue::FromText("row " + std::to_string(i + 1))});
    TNumberedRows numbered(100, true);
    OpenData("select n, label from big order by n");

    struct TCase {
        const char* Name;
        TDataSet* DataSet;
        int HeldAtFirst;
        QString Row57Label;
    };
    const TCase cases[] = {
        {"numbered records", &numbered, 100, "r57"},
        {"in-memory rows", &mem, 100, "row 58"},
        {"cached rows", m_data.get(), 30, "row 58"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.DataSet->Active())
            c.DataSet->Open();
        TDataSource source(c.DataSet);
        TDBGrid grid;
        grid.resize(500, 300);
        grid.SetDataSource(&source);
        TDataSetModel& model = *grid.DataModel();
        ASSERT_NE(model.Rows(), nullptr);
        EXPECT_EQ(model.rowCount(), c.HeldAtFirst);
        EXPECT_EQ(model.canFetchMore(QModelIndex()), c.HeldAtFirst < 100);
        EXPECT_EQ(Cell(model, 1, 0), "2");

        // Reading cells does not move the cursor; rows beyond those held come in.
        ASSERT_TRUE(model.EnsureRow(57));
        EXPECT_EQ(Cell(model, 57, 0), "58");
        EXPECT_EQ(Cell(model, 57, 1), c.Row57Label);
        EXPECT_EQ(c.DataSet->RecNo(), 0);

        // Selecting a row moves the dataset there.
        grid.setCurrentIndex(model.index(57, 1));
        EXPECT_EQ(c.DataSet->RecNo(), 57);
        EXPECT_EQ(c.DataSet->FieldByName("n").Value(), TValue::FromInt(58));
        // And a move of the dataset moves the grid.
        c.DataSet->First();
        EXPECT_EQ(grid.currentIndex().row(), 0);
        grid.SetDataSource(nullptr);
    }
    EXPECT_GT(numbered.ValueReads, 0) << "the grid read the unknown dataset's rows by number";
}

TEST_F(RowAccess, DataSetWithoutRowAccessShowsItsCurrentRecordAsRowZero) {
    TNumberedRows cursorOnly(5, false);
    cursorOnly.Open();
    TDataSource source(&cursorOnly);
    TDataSetModel model(&source);
    EXPECT_EQ(model.Rows(), nullptr);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_EQ(Cell(model, 0, 1), "r0");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    cursorOnly.MoveBy(3);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(Cell(model, 0, 1), "r3");
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_EQ(cursorOnly.ValueReads, 0);
}

TEST_F(RowAccess, NavigatorLastFollowsTheRowsHeldAndCanBeHandedOver) {
    CreateBig(100);
    OpenData("select n, label from big order by n");
    TDBNavigator navigator;
    navigator.SetDataSource(m_source.get());
    QToolButton* last = navigator.Button(TNavigateBtn::nbLast);
    // On row 29 of 30 held: more rows exist, Last stays enabled.
    m_data->GoTo(29);
    navigator.UpdateButtons();
    EXPECT_TRUE(last->isEnabled());

    int handed = 0;
    navigator.OnLast = [&] { ++handed; };
    navigator.BtnClick(TNavigateBtn::nbLast);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(m_data->FetchedCount(), 30) << "the default Last (read all at once) did not run";

    m_data->FetchAll();
    m_data->GoTo(99);
    navigator.UpdateButtons();
    EXPECT_FALSE(last->isEnabled()) << "on the last of every row";
    navigator.SetDataSource(nullptr);
}

TEST_F(RowAccess, CtrlEndHandsOverWhileRowsAreMissingAndMovesWhenAllAreHeld) {
    CreateBig(100);
    OpenData("select n, label from big order by n");
    TDBGrid grid;
    grid.resize(500, 300);
    grid.SetDataSource(m_source.get());
    grid.show();
    grid.setFocus();
    grid.setCurrentIndex(grid.DataModel()->index(0, 0));
    int handed = 0;
    grid.OnLast = [&] {
        ++handed;
        m_data->FetchAll();
        m_data->Last();
    };
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(m_data->RecNo(), 99);
    EXPECT_EQ(grid.currentIndex().row(), 99);

    // Everything held: Ctrl+End is the view's own move again.
    m_data->First();
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(grid.currentIndex().row(), 99);
    EXPECT_EQ(m_data->RecNo(), 99);
    grid.SetDataSource(nullptr);
}

} // namespace
