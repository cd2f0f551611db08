// The Data page over a host of the test's own: what the page tells its window
// (the ordering line and row count in the second panel), what it asks (the
// pending changes, taking back the tree's selection), and that a page being
// destroyed reports nothing to a window that is going.
#include "app/DataPageHost.h"

#include "MainWindowFixture.h"
#include "app/DataPage.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DataSetModel.h"

#include <QTreeWidget>
#include <map>
#include <utility>

namespace {

// Records what the page tells it; answers the pending changes question as told.
// Once `gone` is set, any call is a failure: the window is being destroyed.
class TRecordingHost : public TDataPageHost {
public:
    explicit TRecordingHost(TSettings& settings) : m_settings(settings) {}

    bool settleAnswer = true;
    int settleCalls = 0;
    int reselectCalls = 0;
    bool gone = false;
    QTreeWidgetItem* selected = nullptr;
    std::map<int, QString> texts;
    std::map<int, QString> toolTips;
    QString activity;

    TDataPageCommands DataPageCommands() const override {
        Touch("DataPageCommands");
        return {};
    }
    TSettings& Settings() const override {
        Touch("Settings");
        return m_settings;
    }
    QFont DataPageBaseFont() const override {
        Touch("DataPageBaseFont");
        return {};
    }
    QTreeWidgetItem* SelectedNode() const override {
        Touch("SelectedNode");
        return selected;
    }
    void ReselectShownTable() override {
        Touch("ReselectShownTable");
        ++reselectCalls;
    }
    bool SettlePendingChanges() override {
        Touch("SettlePendingChanges");
        ++settleCalls;
        return settleAnswer;
    }
    void SetStatusText(int panel, const QString& text) override {
        Touch("SetStatusText");
        texts[panel] = text;
    }
    void SetStatusToolTip(int panel, const QString& text) override {
        Touch("SetStatusToolTip");
        toolTips[panel] = text;
    }
    QString DataActivityText() const override {
        Touch("DataActivityText");
        return activity;
    }
    void SetDataActivityText(const QString& text) override {
        Touch("SetDataActivityText");
        activity = text;
    }

private:
    void Touch(const char* what) const {
        if (gone)
            ADD_FAILURE() << what << " called on a host that is going";
    }
    TSettings& m_settings;
};

class DataPageHostTest : public TMainWindowFixture {
protected:
    void SetUp() override {
        ConnectSample();
        page = std::make_unique<TDataPage>(host, *dm);
        orders = AddTableNode(&tree, "orders");
        customers = AddTableNode(&tree, "customers");
    }
    void TearDown() override {
        page.reset();
        TMainWindowFixture::TearDown();
    }
    TDataSetModel* Model() const { return page->GridData()->DataModel(); }
    void EditName() {
        ASSERT_TRUE(Model()->setData(Model()->index(0, Model()->FieldColumn("name")), "washer"));
        ASSERT_EQ(dm->clData.ChangeCount(), 1);
    }

    TRecordingHost host{settings};
    QTreeWidget tree;
    QTreeWidgetItem* orders = nullptr;
    QTreeWidgetItem* customers = nullptr;
    std::unique_ptr<TDataPage> page;
};

TEST_F(DataPageHostTest, OpeningRowsShowsTheOrderingAndTheRowCountInTheSecondPanel) {
    // The tool tip follows the rows as the grid takes them; the text is the
    // ordering line, empty when unordered.
    const struct {
        const char* sortField;
        bool ordered;
    } cases[] = {{"", false}, {"name", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sortField);
        ASSERT_TRUE(page->OpenRows(orders, c.sortField));
        EXPECT_EQ(host.texts[1], page->OrderingLine());
        EXPECT_EQ(!host.texts[1].isEmpty(), c.ordered) << host.texts[1].toStdString();
        EXPECT_EQ(host.toolTips[1], "3 rows");
    }
    EXPECT_EQ(host.reselectCalls, 0);
}

TEST_F(DataPageHostTest, TheHostsAnswerAboutPendingChangesDecidesWhetherTheRowsGo) {
    const struct {
        const char* name;
        bool answer;
        const char* tableAfter;
        int changesAfter;
    } cases[] = {{"settled", true, "customers", 0}, {"refused", false, "orders", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(page->OpenRows(orders, ""));
        EditName();
        host.settleAnswer = c.answer;
        host.settleCalls = host.reselectCalls = 0;
        host.texts.clear();
        if (c.answer)
            dm->clData.CancelUpdates(); // the host settled them (here: by discarding)

        EXPECT_EQ(page->OpenRows(customers, ""), c.answer);
        EXPECT_EQ(host.settleCalls, 1);
        EXPECT_EQ(host.reselectCalls, c.answer ? 0 : 1) << "a refusal takes the tree's selection back";
        EXPECT_EQ(DataTableName(*dm), c.tableAfter);
        EXPECT_EQ(dm->clData.ChangeCount(), c.changesAfter);
        EXPECT_EQ(host.texts.count(1), c.answer ? 1u : 0u) << "a refused opening leaves the panel as it was";
        dm->clData.CancelUpdates();
    }
}

TEST_F(DataPageHostTest, ReopeningTheShownTableUnorderedAsksNothing) {
    ASSERT_TRUE(page->OpenRows(orders, ""));
    EditName();
    host.settleCalls = 0;
    EXPECT_TRUE(page->OpenRows(orders, ""));
    EXPECT_EQ(host.settleCalls, 0);
    EXPECT_EQ(dm->clData.ChangeCount(), 1) << "the rows held stay";
}

TEST_F(DataPageHostTest, ATitleClickSortsTheSelectedNodesTable) {
    ASSERT_TRUE(page->OpenRows(orders, ""));
    host.selected = orders;
    host.texts.clear();
    page->GridDataTitleClick("price");
    EXPECT_EQ(DataTableName(*dm), "orders");
    EXPECT_EQ(host.texts[1], page->OrderingLine());
    EXPECT_FALSE(host.texts[1].isEmpty());
}

TEST_F(DataPageHostTest, ThePageBeingDestroyedReportsNothingToItsHost) {
    // The window destroys the page among its Qt children, after its own part
    // has gone: unbinding the grid (which resets its model) must not reach it.
    ASSERT_TRUE(page->OpenRows(orders, "name"));
    host.gone = true;
    page.reset();
}

} // namespace
