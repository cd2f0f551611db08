/*
 * Runs a cursor over records as a small state machine (closed, browsing, editing, inserting),
 * while subclasses do the storage work through virtual hooks. Opening builds the field objects and
 * stands on the first record; moves keep the record number and the two end flags in step with the
 * hooks. Edit and Append fill one shared edit buffer, field reads and writes go to it until Post
 * hands it to the subclass or Cancel drops it, and moving away settles a pending edit first.
 * Changes reach observers through a single broadcast routine, which holds them back while controls
 * are disabled.
 */
#include "platform/dataset/DataSet.h"

#include "platform/core/Exception.h"
#include "platform/dataset/Like.h"
#include "platform/dataset/TextForms.h"

#include <algorithm>

TDataSet::~TDataSet() {
    // Copy first: an observer may remove itself while it hears the news.
    const std::vector<TDataSetObserver*> observers = m_observers;
    // The list is emptied before the calls, so an observer that calls RemoveObserver from its
    // handler finds nothing to erase and the loop over the copy is undisturbed.
    m_observers.clear();
    for (TDataSetObserver* observer : observers)
        observer->DataSetDestroying(*this);
}

void TDataSet::Open() {
    if (Active())
        return;
    // Outside the try: when this hook throws, the state is still inactive and no fields exist, so
    // InternalClose is not called for an open that did not succeed.
    InternalOpen();
    bool hasRecord = false;
    try {
        // Must follow InternalOpen, which fills the definitions the fields are built from. The
        // state stays inactive until the first record has been sought, so a failure in either step
        // leaves the dataset closed.
        CreateFields();
        hasRecord = InternalFirst();
    } catch (...) {
        m_fields.clear();
        try {
            InternalClose();
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    m_state = TDataSetState::dsBrowse;
    m_buffer.clear();
    m_modified = false;
    m_bof = true;
    // Bof and Eof set together mean "no records"; IsEmpty relies on this pairing. With one record
    // or more, only Bof is set here.
    m_eof = !hasRecord;
    m_recNo = hasRecord ? 0 : -1;
    NotifyStateChanged();
    NotifyDataSetChanged();
}

void TDataSet::Close() {
    if (!Active())
        return;
    // An edit in progress is dropped, as leaving without saving does.
    m_buffer.clear();
    m_modified = false;
    // Destroys the field objects, so a TField pointer or reference kept from before is dangling
    // from here on.
    m_fields.clear();
    m_state = TDataSetState::dsInactive;
    m_bof = true;
    m_eof = true;
    m_recNo = -1;
    // The base is closed whatever the subclass reports; its error still reaches the caller.
    try {
        InternalClose();
    } catch (...) {
        NotifyStateChanged();
        NotifyDataSetChanged();
        throw;
    }
    NotifyStateChanged();
    NotifyDataSetChanged();
}

void TDataSet::First() {
    CheckBrowseMode();
    const bool hasRecord = InternalFirst();
    m_bof = true;
    m_eof = !hasRecord;
    m_recNo = hasRecord ? 0 : -1;
    NotifyScrolled();
}

void TDataSet::Next() {
    MoveBy(1);
}

void TDataSet::Prior() {
    MoveBy(-1);
}

void TDataSet::Last() {
    CheckBrowseMode();
    // The hook runs before any member changes, so if it throws, the old position stands. A result
    // of -1 sets both end flags, which marks the dataset as empty.
    const int last = InternalLast();
    m_recNo = last;
    m_eof = true;
    m_bof = last < 0;
    NotifyScrolled();
}

// Steps one record at a time and stops at the first refusal. With 3 records and the cursor on
// number 1, MoveBy(5) steps to 2, is refused, sets Eof and returns 1.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        // At Eof the cursor still stands on the last record, so one step back from Eof on record 2
        // leads to record 1, not to 2 again. Both flags are cleared here and set again only when a
        // hook refuses.
        m_bof = false;
        m_eof = false;
        while (distance > 0) {
            if (!InternalNext()) {
                m_eof = true;
                break;
            }
            ++m_recNo;
            ++moved;
            --distance;
        }
        while (distance < 0) {
            if (!InternalPrior()) {
                m_bof = true;
                break;
            }
            // Lowered only after InternalPrior returns, because its default version reads m_recNo
            // as the position being left.
            --m_recNo;
            --moved;
            ++distance;
        }
        NotifyScrolled();
    }
    return moved;
}

bool TDataSet::IsEmpty() const {
    if (!Active())
        return true;
    // A record being inserted counts as content, even when nothing is stored yet.
    return m_bof && m_eof && m_state != TDataSetState::dsInsert;
}

void TDataSet::Append() {
    // Settles a pending edit first, so appending twice in a row posts the earlier record if it was
    // modified. m_recNo is left alone, and Cancel thereby returns to the record that was current.
    CheckBrowseMode();
    if (!CanModify())
        throw Exception("Cannot modify a read-only dataset");
    // The edit buffer is empty in browse state; a new record reuses its room.
    m_buffer.clear();
    try {
        InternalInitBuffer(m_buffer);
    } catch (...) {
        m_buffer.clear();
        throw;
    }
    // Whatever length the hook produced, the buffer ends up with one value per field, as the
    // indexed reads and writes expect.
    m_buffer.resize(m_fields.size());
    m_modified = false;
    SetState(TDataSetState::dsInsert);
    NotifyDataSetChanged();
}

void TDataSet::Edit() {
    CheckActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!CanModify())
        throw Exception("Cannot modify a read-only dataset");
    if (IsEmpty() || m_recNo < 0)
        throw Exception("Cannot edit an empty dataset");
    // Collected in a local first: if reading a value throws, the dataset is still browsing with
    // its edit buffer untouched.
    std::vector<TValue> buffer;
    buffer.reserve(m_fields.size());
    for (int i = 0; i < FieldCount(); ++i)
        buffer.push_back(InternalGetValue(i));
    m_buffer = std::move(buffer);
    m_modified = false;
    SetState(TDataSetState::dsEdit);
}

void TDataSet::Post() {
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw Exception("Dataset not in edit or insert mode");
    const bool inserting = m_state == TDataSetState::dsInsert;
    // On failure nothing below runs: the state and the edit buffer stay as they were.
    m_cursorSet = false;
    InternalPost(inserting, m_buffer);
    // Skipped when the hook called SetCursor, since the subclass then knows the position. A posted
    // edit without SetCursor keeps its number and flags.
    if (!m_cursorSet && inserting) {
        // The new record is the last one.
        const int count = RecordCount();
        // With 5 records after the insert the new one is number 4. Without a positive count the
        // number moves up by one instead, so -1 becomes 0.
        m_recNo = count > 0 ? count - 1 : std::max(m_recNo + 1, 0);
        m_bof = false;
        m_eof = false;
    }
    m_cursorSet = false;
    m_buffer.clear();
    m_modified = false;
    SetState(TDataSetState::dsBrowse);
    NotifyDataSetChanged();
}

void TDataSet::Cancel() {
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    m_buffer.clear();
    m_modified = false;
    SetState(TDataSetState::dsBrowse);
    NotifyDataSetChanged();
}

void TDataSet::Delete() {
    CheckActive();
    if (m_state == TDataSetState::dsInsert) {
        // The new record was never stored: deleting it is dropping it.
        Cancel();
        return;
    }
    if (!CanModify())
        throw Exception("Cannot modify a read-only dataset");
    if (IsEmpty() || m_recNo < 0)
        throw Exception("Cannot delete from an empty dataset");
    m_cursorSet = false;
    InternalDelete();
    // Without SetCursor the number is kept, since the next record slides into the gap. Deleting
    // number 4 of 5 leaves a count of 4, so the number drops to 3; deleting number 2 leaves it at
    // 2.
    if (!m_cursorSet) {
        const int count = RecordCount();
        if (count == 0) {
            m_recNo = -1;
            m_bof = true;
            m_eof = true;
        } else {
            if (count > 0 && m_recNo >= count)
                m_recNo = count - 1;
            m_bof = false;
            m_eof = false;
        }
    }
    m_cursorSet = false;
    m_buffer.clear();
    m_modified = false;
    SetState(TDataSetState::dsBrowse);
    NotifyDataSetChanged();
}

TField* TDataSet::FindField(const std::string& name) {
    // A linear search in field order, so the first of several fields with the same name wins.
    for (const auto& field : m_fields)
        if (SameTextAscii(field->FieldName(), name))
            return field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) {
    if (TField* field = FindField(name))
        return *field;
    throw Exception("Field '" + name + "' not found");
}

void TDataSet::DisableControls() {
    ++m_disableCount;
}

void TDataSet::EnableControls() {
    // A surplus call is ignored, which keeps the counter from going negative. Calls nest: after
    // two DisableControls, only the second EnableControls reaches 0 and notifies.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_changedWhileDisabled) {
        // Reset before notifying, so a change made by an observer that disables the controls again
        // is recorded afresh.
        m_changedWhileDisabled = false;
        NotifyDataSetChanged();
    }
}

void TDataSet::AddObserver(TDataSetObserver* observer) {
    // Null and duplicates are ignored, so each observer is called once per event and a single
    // RemoveObserver detaches it.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TDataSet::RemoveObserver(TDataSetObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

const std::vector<TValue>* TDataSet::CurrentValues() {
    if (m_state != TDataSetState::dsBrowse || m_recNo < 0)
        return nullptr;
    const std::vector<TValue>* values = InternalCurrentValues();
    // A held row whose length differs from the field count is refused, because callers index it by
    // field.
    return values && static_cast<int>(values->size()) == FieldCount() ? values : nullptr;
}

bool TDataSet::SwapCurrentValues(std::vector<TValue>& row) {
    // CurrentValues is tested first, so the exchange hook runs only while browsing on a record
    // with a full row.
    return CurrentValues() != nullptr && InternalSwapCurrentValues(row);
}

std::size_t TDataSet::TakeRows(std::vector<std::vector<TValue>>& rows, std::size_t from, std::size_t count,
                               const std::atomic<bool>* stop) {
    CheckBrowseMode();
    if (m_eof || count == 0 || m_recNo < 0)
        return 0;
    bool atEnd = false;
    const std::size_t taken = InternalTakeRows(rows, from, count, stop, atEnd);
    // NotTaken is the largest size_t value, which keeps it apart from a real count, including 0.
    if (taken != NotTaken) {
        m_recNo += static_cast<int>(taken);
        m_bof = false;
        m_eof = atEnd;
        NotifyScrolled();
        return taken;
    }
    std::size_t n = 0;
    // The stop flag is looked at only after the first row, so this loop takes at least one row
    // when one is there. Relaxed order is enough because only the flag itself is read through it.
    while (n < count && !m_eof && !(n > 0 && stop && stop->load(std::memory_order_relaxed))) {
        if (rows.size() <= from + n)
            rows.resize(from + n + 1);
        // Bound after the resize above, which may move the rows and would leave an earlier
        // reference dangling.
        std::vector<TValue>& row = rows[from + n];
        // Swapping avoids copying values; where it is refused, the row is sized to the fields and
        // filled one by one.
        if (!SwapCurrentValues(row)) {
            row.resize(static_cast<std::size_t>(FieldCount()));
            for (int i = 0; i < FieldCount(); ++i)
                row[static_cast<std::size_t>(i)] = Fields(i).Value();
        }
        ++n;
        Next();
    }
    return n;
}

TValue TDataSet::GetFieldValue(int index) {
    CheckActive();
    if (index < 0 || index >= FieldCount())
        throw Exception("Field index " + std::to_string(index) + " out of range");
    // Tested before the record number, because a record inserted into an empty dataset has values
    // in the buffer while m_recNo is still -1.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return m_buffer.at(static_cast<std::size_t>(index));
    if (m_recNo < 0)
        return TValue::Null();
    return InternalGetValue(index);
}

void TDataSet::SetFieldValue(int index, const TValue& value) {
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw Exception("Dataset not in edit or insert mode");
    if (index < 0 || index >= FieldCount())
        throw Exception("Field index " + std::to_string(index) + " out of range");
    // Conversion and storage both come before the modified flag, so a refused value does not by
    // itself mark the record as changed.
    const TValue converted = CoerceValue(value, m_fields[static_cast<std::size_t>(index)]->DataType());
    InternalSetValue(index, converted, m_buffer);
    m_modified = true;
    NotifyRecordChanged();
}

std::string TDataSet::GetFieldText(int index) {
    CheckActive();
    if (index < 0 || index >= FieldCount())
        throw Exception("Field index " + std::to_string(index) + " out of range");
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return m_buffer.at(static_cast<std::size_t>(index)).ToText();
    if (m_recNo < 0)
        return {};
    std::string text;
    if (InternalGetText(index, text))
        return text;
    return InternalGetValue(index).ToText();
}

namespace {

// The general road of a field's text: the value it reads as, with the errors
// of each step in their order (the text's first). Out of line, so that the
// dataset's own road stays short.
[[gnu::noinline]] void SetFieldTextByValue(TDataSet& dataSet, int index, std::string_view text) {
    // A closed dataset has no fields, so every index lands here and SetFieldValue raises the
    // closed-dataset error before it looks at the index.
    if (index < 0 || index >= dataSet.FieldCount()) {
        dataSet.SetFieldValue(index, TValue::Null()); // raises what a bad index raises
        return;
    }
    dataSet.SetFieldValue(index, ValueFromText(text, dataSet.Fields(index).DataType()));
}

} // namespace

void TDataSet::SetFieldText(int index, std::string_view text) {
    const bool editing = m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
    // State and index are checked before the hook is tried, so it can count on a valid field and
    // an active edit buffer. Everything else, errors included, goes through the general route.
    if (editing && index >= 0 && index < FieldCount() && InternalSetText(index, text, m_buffer)) {
        m_modified = true;
        NotifyRecordChanged();
        return;
    }
    SetFieldTextByValue(*this, index, text);
}

bool TDataSet::InternalPrior() {
    // Datasets that can only go forward start again and stop one record earlier.
    if (m_recNo <= 0)
        return false;
    if (!InternalFirst())
        return false;
    // From record 3, InternalFirst stands on 0 and two steps reach 2. Each step back costs a walk
    // from the start, so long backward moves are expensive with this default.
    for (int i = 0; i < m_recNo - 1; ++i)
        if (!InternalNext())
            return false;
    return true;
}

int TDataSet::InternalLast() {
    if (!InternalFirst())
        return -1;
    int recNo = 0;
    // With 3 records two steps succeed, giving 2. The refused step leaves the cursor on the last
    // record, as the InternalNext contract demands.
    while (InternalNext())
        ++recNo;
    return recNo;
}

void TDataSet::InternalPost(bool, const std::vector<TValue>&) {
    // Reached when a subclass leaves CanModify at its default of true but does not override this
    // hook.
    throw Exception("Cannot modify a read-only dataset");
}

void TDataSet::InternalDelete() {
    throw Exception("Cannot modify a read-only dataset");
}

std::vector<TValue> TDataSet::InternalInitRecord() {
    return std::vector<TValue>(m_fields.size());
}

void TDataSet::InternalSetValue(int index, const TValue& value, std::vector<TValue>& buffer) {
    buffer.at(static_cast<std::size_t>(index)) = value;
}

void TDataSet::SetCursor(int recNo, bool bof, bool eof) {
    m_recNo = recNo;
    m_bof = bof;
    m_eof = eof;
    // Tells Post and Delete not to work out a position themselves. Both clear the flag before
    // calling their hook, so a SetCursor made elsewhere has no effect on them. No notification is
    // sent from here.
    m_cursorSet = true;
}

void TDataSet::Broadcast(void (TDataSetObserver::*method)()) {
    // While the controls are disabled nothing is sent; EnableControls sends
    // one DataSetChanged for everything that happened meanwhile.
    if (ControlsDisabled()) {
        m_changedWhileDisabled = true;
        return;
    }
    // Nothing observes: no snapshot to make (a writer sets fields by the million).
    if (m_observers.empty())
        return;
    // One observer (a grid, a link): nobody else can be skipped or removed.
    if (m_observers.size() == 1) {
        (m_observers.front()->*method)();
        return;
    }
    // Copy first, and skip any observer removed by an earlier one meanwhile.
    const std::vector<TDataSetObserver*> snapshot = m_observers;
    // Observers added during the round are not in the snapshot and hear only later events.
    for (TDataSetObserver* observer : snapshot)
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            (observer->*method)();
}

// Each first sees whether anyone hears it (or would, once the controls are
// enabled again), which is all a writer of many records pays per change.
void TDataSet::NotifyDataSetChanged() {
    // Goes on to Broadcast while disabled even with no observers, so the change is remembered for
    // one that attaches before the controls are enabled.
    if (m_disableCount > 0 || !m_observers.empty())
        Broadcast(&TDataSetObserver::DataSetChanged);
}
void TDataSet::NotifyScrolled() {
    if (m_disableCount > 0 || !m_observers.empty())
        Broadcast(&TDataSetObserver::Scrolled);
}
void TDataSet::NotifyRecordChanged() {
    if (m_disableCount > 0 || !m_observers.empty())
        Broadcast(&TDataSetObserver::RecordChanged);
}
void TDataSet::NotifyStateChanged() {
    if (m_disableCount > 0 || !m_observers.empty())
        Broadcast(&TDataSetObserver::StateChanged);
}

void TDataSet::CheckActive() const {
    if (!Active())
        throw Exception("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        // If Post throws, the error passes through the calling move, which has not begun, and the
        // edit stays open with its buffer.
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::SetState(TDataSetState state) {
    // Open and Close set m_state directly instead, so that they can notify once the position and
    // flags are in place too.
    if (m_state == state)
        return;
    m_state = state;
    NotifyStateChanged();
}

void TDataSet::CreateFields() {
    m_fields.clear();
    // Field number, definition number and edit buffer slot are the same index. Fields are held by
    // pointer, so their addresses stay fixed as the vector grows.
    for (int i = 0; i < m_fieldDefs.Count(); ++i)
        m_fields.push_back(std::make_unique<TField>(*this, i, m_fieldDefs[i]));
}
