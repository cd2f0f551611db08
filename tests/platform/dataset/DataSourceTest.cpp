/*
 * Checks how a data source passes a dataset's notifications on to listeners and data-change
 * handlers, and what happens when either side goes away first. An in-memory dataset is driven
 * through calls such as Open, Next and Edit, while a recording listener turns each callback into a
 * letter, so one string comparison verifies both kind and order. Handlers receive no kind and are
 * merely counted. Sources and listeners are linked by raw pointer, so the order in which the
 * locals are destroyed matters.
 */
#include "platform/dataset/DataSource.h"

#include "platform/dataset/MemDataSet.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

class Listener : public TDataSetObserver {
public:
    // Grows by one letter per callback; where a test clears it, the next comparison covers just
    // the calls made since.
    std::string Heard;
    void DataSetChanged() override { Heard += 'D'; }
    void RecordChanged() override { Heard += 'R'; }
    void Scrolled() override { Heard += 'S'; }
    void StateChanged() override { Heard += 'T'; }
};

// Row i holds the integer i in the single field N. Open is left to the caller, so a test decides
// whether it is heard.
std::unique_ptr<TMemDataSet> MakeDataSet(int rows) {
    TFieldDefs defs;
    defs.Add("N", TFieldType::ftInteger);
    auto ds = std::make_unique<TMemDataSet>(defs);
    for (int i = 0; i < rows; ++i)
        ds->AddRow({TValue::FromInt(i)});
    return ds;
}

TEST(TDataSource, ForwardsEveryKindOfNotification) {
    auto ds = MakeDataSet(2);
    TDataSource source(ds.get());
    Listener listener;
    int dataChanges = 0;
    source.AddListener(&listener);
    source.AddOnDataChange([&] { ++dataChanges; });

    ds->Open();                                 // T D
    ds->Next();                                 // S
    ds->Edit();                                 // T
    ds->Fields(0).SetValue(TValue::FromInt(5)); // R
    ds->Post();                                 // T D
    EXPECT_EQ(listener.Heard, "TDSTRTD");
    // The handler runs for any kind of notification: seven letters, seven calls.
    EXPECT_EQ(dataChanges, 7);
}

TEST(TDataSource, RetargetingMovesTheLinkAndTellsTheListeners) {
    auto first = MakeDataSet(1);
    auto second = MakeDataSet(3);
    first->Open();
    second->Open();
    TDataSource source(first.get());
    Listener listener;
    source.AddListener(&listener);
    TDataSet* seenByHandler = nullptr;
    source.AddOnDataChange([&] { seenByHandler = source.DataSet(); });

    source.SetDataSet(second.get());
    EXPECT_EQ(source.DataSet(), second.get());
    EXPECT_EQ(listener.Heard, "D");
    EXPECT_EQ(seenByHandler, second.get());

    listener.Heard.clear();
    first->Close(); // no longer linked: nothing heard
    EXPECT_EQ(listener.Heard, "");
    second->Next();
    EXPECT_EQ(listener.Heard, "S");

    listener.Heard.clear();
    source.SetDataSet(second.get()); // the same one: nothing to tell
    EXPECT_EQ(listener.Heard, "");
    source.SetDataSet(nullptr);
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(listener.Heard, "D");
    second->Next();
    EXPECT_EQ(listener.Heard, "D");
}

TEST(TDataSource, SurvivesItsDatasetDyingFirst) {
    auto ds = MakeDataSet(1);
    Listener listener;
    // Held by pointer so that it can be destroyed explicitly after its dataset.
    auto source = std::make_unique<TDataSource>(ds.get());
    source->AddListener(&listener);
    ds.reset();
    EXPECT_EQ(source->DataSet(), nullptr);
    EXPECT_EQ(listener.Heard, "D");
    source.reset(); // must not touch the dead dataset
}

TEST(TDataSource, DyingFirstDetachesFromTheDataset) {
    auto ds = MakeDataSet(1);
    Listener listener;
    {
        TDataSource source(ds.get());
        source.AddListener(&listener);
    }
    ds->Open(); // would reach the dead source if it were still attached
    EXPECT_EQ(listener.Heard, "");
}

TEST(TDataSource, HandlersAndListenersCanBeRemoved) {
    auto ds = MakeDataSet(2);
    TDataSource source(ds.get());
    Listener listener;
    int a = 0;
    int b = 0;
    source.AddListener(&listener);
    const int idA = source.AddOnDataChange([&] { ++a; });
    source.AddOnDataChange([&] { ++b; });
    ds->Open();
    source.RemoveOnDataChange(idA);
    source.RemoveListener(&listener);
    ds->Next();
    // Open sends T and D to both handlers; Next comes after idA is removed, so b alone reaches 3.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(listener.Heard, "TD");
}

TEST(TDataSource, AHandlerMayRemoveItselfOrRetargetTheSource) {
    auto first = MakeDataSet(1);
    auto second = MakeDataSet(1);
    TDataSource source(first.get());
    int calls = 0;
    int id = 0;
    id = source.AddOnDataChange([&] {
        ++calls;
        // Removal comes before the retarget, which itself notifies handlers and would be counted
        // again. The id is captured by reference because it is assigned after the lambda exists.
        source.RemoveOnDataChange(id);
        source.SetDataSet(second.get());
    });
    first->Open();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source.DataSet(), second.get());
    first->Close();
    second->Open();
    EXPECT_EQ(calls, 1);
}

TEST(TDataSource, DisabledControlsAreQuietUntilEnabled) {
    auto ds = MakeDataSet(3);
    TDataSource source(ds.get());
    Listener listener;
    int dataChanges = 0;
    source.AddListener(&listener);
    source.AddOnDataChange([&] { ++dataChanges; });
    ds->DisableControls();
    ds->Open();
    ds->Next();
    ds->Next();
    EXPECT_EQ(listener.Heard, "");
    // Four held-back notifications (T, D, S, S) collapse into one D.
    ds->EnableControls();
    EXPECT_EQ(listener.Heard, "D");
    EXPECT_EQ(dataChanges, 1);
}

} // namespace
