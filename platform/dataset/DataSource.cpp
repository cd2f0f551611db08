/*
 * Relays a dataset's notifications to a changing set of listeners and callbacks, observing the
 * dataset for as long as it points at it. The dataset's four notifications, a switch to another
 * dataset and the dataset's destruction all end in Forward, which tells the listeners first and
 * then runs the handlers, both in the order they were added. RelinkDataSource is the control's
 * side of the link.
 */
#include "platform/dataset/DataSource.h"

#include <algorithm>

TDataSource::TDataSource(TDataSet* dataSet) : m_dataSet(dataSet) {
    if (m_dataSet)
        m_dataSet->AddObserver(this);
}

TDataSource::~TDataSource() {
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
    // Stored before Forward runs, so a listener that asks for DataSet() while being told already
    // gets the new one.
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddObserver(this);
    Forward(&TDataSetObserver::DataSetChanged);
}

void TDataSource::AddListener(TDataSetObserver* listener) {
    // A listener added twice is kept once, so it hears each notification once and a single
    // RemoveListener detaches it.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TDataSource::RemoveListener(TDataSetObserver* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

int TDataSource::AddOnDataChange(DataChangeHandler handler) {
    // Ids count up and are not reused after a removal, so a stale id removes nothing instead of a
    // later handler.
    const int id = m_nextHandlerId++;
    m_handlers.push_back(Handler{id, std::move(handler)});
    return id;
}

void TDataSource::RemoveOnDataChange(int id) {
    m_handlers.erase(
        std::remove_if(m_handlers.begin(), m_handlers.end(), [id](const Handler& h) { return h.Id == id; }),
        m_handlers.end());
}

void TDataSource::DataSetChanged() {
    Forward(&TDataSetObserver::DataSetChanged);
}

void TDataSource::RecordChanged() {
    Forward(&TDataSetObserver::RecordChanged);
}

void TDataSource::Scrolled() {
    Forward(&TDataSetObserver::Scrolled);
}

void TDataSource::StateChanged() {
    Forward(&TDataSetObserver::StateChanged);
}

void TDataSource::DataSetDestroying(TDataSet& dataSet) {
    if (&dataSet != m_dataSet)
        return;
    // Cleared before the listeners are told, so they find no dataset to read, and the destructor
    // has nothing left to detach from.
    m_dataSet = nullptr;
    Forward(&TDataSetObserver::DataSetChanged);
}

void TDataSource::Forward(void (TDataSetObserver::*method)()) {
    // Listeners and handlers may detach themselves, or re-target the source,
    // while being told: walk copies and skip whoever left meanwhile.
    const std::vector<TDataSetObserver*> listeners = m_listeners;
    for (TDataSetObserver* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            (listener->*method)();
    // Collected after the listeners have run: a handler that a listener just added runs in this
    // pass, while one added by another handler does not.
    std::vector<int> ids;
    ids.reserve(m_handlers.size());
    for (const Handler& h : m_handlers)
        ids.push_back(h.Id);
    for (int id : ids) {
        auto it =
            std::find_if(m_handlers.begin(), m_handlers.end(), [id](const Handler& h) { return h.Id == id; });
        if (it == m_handlers.end())
            continue;
        const DataChangeHandler run = it->Run; // the handler may remove itself
        run();
    }
}

// Neither RemoveListener nor AddListener sends a notification, so a true result is the caller's
// cue that what it shows may be out of date.
bool RelinkDataSource(TDataSource*& current, TDataSource* next, TDataSetObserver* listener) {
    if (next == current)
        return false;
    if (current)
        current->RemoveListener(listener);
    current = next;
    if (current)
        current->AddListener(listener);
    return true;
}
