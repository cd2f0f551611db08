// The Data page: opening the selected table, title-click sorting and the
// ordering panel, edits applied, cancelled and refreshed against SQLite and
// PostgreSQL, a refused apply, the read-only switch, the memo viewer, and the
// preference command that applies read-only state and fonts at once.
#include "app/DataPage.h"

#include "MainWindowFixture.h"
#include "data/Preferences.h"
#include "data/TableData.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBMemo.h"
#include "data/grid/DBNavigator.h"
#include "data/grid/DataSetModel.h"
#include "platform/settings/SettingsKeys.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

namespace {

// Works the Data page through the real window: tests select tree nodes, click titles, write cells
// through the grid's model and run the window's commands. Results are read from the model, from
// the second status panel and, past the rows held in dm->clData, from the database. The tests on
// this class use SQLite; DataPageEditTest derives from it and repeats the edit tests on each
// database, changing ordersTable where the table needs another name. Edits reach the database only
// through an apply, so the pending count and the stored value are checked separately.
class DataPageTest : public TMainWindowFixture {
protected:
    TDBGrid* Grid() const { return window->PageData()->GridData(); }
    TDataSetModel* Model() const { return Grid()->DataModel(); }
    // Gives the text the grid displays, which for a long or multi-line value can be a cut form.
    // The row is a position in the current ordering, so after a sort the same number can mean
    // another record.
    QString Cell(int row, const QString& field) const {
        return Model()->data(Model()->index(row, Model()->FieldColumn(field))).toString();
    }
    // The sample's orders table (a name of its own on the shared PostgreSQL database).
    QString ordersTable = "orders";
    std::string Orders() const { return ordersTable.toStdString(); }
    // Selects the node first and shows the page second, so the rows open as the page comes to the
    // front. A failed ASSERT here ends only this helper; the calling test goes on.
    void OpenOrders() {
        Select(Node(ordersTable));
        ShowPage(TfMain::DataPageIndex);
        ASSERT_TRUE(dm->clData.Active());
    }
    // A click on a column title, as the user makes it.
    void ClickTitle(const QString& field) {
        QHeaderView* header = Grid()->horizontalHeader();
        const int column = Model()->FieldColumn(field);
        // The middle of the section, clear of the edges where a press would start a column resize.
        // A section starting at 120 and 80 wide is clicked at 160.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QApplication::processEvents();
    }
    // The value in the database, read on a connection of its own.
    std::string DatabaseValue(const std::string& sql) {
        TQuery query(&dm->MainSession);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.Open();
        return query.Fields(0).AsString();
    }
};

TEST_F(DataPageTest, SelectingATableWithTheDataPageInFrontOpensItsRows) {
    ConnectSample();
    OpenWindow();
    ShowPage(TfMain::DataPageIndex);
    EXPECT_FALSE(dm->clData.Active()) << "no node selected: nothing to open";
    Select(Node("customers"));
    EXPECT_TRUE(dm->clData.Active());
    EXPECT_EQ(DataTableName(*dm), "customers");
    EXPECT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Cell(0, "city"), "Riga");
    EXPECT_EQ(Panel(1), "");

    // Another field of the same table does not reopen the rows.
    Node("customers")->setExpanded(true);
    QApplication::processEvents();
    auto* model = Model();
    // The pending edit serves as a marker: rows fetched anew would not carry it, so a count of 1
    // after the child node is selected shows that the same rows are still held.
    ASSERT_TRUE(model->setData(model->index(0, 1), "Tallinn"));
    Select(Node("customers")->child(1));
    EXPECT_EQ(dm->clData.ChangeCount(), 1) << "the rows were not reopened";
    // Drops the marker edit, so the test does not end with a change pending.
    window->acCancelUpdates()->Execute();
}

TEST_F(DataPageTest, TitleClicksSortAndShowTheOrderingLine) {
    ConnectSample();
    OpenWindow();
    OpenOrders();
    ClickTitle("name");
    EXPECT_EQ(Panel(1), "ORDER BY name");
    EXPECT_EQ(Cell(0, "name"), "anchor");
    // A second click on the same title turns the order round; a click on another title, as on
    // price below, starts ascending again.
    ClickTitle("name");
    EXPECT_EQ(Panel(1), "ORDER BY name DESC");
    EXPECT_EQ(Cell(0, "name"), "cable");
    ClickTitle("price");
    EXPECT_EQ(Panel(1), "ORDER BY price");
    // Row 0 was already "cable" under name DESC, so here it is the panel's text that tells the two
    // orderings apart.
    EXPECT_EQ(Cell(0, "name"), "cable");
    // Another table resets the order; leaving the page clears the panel.
    Select(Node("customers"));
    EXPECT_EQ(Panel(1), "");
    Select(Node("orders"));
    // "bolt" is first in the unordered rows while "anchor" would lead by name, so the earlier sort
    // was not carried over to the reopened table.
    EXPECT_EQ(Cell(0, "name"), "bolt");
    ClickTitle("name");
    ShowPage(TfMain::InfoPageIndex);
    EXPECT_EQ(Panel(1), "");
    ShowPage(TfMain::DataPageIndex);
    EXPECT_EQ(Panel(1), "ORDER BY name") << "coming back shows the page's ordering";
}

TEST_F(DataPageTest, NamesThatNeedQuotingOpenAndSort) {
    // The rows go in as b, a, the reverse of their sorted order, so finding "a" in the first row
    // later proves that the sort took place.
    Connect("Demo",
            MakeSqlite("odd.db", {"create table \"Order Notes\"(id integer primary key, \"note text\" "
                                  "varchar(10))",
                                  "insert into \"Order Notes\" values (1, 'b'), (2, 'a')"}));
    OpenWindow();
    Select(Node("Order Notes"));
    ShowPage(TfMain::DataPageIndex);
    ASSERT_TRUE(dm->clData.Active());
    EXPECT_EQ(DataTableName(*dm), "Order Notes");
    EXPECT_EQ(Model()->rowCount(), 2);
    ClickTitle("note text");
    EXPECT_EQ(Cell(0, "note text"), "a");
    // Only the start of the line and the column's name are checked, which leaves the style of
    // quoting open.
    EXPECT_TRUE(Panel(1).startsWith("ORDER BY ")) << Panel(1).toStdString();
    EXPECT_TRUE(Panel(1).contains("note text"));
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

TEST_F(DataPageTest, MemoViewerShowsTheWholeCellAndFollowsTheCursor) {
    ConnectSample();
    OpenWindow();
    // The command is a toggle: this call shows the viewer and the one at the end of the test hides
    // it.
    window->acShowMemoView()->Execute(); // before any table: empty, unbound
    EXPECT_TRUE(window->PageData()->MemoVisible());
    EXPECT_TRUE(window->PageData()->MemoView()->toPlainText().isEmpty());
    OpenOrders();
    Grid()->setCurrentIndex(Model()->index(1, Model()->FieldColumn("note")));
    QApplication::processEvents();
    EXPECT_EQ(window->PageData()->MemoView()->toPlainText(), "first line\nsecond line");
    EXPECT_NE(Cell(1, "note"), "first line\nsecond line") << "the cell shows a cut form";
    Grid()->setCurrentIndex(Model()->index(0, Model()->FieldColumn("note")));
    QApplication::processEvents();
    EXPECT_EQ(window->PageData()->MemoView()->toPlainText(), "short");
    // Only the column changes here, the row stays: the viewer has to follow the current cell, not
    // just the current record.
    Grid()->setCurrentIndex(Model()->index(0, Model()->FieldColumn("name")));
    QApplication::processEvents();
    EXPECT_EQ(window->PageData()->MemoView()->toPlainText(), "bolt");
    window->acShowMemoView()->Execute();
    EXPECT_FALSE(window->PageData()->MemoVisible());
}

TEST_F(DataPageTest, ReadOnlyDataTabRefusesEdits) {
    ConnectSample();
    // Written before the window is created, so the page is read-only from its first opening of a
    // table.
    settings.Write(SettingsKeys::ReadOnlyDataTab, true);
    OpenWindow();
    OpenOrders();
    EXPECT_TRUE(dm->clData.ReadOnly());
    const QModelIndex cell = Model()->index(0, 1);
    EXPECT_FALSE(Model()->flags(cell) & Qt::ItemIsEditable);
    Grid()->setFocus();
    Grid()->setCurrentIndex(cell);
    // In an editable cell these keys would open an editor and Return would commit the text, so the
    // unchanged cell shows that no editor took them.
    QTest::keyClicks(Grid(), "xyz");
    QTest::keyClick(Grid(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Cell(0, "name"), "bolt");
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    TDBNavigator* nav = window->PageData()->DBNavigator();
    EXPECT_FALSE(nav->Button(TNavigateBtn::nbInsert)->isEnabled());
    EXPECT_FALSE(nav->Button(TNavigateBtn::nbDelete)->isEnabled());
    EXPECT_FALSE(nav->Button(TNavigateBtn::nbEdit)->isEnabled());
    // Read-only stops changes, not movement: the cursor is on the first of several rows, so going
    // to the next one must stay possible.
    EXPECT_TRUE(nav->Button(TNavigateBtn::nbNext)->isEnabled());
}

TEST_F(DataPageTest, PreferenceCommandAppliesReadOnlyAndFontsAtOnce) {
    ConnectSample();
    OpenWindow();
    OpenOrders();
    const QFont before = Grid()->font();

    // Cancel changes nothing, also after a font was chosen.
    QFont chosen("DejaVu Serif", 15);
    // The handler runs while Execute has the dialog open, and its return value is the dialog's
    // result. The font is queued just before the click that asks for it. A dialog of another type
    // makes the reference cast throw std::bad_cast.
    ui->PushDialog([&](QDialog& d) {
        auto& pref = dynamic_cast<TfPrefDlg&>(d);
        pref.cbReadOnly->setChecked(true);
        ui->PushFont(chosen);
        pref.btnDataFont->click();
        return QDialog::Rejected;
    });
    window->acPreference()->Execute();
    EXPECT_FALSE(dm->clData.ReadOnly());
    EXPECT_EQ(Grid()->font(), before);

    // The same choices as before, now accepted, so the difference in outcome comes from the result
    // code alone.
    ui->PushDialog([&](QDialog& d) {
        auto& pref = dynamic_cast<TfPrefDlg&>(d);
        pref.cbReadOnly->setChecked(true);
        ui->PushFont(chosen);
        pref.btnDataFont->click();
        return QDialog::Accepted;
    });
    window->acPreference()->Execute();
    EXPECT_TRUE(dm->clData.ReadOnly());
    // The choice has to reach the settings as well as the open rows, or it would be lost to the
    // next window.
    EXPECT_TRUE(settings.Read(SettingsKeys::ReadOnlyDataTab));
    EXPECT_EQ(Grid()->font().family(), "DejaVu Serif");
    EXPECT_EQ(Grid()->font().pointSize(), 15);
    EXPECT_FALSE(Model()->flags(Model()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(window->PageData()->DBNavigator()->Button(TNavigateBtn::nbEdit)->isEnabled());
}

TEST_F(DataPageTest, DataFontIsLoadedAtCreation) {
    ConnectSample();
    // The font is stored before OpenWindow, because the grid is expected to have it without any
    // preference command being run.
    settings.WriteString("DataFont", "Name", "DejaVu Sans Mono");
    settings.WriteInteger("DataFont", "Size", 13);
    settings.WriteBool("DataFont", "Bold", true);
    OpenWindow();
    EXPECT_EQ(Grid()->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(Grid()->font().pointSize(), 13);
    EXPECT_TRUE(Grid()->font().bold());
}

// Edit, apply, cancel and refresh on each database.
struct TDatabaseCase {
    const char* Name;
    // With this and MariaDB both false the case is SQLite. SetUp looks at MariaDB first.
    bool Postgres;
    bool MariaDB = false;
};
void PrintTo(const TDatabaseCase& c, std::ostream* os) {
    *os << c.Name;
}

class DataPageEditTest : public DataPageTest, public ::testing::WithParamInterface<TDatabaseCase> {
protected:
    // Each branch that does not skip leaves an open session and the same three orders: 1 bolt, 2
    // anchor, 3 cable. A skip here also skips the test body, but GoogleTest still calls TearDown,
    // which therefore cannot count on a connection.
    void SetUp() override {
        if (GetParam().MariaDB) {
            const TMariaDbServer my = MariaDbServer();
            if (!my.Available)
                GTEST_SKIP() << "MariaDB test server not available";
            Connect("My", my.ConnectionString, my.User, my.Password);
            // A name of its own keeps the test off other tables on a shared server; the drop below
            // clears what an interrupted run may have left.
            ordersTable = "app_data_page_orders";
            // MariaDB by default reads || as a logical OR, so concat builds the two-line note here
            // where PostgreSQL uses ||.
            for (const std::string& sql :
                 {"drop table if exists " + Orders(),
                  "create table " + Orders() +
                      "(id integer primary key, name varchar(20) not null, price decimal(10,2), note text)",
                  "insert into " + Orders() +
                      " values (1, 'bolt', 2.50, 'short'), (2, 'anchor', 7.25, "
                      "concat('first line', char(10), 'second line')), (3, 'cable', 1.10, null)"})
                Exec(dm->MainSession, sql);
            return;
        }
        if (!GetParam().Postgres) {
            ConnectSample();
            return;
        }
        const TPgServer pg = PostgresServer();
        if (!pg.Available)
            GTEST_SKIP() << "PostgreSQL test server not available";
        Connect("Pg", pg.ConnectionString, pg.User, pg.Password);
        ordersTable = "app_data_page_orders";
        for (const std::string& sql :
             {"drop table if exists " + Orders(),
              "create table " + Orders() +
                  "(id integer primary key, name varchar(20) not null, "
                  "price numeric(10,2), note text)",
              "insert into " + Orders() +
                  " values (1, 'bolt', 2.50, 'short'), (2, 'anchor', 7.25, "
                  "'first line' || chr(10) || 'second line'), (3, 'cable', 1.10, null)"})
            Exec(dm->MainSession, sql);
    }
    void TearDown() override {
        // After a skipped SetUp there may be no session to work on. The datasets are closed before
        // the drop so they no longer use the table, and the base class comes last because the drop
        // needs the session. SQLite is left out, having no table on a server.
        if (dm && dm->MainSession.Connected() && (GetParam().Postgres || GetParam().MariaDB)) {
            dm->clData.Close();
            dm->qData.Close();
            Exec(dm->MainSession, "drop table if exists " + Orders());
        }
        DataPageTest::TearDown();
    }
};

TEST_P(DataPageEditTest, EditAppliedReachesTheDatabase) {
    OpenWindow();
    OpenOrders();
    ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "washer"));
    // Brings the commands' enabled state up to date with the edit; without it trigger() could meet
    // a disabled action and do nothing.
    window->Commands()->UpdateAll();
    EXPECT_TRUE(window->acApplyUpdates()->Enabled());
    EXPECT_TRUE(window->acCancelUpdates()->Enabled());
    window->acApplyUpdates()->Action()->trigger();
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(DatabaseValue("select name from " + Orders() + " where id = 1"), "washer");
    window->Commands()->UpdateAll();
    EXPECT_FALSE(window->acApplyUpdates()->Enabled());
    EXPECT_TRUE(ui->Calls(TUiCallKind::MessageBox).empty());
}

TEST_P(DataPageEditTest, EditCancelledIsNotInTheDatabase) {
    OpenWindow();
    OpenOrders();
    // Row 1 is the anchor at 7.25. The grid shows 9.99 while the change is pending, and the cancel
    // must bring back 7.25 without the database ever having held the new price.
    ASSERT_TRUE(Model()->setData(Model()->index(1, Model()->FieldColumn("price")), "9.99"));
    EXPECT_EQ(Cell(1, "price"), "9.99");
    window->Commands()->UpdateAll(); // as the idle moment after the edit does
    window->acCancelUpdates()->Action()->trigger();
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(Cell(1, "price"), "7.25");
    EXPECT_EQ(DatabaseValue("select price from " + Orders() + " where id = 2"), "7.25");
}

TEST_P(DataPageEditTest, RefreshDropsPendingChangesAndFetchesAnew) {
    OpenWindow();
    OpenOrders();
    ClickTitle("name");
    // By name the rows are anchor, bolt, cable, so this edits the anchor. The next statement
    // renames the cable to "aardvark" behind the page's back. Only rows fetched anew and sorted
    // again can show "aardvark" first; "zzz" or "anchor" there would mean the old rows.
    ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "zzz"));
    Exec(dm->MainSession, "update " + Orders() + " set name = 'aardvark' where id = 3");
    window->Commands()->UpdateAll();
    ui->PushButton(TMsgButton::No); // "Apply pending changes?": discard them
    window->acRefreshData()->Action()->trigger();
    EXPECT_EQ(dm->clData.ChangeCount(), 0);
    EXPECT_EQ(Cell(0, "name"), "aardvark") << "same table and ordering, fetched anew";
    EXPECT_EQ(Panel(1), "ORDER BY name");
    window->Commands()->UpdateAll();
    EXPECT_FALSE(window->acApplyUpdates()->Enabled());
    EXPECT_FALSE(window->acCancelUpdates()->Enabled());
}

TEST_P(DataPageEditTest, RefusedApplyNamesTheDatabaseErrorAndKeepsTheChanges) {
    OpenWindow();
    OpenOrders();
    // Two rows with the same primary key: the database refuses the second.
    ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "first"));
    // The key 3 belongs to the cable. The rename of row 0 is valid by itself, so finding "bolt"
    // still stored afterwards shows that the failure undid that change too, and both changes stay
    // pending.
    ASSERT_TRUE(Model()->setData(Model()->index(1, Model()->FieldColumn("id")), "3"));
    ui->PushButton(TMsgButton::OK);
    window->Commands()->UpdateAll();
    window->acApplyUpdates()->Action()->trigger();
    const auto boxes = ui->Calls(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Error);
    // The wording differs by database: SQLite speaks of a UNIQUE constraint, PostgreSQL and
    // MariaDB of a duplicate, with differing capitals.
    EXPECT_TRUE(boxes[0].text.contains("UNIQUE", Qt::CaseInsensitive) ||
                boxes[0].text.contains("duplicate", Qt::CaseInsensitive))
        << boxes[0].text.toStdString();
    EXPECT_EQ(dm->clData.ChangeCount(), 2);
    EXPECT_EQ(DatabaseValue("select name from " + Orders() + " where id = 1"), "bolt") << "all or nothing";
    window->acCancelUpdates()->Execute();
}

// The lambda makes the case's name the end of the test's name. GoogleTest requires these names to
// be unique and allows only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Databases, DataPageEditTest,
                         ::testing::Values(TDatabaseCase{"SQLite", false}, TDatabaseCase{"PostgreSQL", true},
                                           TDatabaseCase{"MariaDB", false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
