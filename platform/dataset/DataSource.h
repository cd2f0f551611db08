#pragma once
// A data source links one dataset to the controls shown over it (grid model,
// record navigator, memo viewer): the controls listen to the source, and the
// source can be pointed at another dataset, or at none, without the controls
// re-attaching. Every notification of the dataset is passed on to the
// listeners, and each one also runs the OnDataChange handlers.
//
// Ownership and lifetimes: the source does not own its dataset. The dataset may
// be destroyed before the source: the source then drops it (DataSet() becomes
// nullptr) and tells its listeners with DataSetChanged. Listeners are not owned
// either: a listener that dies before the source calls RemoveListener first, and
// the source must outlive every listener still attached to it (it sends them
// nothing when it dies). Used on one thread, the dataset's.

#include "platform/dataset/DataSet.h"

#include <functional>
#include <vector>

class TDataSource : private TDataSetObserver {
public:
    using DataChangeHandler = std::function<void()>;

    explicit TDataSource(TDataSet* dataSet = nullptr);
    ~TDataSource() override;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return m_dataSet; }
    // Points the source at another dataset (or none); the listeners then hear
    // DataSetChanged and the OnDataChange handlers run, unless it is the same one.
    void SetDataSet(TDataSet* dataSet);

    void AddListener(TDataSetObserver* listener);
    void RemoveListener(TDataSetObserver* listener);

    // Handlers run on every notification (data set changed, record changed,
    // scrolled, state changed). Returns an id for RemoveOnDataChange.
    int AddOnDataChange(DataChangeHandler handler);
    void RemoveOnDataChange(int id);

private:
    void DataSetChanged() override;
    void RecordChanged() override;
    void Scrolled() override;
    void StateChanged() override;
    void DataSetDestroying(TDataSet& dataSet) override;

    void Forward(void (TDataSetObserver::*method)());

    struct Handler {
        int Id;
        DataChangeHandler Run;
    };

    TDataSet* m_dataSet = nullptr;
    std::vector<TDataSetObserver*> m_listeners;
    std::vector<Handler> m_handlers;
    int m_nextHandlerId = 1;
};

// Moves `listener` from the source `current` to `next` and stores `next` in
// `current`; false (and nothing done) when they are the same. A control calls it
// from SetDataSource, and with nullptr from its destructor.
bool RelinkDataSource(TDataSource*& current, TDataSource* next, TDataSetObserver* listener);
