#pragma once
// The dataset base: a cursor over records with states, field objects, editing
// and notifications to attached controls. Database results (data/access) and the
// dBase table (dbf_units) derive from it, so the export and the load treat them
// alike. Qt-free.
//
// A dataset is used by one thread at a time; nothing in it is locked.
//
// Subclass contract (the Internal* hooks):
//   InternalOpen    fill (replace) FieldDefs() and position before the first record
//   InternalClose   release the records
//   InternalFirst   move to the first record; false when there is none
//   InternalNext    move to the next record; false at the end (stay on the last)
//   InternalPrior   move to the previous record; false at the start (the default
//                   walks again from the first record)
//   InternalLast    move to the last record and return its 0-based number, -1
//                   when there is none (the default walks with InternalNext)
//   InternalGetValue  value of field i of the current record
//   InternalPost    store the edit buffer, as a new record (inserting) or over
//                   the current one; afterwards the current record is the posted one
//   InternalDelete  remove the current record; afterwards the cursor is on the next
//                   record, or the previous when it was the last, or on none
// InternalPost and InternalDelete may call SetCursor to give the new position;
// when they do not, the base works it out from RecordCount().
// The base keeps the state machine, the edit buffer, Bof/Eof, RecNo and the
// observers.
//
// Lifetimes: an observer that dies first removes itself (RemoveObserver); a
// dataset that dies first tells every observer (DataSetDestroying), after which
// the observer must drop its pointer. Derived datasets close themselves in their
// own destructor, since the base cannot call the Internal* hooks from its own.

#include "platform/dataset/Field.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/RowAccess.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What an attached control (grid model, navigator, memo viewer) hears. While the
// controls are disabled nothing is sent; EnableControls sends one DataSetChanged.
class TDataSetObserver {
public:
    virtual ~TDataSetObserver() = default;
    virtual void DataSetChanged() {} // opened, closed, refreshed, many changes
    virtual void RecordChanged() {}  // a value of the current record changed
    virtual void Scrolled() {}       // the current record moved
    virtual void StateChanged() {}   // the state changed
    // The dataset is being destroyed: forget it, do not call it back. Sent even
    // while the controls are disabled.
    virtual void DataSetDestroying(TDataSet& dataSet) { (void)dataSet; }
};

class TDataSet {
public:
    TDataSet() = default;
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    void Open();
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return m_state; }

    // Navigation. In edit or insert state a move first posts a modified record
    // (or cancels an unmodified one), as the user expects when leaving a row.
    void First();
    void Next();
    void Prior();
    void Last();
    // Moves by `distance` records (negative moves back); returns the number of
    // records moved, negative when moving back. Stops with Eof (or Bof) set when
    // it runs out of records, staying on the last (or first) one.
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    // 0-based position of the current record, -1 when there is none.
    int RecNo() const { return m_recNo; }
    // Number of records when the dataset knows it, -1 otherwise.
    virtual int RecordCount() const { return -1; }
    // Access to the held rows by number (RowAccess.h) when the dataset
    // offers it; null for a dataset that can give only its current record.
    virtual TRowAccess* RowAccess() { return nullptr; }

    // Editing.
    void Append();
    void Insert() { Append(); }
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_modified; }
    virtual bool CanModify() const { return true; }

    // Fields (valid while open).
    const TFieldDefs& FieldDefs() const { return m_fieldDefs; }
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TField& Fields(int i) { return *m_fields.at(i); }
    // The field whose name equals `name` ignoring case; nullptr when absent.
    TField* FindField(const std::string& name);
    // As FindField, but raises "Field 'NAME' not found" when absent.
    TField& FieldByName(const std::string& name);

    // Attached controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    void AddObserver(TDataSetObserver* observer);
    void RemoveObserver(TDataSetObserver* observer);

    // The values of the current record as the dataset holds them, one per
    // field, valid until the cursor moves or the dataset changes; null when
    // there is no current record, while editing, or when the dataset keeps no
    // such row (then read the fields). Lets a reader of many rows (an export)
    // take the values without copying each one.
    const std::vector<TValue>* CurrentValues();
    // For a reader that moves on at once: exchanges the current record's
    // values with `row` (one per field afterwards) where the dataset holds
    // them as a row, and returns true; until the cursor moves, the current
    // record then reads as what `row` held. False (nothing changed) where
    // CurrentValues() would give null.
    bool SwapCurrentValues(std::vector<TValue>& row);
    // For a reader of many rows (an export): moves up to `count` rows, from
    // the current one on, into rows[from], rows[from + 1], ... (each changes
    // places with the spent row there, whose memory is reused; `rows` grows
    // as needed) and stands on the first row not taken, or at the end.
    // Returns how many were taken (0 at the end); takes no further row once
    // `stop` (when given) is set. A dataset that reads from elsewhere takes
    // them in one go (a database query: one call to its connection's
    // thread); the rest one at a time.
    std::size_t TakeRows(std::vector<std::vector<TValue>>& rows, std::size_t from, std::size_t count,
                         const std::atomic<bool>* stop = nullptr);

    // Used by TField.
    TValue GetFieldValue(int index);
    void SetFieldValue(int index, const TValue& value);
    // GetFieldValue(index).ToText(), and SetFieldValue of the value the text
    // reads as for the field's type (ValueFromText), with the same results
    // and errors; a dataset may take a shorter road (InternalGetText,
    // InternalSetText).
    std::string GetFieldText(int index);
    void SetFieldText(int index, std::string_view text);

protected:
    TFieldDefs& MutableFieldDefs() { return m_fieldDefs; }

    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool InternalFirst() = 0;
    virtual bool InternalNext() = 0;
    virtual bool InternalPrior();
    virtual int InternalLast();
    virtual TValue InternalGetValue(int index) = 0;
    // The current record's values held as a row, or null (the default).
    virtual const std::vector<TValue>* InternalCurrentValues() { return nullptr; }
    // Exchanges the held row with `row`; false when there is none (the default).
    // TakeRows in one go: fills rows[from..from + n) from the current row on
    // and leaves the next row current; `atEnd` says there is none. Returns
    // NotTaken where the dataset has no such way (then TakeRows moves row by
    // row).
    static constexpr std::size_t NotTaken = static_cast<std::size_t>(-1);
    virtual std::size_t InternalTakeRows(std::vector<std::vector<TValue>>& rows, std::size_t from,
                                         std::size_t count, const std::atomic<bool>* stop, bool& atEnd) {
        (void)rows, (void)from, (void)count, (void)stop, (void)atEnd;
        return NotTaken;
    }
    virtual bool InternalSwapCurrentValues(std::vector<TValue>& row) {
        (void)row;
        return false;
    }
    virtual void InternalPost(bool inserting, const std::vector<TValue>& buffer);
    virtual void InternalDelete();
    // Values a new record starts with; all NULL by default.
    virtual std::vector<TValue> InternalInitRecord();
    // Fills `buffer` (empty, its room kept from the record before) with the
    // values a new record starts with; by default InternalInitRecord's.
    // Subclasses that append many records override it to keep that room.
    virtual void InternalInitBuffer(std::vector<TValue>& buffer) { buffer = InternalInitRecord(); }
    // The text form of field `index` of the current record (there is one),
    // exactly as InternalGetValue(index).ToText() gives it, for a subclass
    // that can make it without a value; false (the default) takes that road.
    virtual bool InternalGetText(int index, std::string& text) {
        (void)index;
        (void)text;
        return false;
    }
    // Stores the text while editing exactly as InternalSetValue stores the
    // value CoerceValue(ValueFromText(text, type)) (the same value in
    // `buffer`, the same storage, the same errors), for a subclass that can
    // do so without that conversion; false, with nothing changed, takes that
    // road (the default).
    virtual bool InternalSetText(int index, std::string_view text, std::vector<TValue>& buffer) {
        (void)index;
        (void)text;
        (void)buffer;
        return false;
    }
    // Subclasses that convert a value into their storage on assignment (and may
    // refuse it, such as a value too long for its column) override this; the
    // default keeps the value in the edit buffer.
    virtual void InternalSetValue(int index, const TValue& value, std::vector<TValue>& buffer);

    // For subclasses that move the cursor themselves (a refresh, a seek).
    void SetCursor(int recNo, bool bof, bool eof);
    void NotifyDataSetChanged();
    void NotifyScrolled();
    void NotifyRecordChanged();
    void NotifyStateChanged();
    void CheckActive() const;
    void CheckBrowseMode();

private:
    void SetState(TDataSetState state);
    void Broadcast(void (TDataSetObserver::*method)());
    void CreateFields();

    TDataSetState m_state = TDataSetState::dsInactive;
    TFieldDefs m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<TValue> m_buffer; // edit buffer in dsEdit/dsInsert
    bool m_modified = false;
    bool m_bof = true;
    bool m_eof = true;
    int m_recNo = -1;
    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    bool m_cursorSet = false; // SetCursor was called during InternalPost/InternalDelete
    std::vector<TDataSetObserver*> m_observers;
};
