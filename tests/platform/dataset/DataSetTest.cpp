/*
 * Pins down how a data set moves, edits and notifies, mostly through the in-memory TMemDataSet.
 * Reading and writing go through fields: in edit or insert state they work on a buffer that
 * reaches the stored rows with Post and is dropped by Cancel, and the tests compare both views. A
 * cursor on records counted from 0 goes with two flags, Bof and Eof, which tell that a move ran
 * into an end. Observers write what they hear into a string, so that the order of notifications
 * can be compared. The last part runs the base class over a cursor that can only restart and step
 * forward.
 */
#include "platform/core/Exception.h"
#include "platform/dataset/MemDataSet.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using enum TFieldType;

// Records what an attached control hears, as one letter per notification:
// D data set changed, R record changed, S scrolled, T state changed, X destroyed.
class RecordingObserver : public TDataSetObserver {
public:
    // Letters are appended in the order of the calls and the tests compare the whole string, so a
    // missing, doubled or swapped notification shows up. Tests clear it between steps.
    std::string Heard;
    void DataSetChanged() override { Heard += 'D'; }
    void RecordChanged() override { Heard += 'R'; }
    void Scrolled() override { Heard += 'S'; }
    void StateChanged() override { Heard += 'T'; }
    void DataSetDestroying(TDataSet&) override { Heard += 'X'; }
};

// The last argument makes ID a required field. The tests for failed posts depend on this: a record
// whose ID is NULL cannot be stored.
TFieldDefs PeopleDefs() {
    TFieldDefs defs;
    defs.Add("ID", ftInteger, 0, true);
    defs.Add("Name", ftString, 20);
    defs.Add("Amount", ftBCD, 2);
    return defs;
}

class MemDataSetTest : public ::testing::Test {
protected:
    // Built anew for each test and closed at first, so a test may fill it with rows before opening
    // it.
    TMemDataSet ds{PeopleDefs()};

    // The ids run from 1 and the names follow them (N1, N2), while Amount stays NULL. After Fill
    // the record at RecNo r has the id r + 1, which the navigation test uses.
    void Fill(int rows) {
        for (int i = 1; i <= rows; ++i)
            ds.AddRow({TValue::FromInt(i), TValue::FromText("N" + std::to_string(i)), TValue::Null()});
    }
    // Reads through the field, so during an edit or insert it gives the buffered value and not the
    // stored one.
    int CurrentId() { return static_cast<int>(ds.FieldByName("ID").Value().AsInt()); }
    // Reads the stored rows directly, past the cursor and the edit buffer, so a record shows up
    // here only once it has been posted.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const auto& row : ds.Rows())
            ids.push_back(static_cast<int>(row[0].AsInt()));
        return ids;
    }
    // RecNo counts from 0 and is -1 when there is no record. The flags are checked along with it
    // because the same record can be current with either flag set or with neither.
    void ExpectCursor(int recNo, bool bof, bool eof) {
        EXPECT_EQ(ds.RecNo(), recNo);
        EXPECT_EQ(ds.Bof(), bof);
        EXPECT_EQ(ds.Eof(), eof);
    }
};

// Turns a missing exception into a text that matches no expected message, so a call that wrongly
// succeeds fails the comparison. Exceptions of other types are not caught and fail the test by
// themselves.
template <typename F> std::string MessageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

// Work on records is refused, but plain questions are answered: a closed data set has no fields,
// counts as empty and reports dsInactive.
TEST_F(MemDataSetTest, ClosedDatasetRefusesWork) {
    const std::string closed = "Cannot perform this operation on a closed dataset";
    EXPECT_EQ(MessageOf([&] { ds.Next(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.First(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.Append(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.Edit(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.Delete(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.GetFieldValue(0); }), closed);
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
}

// Moves on an empty data set are allowed and do nothing, and fields read as NULL or an empty text.
// Edit and Delete need a record and raise, leaving the state at browse.
TEST_F(MemDataSetTest, OpenEmptyDatasetIsAtBothEnds) {
    ds.Open();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldCount(), 3);
    ExpectCursor(-1, true, true);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.MoveBy(1), 0);
    EXPECT_EQ(ds.MoveBy(-1), 0);
    ds.Last();
    ExpectCursor(-1, true, true);
    EXPECT_TRUE(ds.Fields(0).IsNull());
    EXPECT_EQ(ds.Fields(1).AsString(), "");
    EXPECT_EQ(MessageOf([&] { ds.Edit(); }), "Cannot edit an empty dataset");
    EXPECT_EQ(MessageOf([&] { ds.Delete(); }), "Cannot delete from an empty dataset");
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

// Eof does not mean that the cursor is on the last record but that a move tried to pass it. With
// one row, opening sets Bof alone, Next swaps it for Eof, and Prior swaps it back, all on the same
// record.
TEST_F(MemDataSetTest, OneRowDatasetBofAndEof) {
    Fill(1);
    ds.Open();
    ExpectCursor(0, true, false);
    EXPECT_FALSE(ds.IsEmpty());
    ds.Next(); // no next record: Eof, staying on the only one
    ExpectCursor(0, false, true);
    EXPECT_EQ(CurrentId(), 1);
    ds.Next();
    ExpectCursor(0, false, true);
    ds.Prior();
    ExpectCursor(0, true, false);
    ds.Last();
    ExpectCursor(0, false, true);
    ds.First();
    ExpectCursor(0, true, false);
}

// The steps build on each other: each starts where the one before it ended, so inserting or moving
// one changes the expected values after it.
TEST_F(MemDataSetTest, NavigationFollowsRecordDatasetRules) {
    Fill(5);
    ds.Open();
    struct Step {
        const char* Name;
        std::function<int()> Do; // returns MoveBy's result where there is one
        // The signed number of records really passed. MoveBy(5) from RecNo 3 of five rows reaches
        // 4 and returns 1; MoveBy(-10) from there, after one Prior, returns -3. Steps without a
        // result of their own return 0.
        int Moved;
        int RecNo;
        bool Bof;
        bool Eof;
    };
    const Step steps[] = {
        {"Next",
         [&] {
             ds.Next();
             return 0;
         },
         0, 1, false, false},
        {"MoveBy 2", [&] { return ds.MoveBy(2); }, 2, 3, false, false},
        {"MoveBy 5 runs out", [&] { return ds.MoveBy(5); }, 1, 4, false, true},
        {"Next at Eof", [&] { return ds.MoveBy(1); }, 0, 4, false, true},
        {"Prior",
         [&] {
             ds.Prior();
             return 0;
         },
         0, 3, false, false},
        {"MoveBy -10 runs out", [&] { return ds.MoveBy(-10); }, -3, 0, true, false},
        {"Prior at Bof", [&] { return ds.MoveBy(-1); }, 0, 0, true, false},
        {"Last",
         [&] {
             ds.Last();
             return 0;
         },
         0, 4, false, true},
        {"MoveBy -2", [&] { return ds.MoveBy(-2); }, -2, 2, false, false},
        {"MoveBy 0", [&] { return ds.MoveBy(0); }, 0, 2, false, false},
        {"First",
         [&] {
             ds.First();
             return 0;
         },
         0, 0, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        EXPECT_EQ(s.Do(), s.Moved);
        ExpectCursor(s.RecNo, s.Bof, s.Eof);
        EXPECT_EQ(CurrentId(), s.RecNo + 1);
    }
}

// The usual loop works because Eof becomes true only when Next finds nothing more. Were it already
// true on the last record, the loop would miss that one.
TEST_F(MemDataSetTest, WalkingWithWhileNotEofVisitsEveryRecordOnce) {
    Fill(4);
    ds.Open();
    std::vector<int> seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen.push_back(CurrentId());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

// Follows a new record from the buffer into storage: up to Post the row count stays at 2, though
// the fields already return the new values.
TEST_F(MemDataSetTest, AppendAndPostAddsTheRecordAndMovesOntoIt) {
    Fill(2);
    ds.Open();
    ds.Append();
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_FALSE(ds.Modified());
    EXPECT_TRUE(ds.FieldByName("id").IsNull()); // a new record starts all NULL
    ds.FieldByName("id").SetAsString("10");
    ds.FieldByName("NAME").SetValue(TValue::FromText("Ann"));
    ds.FieldByName("Amount").SetAsString("-12.50");
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Ann");
    EXPECT_EQ(ds.RecordCount(), 2); // nothing stored before Post
    ds.Post();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(ds.Modified());
    EXPECT_EQ(ds.RecordCount(), 3);
    // The new record is the last one and yet Eof is false, because no move has tried to go past
    // it.
    ExpectCursor(2, false, false);
    EXPECT_EQ(CurrentId(), 10);
    EXPECT_EQ(ds.FieldByName("Amount").Value(), TValue::FromDecimal("-12.50"));
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 10}));
}

// Posting leaves both flags off even when the record is the only one, unlike opening a data set
// with one row, which sets Bof. The next move then sets Eof as usual.
TEST_F(MemDataSetTest, AppendIntoAnEmptyDataset) {
    ds.Open();
    ds.Append();
    EXPECT_FALSE(ds.IsEmpty()); // the record being inserted counts
    ds.Fields(0).SetValue(TValue::FromInt(1));
    ds.Post();
    ExpectCursor(0, false, false);
    ds.Next();
    ExpectCursor(0, false, true);
}

TEST_F(MemDataSetTest, CancelDropsTheNewRecordOrTheChanges) {
    Fill(2);
    ds.Open();
    // Moves off the first record, so that the check after Cancel shows a return to the record that
    // was current and not a jump to the start.
    ds.Next();
    ds.Append();
    ds.Fields(0).SetValue(TValue::FromInt(99));
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(CurrentId(), 2);

    ds.Edit();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "N2"); // the buffer starts with the current values
    ds.FieldByName("Name").SetAsString("changed");
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "changed");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "N2");
    ds.Cancel(); // harmless in browse state
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

// The cursor stays on the edited record. The new name is checked twice, through the field and in
// the stored row, as the field alone could still be showing the buffer.
TEST_F(MemDataSetTest, EditAndPostReplacesTheCurrentRecord) {
    Fill(3);
    ds.Open();
    ds.Next();
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.FieldByName("Name").SetAsString("Bob");
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Bob");
    EXPECT_EQ(ds.Rows()[1][1], TValue::FromText("Bob"));
    EXPECT_EQ(ds.RecordCount(), 3);
}

// In browse state there is no buffer to write to, so writing a field raises. Edit or Append has to
// come first, and Post needs one of them too.
TEST_F(MemDataSetTest, WritesAndPostsNeedEditOrInsertState) {
    Fill(1);
    ds.Open();
    EXPECT_EQ(MessageOf([&] { ds.Fields(0).SetValue(TValue::FromInt(5)); }),
              "Dataset not in edit or insert mode");
    EXPECT_EQ(MessageOf([&] { ds.Fields(1).SetAsString("x"); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(CurrentId(), 1);
}

// A value is converted and checked before it enters the buffer. 1 << 40 is 1099511627776, far
// above the 32-bit limit. After both failures the old ID is still there, and the record does not
// count as modified, so moving away would not post it.
TEST_F(MemDataSetTest, BadValueLeavesTheBufferAsItWas) {
    Fill(1);
    ds.Open();
    ds.Edit();
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("ID").SetAsString("abc"); }), "'abc' is not a valid Integer");
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("ID").SetValue(TValue::FromInt(1LL << 40)); }),
              "'1099511627776' is out of range for Integer (-2147483648..2147483647)");
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_FALSE(ds.Modified());
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
}

// A move first settles the pending record. Next stores the edit of row 1 and then goes to row 2;
// First stores the appended row 3 and then goes to the start.
TEST_F(MemDataSetTest, MovingAwayPostsAModifiedRecord) {
    Fill(2);
    ds.Open();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("edited");
    ds.Next();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.Rows()[0][1], TValue::FromText("edited"));
    EXPECT_EQ(CurrentId(), 2);

    ds.Append();
    ds.FieldByName("ID").SetValue(TValue::FromInt(3));
    ds.First();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
    ExpectCursor(0, true, false);
}

// The Modified flag decides between storing and dropping. Without that rule, leaving an untouched
// new record would try to post NULLs and fail on the required ID.
TEST_F(MemDataSetTest, MovingAwayCancelsAnUnmodifiedRecord) {
    Fill(2);
    ds.Open();
    ds.Append();
    ds.First();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Append();
    ds.Append(); // a second Append drops the first, untouched, new record
    ds.Last();
    EXPECT_EQ(ds.RecordCount(), 2);
}

// A failed Post loses nothing: state, buffer and flag stay, so the missing value can be filled in
// and Post called again, as happens further down.
TEST_F(MemDataSetTest, FailedPostKeepsTheStateAndTheBuffer) {
    Fill(1);
    ds.Open();
    ds.Append();
    ds.FieldByName("Name").SetAsString("no id yet");
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Field 'ID' must have a value");
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "no id yet");
    EXPECT_EQ(ds.RecordCount(), 1);

    // A move that would post fails the same way and does not move.
    EXPECT_EQ(MessageOf([&] { ds.First(); }), "Field 'ID' must have a value");
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "no id yet");

    ds.FieldByName("ID").SetValue(TValue::FromInt(2));
    ds.Post();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ds.Rows()[1][1], TValue::FromText("no id yet"));

    ds.First();
    ds.Edit();
    // The same rule holds for an edit: clearing a required field is accepted in the buffer and
    // refused only by Post.
    ds.FieldByName("ID").Clear();
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Field 'ID' must have a value");
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.Rows()[0][0], TValue::FromInt(1)); // the stored record is untouched
    ds.Cancel();
    EXPECT_EQ(CurrentId(), 1);
}

// Eof stays false after the last record is deleted and the one before it becomes current. Only
// deleting the sole remaining record sets both flags.
TEST_F(MemDataSetTest, DeleteMovesToTheNextOrThePreviousRecord) {
    Fill(3);
    ds.Open();
    ds.Next();
    ds.Delete(); // middle: the next record becomes current
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3}));
    ExpectCursor(1, false, false);
    EXPECT_EQ(CurrentId(), 3);
    ds.Delete(); // last: the previous one
    ExpectCursor(0, false, false);
    EXPECT_EQ(CurrentId(), 1);
    ds.Delete(); // only: none is left
    ExpectCursor(-1, true, true);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(MemDataSetTest, DeletingUntilEofEmptiesTheDataset) {
    Fill(4);
    ds.Open();
    int deleted = 0;
    // After each Delete the following record moves up under the cursor, so the loop needs no Next.
    // The limit of 10 ends the test if Delete should ever stop shrinking the data set.
    while (!ds.Eof() && deleted < 10) {
        ds.Delete();
        ++deleted;
    }
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(ds.RecordCount(), 0);
}

// A record being inserted is not stored yet, so Delete amounts to Cancel here and both existing
// rows remain.
TEST_F(MemDataSetTest, DeleteWhileInsertingDropsTheNewRecordOnly) {
    Fill(2);
    ds.Open();
    ds.Append();
    ds.Fields(0).SetValue(TValue::FromInt(7));
    ds.Delete();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
}

// During an edit the record does exist, so the buffer is dropped and the stored row goes with it.
// The second row becomes current, and its name shows that nothing of the edit was left behind.
TEST_F(MemDataSetTest, DeleteWhileEditingDeletesTheRecord) {
    Fill(2);
    ds.Open();
    ds.Edit();
    ds.Fields(1).SetAsString("x");
    ds.Delete();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Ids(), (std::vector<int>{2}));
    EXPECT_EQ(ds.Fields(1).AsString(), "N2");
}

TEST_F(MemDataSetTest, ReadOnlyDatasetRefusesChanges) {
    Fill(1);
    // The row is added before this, and opening and reading still work. Edit and Append are
    // refused at once, not only at Post.
    ds.SetReadOnly(true);
    ds.Open();
    const std::string readOnly = "Cannot modify a read-only dataset";
    EXPECT_EQ(MessageOf([&] { ds.Edit(); }), readOnly);
    EXPECT_EQ(MessageOf([&] { ds.Append(); }), readOnly);
    EXPECT_EQ(MessageOf([&] { ds.Delete(); }), readOnly);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(MemDataSetTest, FieldsAreFoundIgnoringCase) {
    ds.Open();
    ASSERT_NE(ds.FindField("name"), nullptr);
    EXPECT_EQ(ds.FindField("NAME")->Index(), 1);
    EXPECT_EQ(ds.FindField("AmOuNt")->DataType(), ftBCD);
    // Letter case is ignored but blanks are not: the trailing blank makes this a different name.
    EXPECT_EQ(ds.FindField("Name "), nullptr);
}

// There are two ways to look up a field: FindField returns null for an optional one, FieldByName
// raises for one that must exist. The beginning of a name, such as "Nam", is no match for either
// of the lookups tried here.
TEST_F(MemDataSetTest, MissingFieldsAreNullOrAnError) {
    ds.Open();
    EXPECT_EQ(ds.FindField("Missing"), nullptr);
    EXPECT_EQ(ds.FindField("Nam"), nullptr);
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("Missing"); }), "Field 'Missing' not found");
    EXPECT_EQ(ds.FieldDefs().IndexOf("amount"), 2);
    EXPECT_EQ(ds.FieldDefs().IndexOf("amounts"), -1);
}

// Close differs from a move: a modified record is dropped, not posted. Opening again starts at the
// first record, not at the one that was current before.
TEST_F(MemDataSetTest, CloseDropsAnEditAndReopenStartsAgain) {
    Fill(3);
    ds.Open();
    ds.Last();
    ds.Edit();
    ds.Fields(1).SetAsString("lost");
    ds.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(ds.Rows()[2][1], TValue::FromText("N3"));
    ds.SetActive(true);
    ExpectCursor(0, true, false);
    EXPECT_EQ(ds.FieldCount(), 3); // fields are made once per opening, not added again
    EXPECT_EQ(ds.FieldDefs().Count(), 3);
}

// Rows go through the same conversion as field values: the text "5" becomes an integer, 42 becomes
// text and 1.5 a decimal. A row of the wrong length or with a value that does not convert is
// refused as a whole, so the count stays at 1.
TEST_F(MemDataSetTest, AddRowConvertsAndChecksTheRow) {
    ds.AddRow({TValue::FromText("5"), TValue::FromInt(42), TValue::FromFloat(1.5)});
    EXPECT_EQ(ds.Rows()[0][0], TValue::FromInt(5));
    EXPECT_EQ(ds.Rows()[0][1], TValue::FromText("42"));
    EXPECT_EQ(ds.Rows()[0][2], TValue::FromDecimal("1.5"));
    EXPECT_EQ(MessageOf([&] { ds.AddRow({TValue::FromInt(1)}); }), "A row of 1 values does not fit 3 fields");
    EXPECT_EQ(MessageOf([&] {
                  ds.AddRow({TValue::FromText("x"), TValue(), TValue()});
              }),
              "'x' is not a valid Integer");
    EXPECT_EQ(ds.RecordCount(), 1);
}

// An open data set without records has RecNo -1. The first row added gives the cursor a place to
// stand, just as if the data set had been opened with it, and ClearRows takes it away again.
TEST_F(MemDataSetTest, AddRowToAnOpenEmptyDatasetLandsOnIt) {
    ds.Open();
    Fill(1);
    ExpectCursor(0, true, false);
    EXPECT_EQ(CurrentId(), 1);
    ds.ClearRows();
    ExpectCursor(-1, true, true);
    EXPECT_EQ(MessageOf([&] { ds.SetFieldDefs(PeopleDefs()); }),
              "Cannot change the fields of an open dataset");
}

// ---- Notifications ----

TEST_F(MemDataSetTest, ObserversHearWhatHappens) {
    Fill(2);
    RecordingObserver observer;
    ds.AddObserver(&observer);
    ds.AddObserver(&observer); // once only
    ds.Open();
    // Opening reports the new state first and then the data. One T and one D also show that
    // registering the same observer twice had no effect.
    EXPECT_EQ(observer.Heard, "TD");
    observer.Heard.clear();
    ds.Next();
    EXPECT_EQ(observer.Heard, "S");
    observer.Heard.clear();
    ds.Edit();
    ds.Fields(1).SetAsString("x");
    ds.Post();
    // Edit gives T, the write to the field R, and Post T and D.
    EXPECT_EQ(observer.Heard, "TRTD");
    observer.Heard.clear();
    ds.RemoveObserver(&observer);
    ds.Close();
    EXPECT_EQ(observer.Heard, "");
}

// DisableControls counts its calls, so two of them need two EnableControls. Until the count is
// back at 0 nothing is sent, and what happened meanwhile is then reported as a single D.
TEST_F(MemDataSetTest, DisabledControlsHearOneChangeAtTheEnd) {
    Fill(3);
    RecordingObserver observer;
    ds.AddObserver(&observer);
    ds.Open();
    observer.Heard.clear();

    ds.DisableControls();
    ds.DisableControls(); // nested
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.Next();
    ds.Edit();
    ds.Fields(1).SetAsString("y");
    ds.Post();
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    EXPECT_EQ(observer.Heard, "");
    ds.Last();
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(observer.Heard, "D");

    // Nothing done meanwhile: nothing to tell.
    observer.Heard.clear();
    ds.DisableControls();
    ds.EnableControls();
    EXPECT_EQ(observer.Heard, "");
    ds.EnableControls(); // one too many does not go below zero
    // Had the surplus EnableControls taken the count to -1, this call would only bring it back to
    // 0 and the controls would still be enabled.
    ds.DisableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    ds.First();
    EXPECT_EQ(observer.Heard, "S");
    ds.RemoveObserver(&observer); // the observer dies first
}

// An observer removes itself from the list while that list is being gone through. The one
// registered after it must neither be skipped nor told twice.
TEST(DataSetObservers, AnObserverMayDetachWhileBeingTold) {
    struct SelfRemover : RecordingObserver {
        TDataSet* Owner = nullptr;
        void DataSetChanged() override {
            RecordingObserver::DataSetChanged();
            Owner->RemoveObserver(this);
        }
    } first;
    // Locals are destroyed in reverse order, so declaring the observer ahead of the data set keeps
    // it alive for the last notification.
    RecordingObserver second; // outlives the dataset below, as observers that stay attached must
    TFieldDefs defs;
    defs.Add("A", ftInteger);
    TMemDataSet ds(defs);
    first.Owner = &ds;
    ds.AddObserver(&first);
    ds.AddObserver(&second);
    ds.Open();
    ds.Close();
    // The first observer hears the state change and the D during which it detaches, and nothing of
    // Close. The second hears both pairs.
    EXPECT_EQ(first.Heard, "TD");
    EXPECT_EQ(second.Heard, "TDTD");
}

TEST(DataSetObservers, ObserversHearTheDatasetDie) {
    RecordingObserver observer;
    {
        // The inner block ends the data set's life while the observer lives on. It was never
        // opened, so its destruction is all there is to hear.
        TMemDataSet ds;
        ds.AddObserver(&observer);
    }
    EXPECT_EQ(observer.Heard, "X");
}

// ---- The default hooks, over a dataset that only goes forward ----

class ForwardOnlyDataSet : public TDataSet {
public:
    explicit ForwardOnlyDataSet(int rows) : m_rows(rows) {}
    // Close has to be called here: in the base class destructor the derived part is already gone,
    // and a virtual call would no longer reach InternalClose of this class.
    ~ForwardOnlyDataSet() override { Close(); }
    bool FailFirst = false;
    int Restarts = 0;

protected:
    void InternalOpen() override {
        // The definitions outlive a Close, so without Clear a second opening would add N once
        // more.
        MutableFieldDefs().Clear();
        MutableFieldDefs().Add("N", ftInteger);
    }
    void InternalClose() override {}
    // Returns whether there is a first record. It is also the one way back for this cursor, as no
    // hook steps backwards.
    bool InternalFirst() override {
        if (FailFirst)
            throw Exception("cursor lost");
        ++Restarts;
        m_at = 0;
        return m_rows > 0;
    }
    bool InternalNext() override {
        // At the last record it refuses without moving, so m_at stays on a valid record and its
        // value can still be read.
        if (m_at + 1 >= m_rows)
            return false;
        ++m_at;
        return true;
    }
    // The value is ten times the position, whichever field is asked for, so a test can tell from
    // it where the cursor itself stands and not just what RecNo claims.
    TValue InternalGetValue(int) override { return TValue::FromInt(m_at * 10); }

private:
    int m_rows;
    int m_at = 0;
};

// Last has to step forward to the end, and Prior has to start over and walk up to the record
// before. RecNo and the value must agree after that: record 3 reads 30, record 2 reads 20.
// RecordCount gives -1, as nothing here tells the base how many rows there are.
TEST(DataSetDefaults, PriorAndLastWorkOverForwardOnlyCursors) {
    ForwardOnlyDataSet ds(4);
    ds.Open();
    ds.Last();
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.Fields(0).Value().AsInt(), 30);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.Fields(0).Value().AsInt(), 20);
    EXPECT_EQ(ds.MoveBy(-5), -2);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.Fields(0).Value().AsInt(), 0);
    EXPECT_EQ(ds.RecordCount(), -1);
}

// Append and writing to the buffer succeed, because the data set was not set to read-only. The
// refusal comes at Post, where the base class finds no way to store the record. The insert then
// stays open until Cancel.
TEST(DataSetDefaults, EditingIsRefusedByTheBaseAndLeavesTheInsert) {
    ForwardOnlyDataSet ds(1);
    ds.Open();
    ds.Append();
    ds.Fields(0).SetValue(TValue::FromInt(1));
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.Cancel();
    EXPECT_EQ(MessageOf([&] { ds.Delete(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ds.RecNo(), 0);
}

// The exception comes after InternalOpen has already defined the field, so Open has to undo that
// part before passing the exception on. The second Open shows that nothing is left over: it
// succeeds with one field.
TEST(DataSetDefaults, AFailedOpenLeavesTheDatasetClosed) {
    ForwardOnlyDataSet ds(2);
    ds.FailFirst = true;
    EXPECT_EQ(MessageOf([&] { ds.Open(); }), "cursor lost");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    ds.FailFirst = false;
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 1);
}

} // namespace
