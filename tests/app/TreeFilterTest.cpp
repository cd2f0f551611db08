// The filter box above the table tree: it narrows the shown table nodes by
// name (anywhere in it, ignoring case), leaves field nodes alone, Esc clears
// it, a refill of the tree keeps it, and a selected node it hides is let go
// without dropping what the pages show.
#include "app/TreeFilter.h"

#include "MainWindowFixture.h"
#include "data/TableData.h"

#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {

const std::vector<std::string> FilterTables = {
    "create table Orders(id integer primary key, name varchar(20))",
    "create table order_items(id integer primary key, qty integer)",
    "create table customers(id integer primary key, city varchar(30))",
    "insert into customers values (1, 'Riga'), (2, 'Oslo')",
    "create table CUSTOMER_NOTES(id integer primary key, note text)",
    "create table products(id integer primary key, order_id integer, title varchar(20))",
};

class TreeFilterTest : public TMainWindowFixture {
protected:
    void SetUp() override {
        TMainWindowFixture::SetUp();
        Connect("Demo", MakeSqlite("filter.db", FilterTables), "scott");
        OpenWindow();
    }
    TTreeFilterBox* Box() const { return window->TreeFilter(); }
    void Type(const QString& text) {
        Box()->clear();
        Box()->setFocus();
        QTest::keyClicks(Box(), text);
        QApplication::processEvents();
    }
    QStringList ShownNames() const {
        QStringList names;
        for (int i = 0; i < window->TreeView()->topLevelItemCount(); ++i)
            if (!window->TreeView()->topLevelItem(i)->isHidden())
                names << window->TreeView()->topLevelItem(i)->text(0);
        return names;
    }
};

TEST_F(TreeFilterTest, NarrowsTheTablesByNameIgnoringCase) {
    const QStringList all = TopLevelNames();
    ASSERT_EQ(all, QStringList({"CUSTOMER_NOTES", "customers", "order_items", "Orders", "products"}));
    struct {
        const char* Typed;
        QStringList Shown;
    } const cases[] = {
        {"order", {"order_items", "Orders"}},
        {"ORDER", {"order_items", "Orders"}},
        {"Cust", {"CUSTOMER_NOTES", "customers"}},
        {"r_n", {"CUSTOMER_NOTES"}},
        {"T", {"CUSTOMER_NOTES", "customers", "order_items", "products"}},
        {"ts", {"products"}},
        {"order_id", {}}, // a field of products: fields do not make their table match
        {"zz", {}},
        {"", all},
    };
    for (const auto& c : cases) {
        Type(c.Typed);
        EXPECT_EQ(ShownNames(), c.Shown) << c.Typed;
        EXPECT_EQ(TopLevelNames(), all) << c.Typed << ": the nodes themselves stay";
    }
}

TEST_F(TreeFilterTest, AShownTableKeepsItsFields) {
    QTreeWidgetItem* products = Node("products");
    products->setExpanded(true);
    QApplication::processEvents();
    ASSERT_EQ(products->childCount(), 3);
    struct {
        const char* Typed;
        bool Shown;
    } const cases[] = {{"PROD", true}, {"title", false}, {"", true}};
    for (const auto& c : cases) {
        Type(c.Typed);
        EXPECT_EQ(!products->isHidden(), c.Shown) << c.Typed;
        for (int i = 0; i < products->childCount(); ++i)
            EXPECT_FALSE(products->child(i)->isHidden()) << c.Typed;
        EXPECT_TRUE(products->isExpanded()) << c.Typed;
    }
}

TEST_F(TreeFilterTest, EscClearsTheBox) {
    Type("cust");
    ASSERT_EQ(ShownNames().size(), 2);
    QTest::keyClick(Box(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(Box()->text().isEmpty());
    EXPECT_EQ(ShownNames(), TopLevelNames());
    // Esc in an empty box changes nothing.
    QTest::keyClick(Box(), Qt::Key_Escape);
    EXPECT_TRUE(Box()->text().isEmpty());
    EXPECT_EQ(ShownNames(), TopLevelNames());
}

// The Data page: hiding the shown table's node lets the selection go and
// keeps the rows; once the filter shows it again it is selected again.
TEST_F(TreeFilterTest, HidingTheDataPagesTableKeepsItsRows) {
    ShowPage(TfMain::DataPageIndex);
    QTreeWidgetItem* customers = Node("customers");
    Select(customers);
    ASSERT_EQ(DataTableName(*dm), "customers");
    Type("cus");
    EXPECT_EQ(window->SelectedNode(), customers) << "a node the filter shows stays selected";
    Type("order");
    EXPECT_EQ(window->SelectedNode(), nullptr);
    EXPECT_EQ(DataTableName(*dm), "customers") << "the rows stay";
    EXPECT_TRUE(dm->clData.Active());
    QTest::keyClick(Box(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(window->SelectedNode(), customers);
    EXPECT_EQ(DataTableName(*dm), "customers");
    // A click on another node opens it as always.
    Type("order");
    Select(Node("Orders"));
    EXPECT_EQ(DataTableName(*dm), "Orders");
}

// The Info page: a hidden field node's table lets the selection go and
// empties the page, as with nothing selected; the next selection shows its node.
TEST_F(TreeFilterTest, HidingTheSelectedFieldLetsItGo) {
    ShowPage(TfMain::InfoPageIndex);
    QTreeWidgetItem* products = Node("products");
    products->setExpanded(true);
    QApplication::processEvents();
    Select(products->child(1));
    const QString info = window->MemoInfo()->toPlainText();
    ASSERT_FALSE(info.isEmpty());
    Type("cust");
    EXPECT_EQ(window->SelectedNode(), nullptr);
    EXPECT_TRUE(window->MemoInfo()->toPlainText().isEmpty()) << "it described the hidden node";
    QTest::keyClick(Box(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(window->SelectedNode(), nullptr) << "the Info page selects nothing by itself";
    Select(Node("customers"));
    EXPECT_TRUE(window->MemoInfo()->toPlainText().contains("city"));
}

// Refreshing the tree keeps the filter, and selects the first node it shows.
TEST_F(TreeFilterTest, ARefilledTreeKeepsTheFilter) {
    Type("cust");
    window->acRefreshTree()->Execute();
    QApplication::processEvents();
    EXPECT_EQ(Box()->text(), "cust");
    EXPECT_EQ(ShownNames(), QStringList({"CUSTOMER_NOTES", "customers"}));
    EXPECT_EQ(window->SelectedNode(), Node("CUSTOMER_NOTES"));
    Type("zz");
    window->acRefreshTree()->Execute();
    QApplication::processEvents();
    EXPECT_EQ(window->SelectedNode(), nullptr);
    EXPECT_TRUE(window->MemoInfo()->toPlainText().isEmpty());
}

} // namespace
