// The appender: records byte for byte as Append, setting the fields and Post
// write them, for every column type and for values of other kinds, with the
// same errors; the component's state after an append; refusals; a failed
// write reported at the latest at close.

#include "dbf_units/DbfAppender.h"

#include "DbfTestSupport.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfErrors.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace dbftest;

namespace {

using enum TFieldType;
using V = TValue;

// The values set on one record: (column, value) in the order they are set.
using TRow = std::vector<std::pair<int, TValue>>;

// A row with one value replaced (or added).
TRow With(TRow row, int column, TValue value) {
    // The row is taken by value, so the caller's base row stays as it was. A replaced value keeps
    // its place in the order of setting, while a new column is set last.
    for (auto& cell : row)
        if (cell.first == column) {
            cell.second = std::move(value);
            return row;
        }
    row.emplace_back(column, std::move(value));
    return row;
}

// What each row came to: empty when posted, else the error that stopped it.
using TMessages = std::vector<std::string>;

// Appends the rows through the dataset's editing: Append, each field's
// SetValue, Post; a row whose value or post raises is cancelled.
TMessages AppendThroughFields(TDbf& dbf, const std::vector<TRow>& rows) {
    // One message is kept per row, empty ones included, so that the two roads can be compared row
    // by row. Append stands outside the try: an error there is not a refused row and ends the
    // test.
    TMessages messages;
    for (const TRow& row : rows) {
        std::string message;
        dbf.Append();
        try {
            for (const auto& [column, value] : row)
                dbf.Fields(column).SetValue(value);
            dbf.Post();
        } catch (const Exception& e) {
            message = e.Message();
            // Leaves the edit state, so that the next row's Append starts from a clean record.
            dbf.Cancel();
        }
        messages.push_back(message);
    }
    return messages;
}

// The same through the appender; `asText` hands text values to SetText.
TMessages AppendThroughAppender(TDbf& dbf, const std::vector<TRow>& rows, bool asText) {
    // One appender serves all the rows, so whatever a refused row left behind would show in the
    // rows after it.
    TMessages messages;
    TDbfAppender appender(dbf);
    for (const TRow& row : rows) {
        std::string message;
        try {
            for (const auto& [column, value] : row) {
                // Only values of the Text kind go to SetText; nulls, numbers and bytes take
                // SetValue in both modes.
                if (asText && value.GetKind() == TValue::Kind::Text)
                    appender.SetText(column, std::get<std::string>(value.Raw()));
                else
                    appender.SetValue(column, value);
            }
            appender.Post();
        } catch (const Exception& e) {
            message = e.Message();
            // Drops the values already set before the refusal; otherwise they could end up in the
            // next row.
            appender.Cancel();
        }
        messages.push_back(message);
    }
    return messages;
}

// A table file with its date of last update (written at close) blanked.
Bytes TableBytes(const std::string& path) {
    Bytes bytes = ReadFile(path);
    // Bytes 1 to 3 of the header hold the date. Two files closed on either side of midnight would
    // differ there, although their records are equal. The size check keeps the fill within a short
    // or empty file.
    if (bytes.size() >= 4)
        std::fill(bytes.begin() + 1, bytes.begin() + 4, 0);
    return bytes;
}

// Every column type the engine writes, binary ones and narrow numbers too.
void CreateEveryType(const std::string& path) {
    // The row lists address columns by position: C is 0, N10_2 is 5, D is 6 and G is 14. A column
    // added anywhere but at the end shifts them all.
    TDbf dbf;
    dbf.SetTableName(path);
    TDbfFieldDefs& defs = dbf.FieldDefs();
    defs.AddFieldDef("C", ftString, 6, false);
    defs.AddFieldDef("N3", ftSmallint, 3, false);
    defs.AddFieldDef("N7", ftInteger, 7, false);
    defs.AddFieldDef("N20", ftLargeint, 0, false);
    defs.AddFieldDef("F", ftFloat, 0, false);
    TDbfFieldDef& decimals = defs.AddFieldDef("N10_2", ftFloat, 0, false);
    // Ten characters with two decimals leave seven digits before the point: 1234567.89 fills the
    // column exactly, while 12345678.9 would need eleven characters as 12345678.90.
    decimals.SetStoredLayout(10, 2);
    decimals.SetNativeFieldType('N');
    defs.AddFieldDef("D", ftDate, 0, false);
    defs.AddFieldDef("L", ftBoolean, 0, false);
    defs.AddFieldDef("AT", ftDateTime, 0, false);
    defs.AddFieldDef("AUTO", ftAutoInc, 0, false);
    // The native type is set explicitly here and on the next line to get the binary column forms
    // instead of the ones chosen from the field type.
    defs.AddFieldDef("I", ftInteger, 0, false).SetNativeFieldType('I');
    defs.AddFieldDef("O", ftFloat, 0, false).SetNativeFieldType('O');
    defs.AddFieldDef("M", ftMemo, 0, false);
    defs.AddFieldDef("B", ftBlob, 0, false);
    defs.AddFieldDef("G", ftGraphic, 0, false);
    dbf.CreateTableFromDefs();
}

// Each varied row differs from the base row in one cell, so a difference between the two files
// points to a single column and value. A change to the list can change the number of refused rows,
// which the first test states as a fixed count.
std::vector<TRow> EveryTypeRows() {
    const TRow base = {{0, V::FromText("abc")},
                       {1, V::FromInt(12)},
                       {2, V::FromInt(1234)},
                       {3, V::FromInt(-5)},
                       {4, V::FromFloat(3.25)},
                       {5, V::FromFloat(12.5)},
                       {6, V::FromDate({2024, 2, 29})},
                       {7, V::FromBool(true)},
                       {8, V::FromDateTime({{2024, 2, 29}, {13, 45, 10, 125000}})},
                       {9, V::FromInt(7)},
                       {10, V::FromInt(-1)},
                       {11, V::FromFloat(-2.5)},
                       {12, V::FromText("memo")},
                       {13, V::FromBytes(std::string("\x00\x01", 2))},
                       {14, V::FromBytes("GIF89a")}};
    // Many values sit at an edge of their column: 999 and -99 both fill N(3) and 1000 does not
    // fit, 9999999 fills seven digits and 10000000 needs eight, and the smallest 64-bit integer
    // takes 20 characters with its sign. Others are of a kind the column has to convert or refuse.
    const std::pair<int, TValue> cells[] = {
        {0, V::FromText("Ёлка")},
        {0, V::FromText("longer than six")},
        {0, V::FromInt(42)},
        {0, V::FromBool(false)},
        {0, V::Null()},
        {0, V::FromText("")},
        {1, V::FromInt(999)},
        {1, V::FromInt(-99)},
        {1, V::FromInt(1000)},  // too long for N(3)
        {1, V::FromInt(40000)}, // out of the Smallint range
        {1, V::FromText("12")},
        {1, V::FromText("")},
        {1, V::FromFloat(2.5)}, // not whole
        {2, V::FromInt(9999999)},
        {2, V::FromInt(10000000)},
        {2, V::FromInt(2147483648LL)},
        {3, V::FromInt(std::numeric_limits<std::int64_t>::min())},
        {3, V::FromDecimal("123")},
        {3, V::FromText("abc")},
        {4, V::FromFloat(1e25)},
        {4, V::FromFloat(std::nan(""))},
        {4, V::FromFloat(-0.0)},
        {4, V::FromFloat(1e-300)},
        {4, V::FromInt(3)},
        {5, V::FromFloat(1234567.891)},
        {5, V::FromFloat(123456789.5)},
        {5, V::FromFloat(-0.005)},
        {6, V::FromDate({2023, 2, 30})}, // no such day
        {6, V::FromDate({10000, 1, 1})},
        {6, V::FromDate({1, 1, 1})},
        {6, V::FromDate({9999, 12, 31})},
        {6, V::FromDateTime({{2020, 5, 6}, {1, 2, 3, 0}})},
        {6, V::FromText("2024-13-01")},
        {7, V::FromBool(false)},
        {7, V::FromInt(2)},
        {7, V::FromText("yes")},
        {8, V::FromDate({2020, 5, 6})},
        {8, V::FromText("2024-01-02 03:04")},
        {9, V::FromInt(2147483647)},
        {9, V::FromInt(-2147483649LL)},
        {10, V::FromInt(2147483648LL)},
        {10, V::FromText("-7")},
        {11, V::FromInt(5)},
        {12, V::FromText("Кириллица")},
        {12, V::FromInt(5)},
        {12, V::FromText("")},
        {13, V::FromText("text")},
        {13, V::FromInt(1)},
        {14, V::FromBytes(std::string(2000, '\x7f'))},
    };
    // The unchanged base row must stay first, because EveryTypeTextRows takes it with front().
    std::vector<TRow> rows = {base};
    for (const auto& [column, value] : cells)
        rows.push_back(With(base, column, value));
    rows.push_back({});                                          // every column empty
    // The memo comes first in the list, so it is set before the null; pairs are applied in the
    // order given, not in column order.
    rows.push_back({{12, V::FromText("memo")}, {1, V::Null()}}); // a memo, then nothing
    return rows;
}

// Numbers, dates and logicals given as texts, in the forms the appender
// writes straight from the text and in those that take the value's road.
std::vector<TRow> EveryTypeTextRows() {
    // Copied, not bound by reference: front() refers into a temporary vector that is gone after
    // this statement.
    const TRow base = EveryTypeRows().front();
    // Close variants of one text stand together, such as "12", " 12", "+5" and "007", or "True",
    // "true" and "T". Whichever way the appender handles a form, its bytes or its error must equal
    // those of the field's own conversion.
    const std::pair<int, const char*> cells[] = {
        {1, "12"},
        {1, "-99"},
        {1, "999"},
        {1, "1000"},
        {1, "40000"},
        {1, "007"},
        {1, "+5"},
        {1, " 12"},
        {1, "-0"},
        {1, "1.0"},
        {1, "abc"},
        {2, "9999999"},
        {2, "10000000"},
        {2, "2147483648"},
        {3, "-9223372036854775808"},
        {3, "9223372036854775808"},
        {3, "12345678901234567890"},
        {4, "3.25"},
        {4, "-0"},
        {4, "0.1"},
        {4, "1e5"},
        {4, "12."},
        {4, "0.30000000000000004"},
        {4, "123456789012345678901"},
        {4, "1.005"},
        {4, "-12.50000000001"},
        {5, "12.5"},
        {5, "1234567.89"},
        {5, "12345678.9"},
        {5, "99999999.99"},
        {5, "0.005"},
        {5, "-0.5"},
        {5, "1.239"},
        {6, "2024-02-29"},
        {6, "2023-02-29"},
        {6, "0000-01-01"},
        {6, "9999-12-31"},
        {6, "2024-1-5"},
        {6, "2024-01-05 10:00"},
        {6, " 2024-01-05"},
        {7, "True"},
        {7, "False"},
        {7, "true"},
        {7, "T"},
        {7, "0"},
        {7, "yes"},
    };
    std::vector<TRow> rows;
    for (const auto& [column, text] : cells)
        rows.push_back(With(base, column, V::FromText(text)));
    return rows;
}

// A dBase 7 table whose autoincrement column new records take their numbers from.
void WriteDbase7(const std::string& path) {
    // Built by hand from a 68-byte header, two 48-byte column descriptors and a terminator, so the
    // header length stored at offset 8 is 68 + 96 + 1 = 165. The record length at offset 10 is 11:
    // the deletion flag, four bytes of ID and six of N. These sums must follow any change of the
    // columns. The record count stays zero.
    Bytes b(68, 0);
    b[0] = 0x04;
    PutLE16(b, 8, 68 + 2 * 48 + 1);
    PutLE16(b, 10, 1 + 4 + 6);
    Bytes id(48, 0);
    id[0] = 'I';
    id[1] = 'D';
    id[32] = '+';
    id[33] = 4;
    PutLE32(id, 42, 5);
    Bytes name(48, 0);
    name[0] = 'N';
    name[32] = 'C';
    name[33] = 6;
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), name.begin(), name.end());
    // 0x0D ends the column descriptors, and 0x1A is the end-of-file mark, which directly follows
    // as there are no records.
    b.push_back(0x0D);
    b.push_back(0x1A);
    WriteFile(path, b);
}

// Fills two equally made tables with the same rows, one through the fields and one through the
// appender, and compares error messages, table bytes and memo bytes. Every case runs twice, with
// text values given to SetValue and then to SetText.
TEST(DbfAppender, WritesTheBytesOfAppendSetValueAndPost) {
    SetDbfOemCodePage("cp866");
    struct TCase {
        const char* Name;
        void (*Make)(const std::string& path);
        std::vector<TRow> Rows;
        // Comparing the two roads alone would also pass if both refused every row or none, so the
        // number of refusals is fixed here as well.
        long Refused; // rows whose value or post raises
    };
    const TCase cases[] = {
        {"every column type", CreateEveryType, EveryTypeRows(), 15},
        {"numbers, dates and logicals as texts", CreateEveryType, EveryTypeTextRows(), 16},
        {"a dBase 7 table with a counter",
         WriteDbase7,
         {{{1, V::FromText("a")}}, {{1, V::FromText("b")}, {0, V::FromInt(100)}}, {{0, V::Null()}}, {}},
         0},
    };
    for (const TCase& c : cases) {
        for (const bool asText : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (asText ? ", texts by SetText" : ""));
            TTempDir dir;
            // The two tables have different names, so messages that quoted the file name would not
            // compare equal.
            const std::string before = dir / "before.dbf";
            const std::string after = dir / "after.dbf";
            c.Make(before);
            c.Make(after);
            TMessages expected;
            TMessages messages;
            {
                // Each component lives in its own block, so both tables are closed and their files
                // complete before the bytes are compared.
                TDbf dbf;
                dbf.SetTableName(before);
                dbf.Open();
                expected = AppendThroughFields(dbf, c.Rows);
            }
            {
                TDbf dbf;
                dbf.SetTableName(after);
                dbf.Open();
                messages = AppendThroughAppender(dbf, c.Rows, asText);
            }
            EXPECT_EQ(messages, expected);
            EXPECT_EQ(
                std::count_if(expected.begin(), expected.end(), [](const auto& m) { return !m.empty(); }),
                c.Refused);
            // Compared inside EXPECT_TRUE so that a mismatch prints the short text and not two
            // whole files.
            EXPECT_TRUE(TableBytes(after) == TableBytes(before)) << "the table files differ";
            EXPECT_TRUE(ReadFile(dir / "after.dbt") == ReadFile(dir / "before.dbt"))
                << "the memo files differ";
        }
    }
    SetDbfOemCodePage("");
}

// Counts what attached controls hear.
class TCountingObserver : public TDataSetObserver {
public:
    int Changes = 0;
    void DataSetChanged() override { ++Changes; }
};

// Checks the dataset's state after posts by the appender, then alternates the appender with the
// dataset's own editing while the appender stays alive.
TEST(DbfAppender, TheAppendedRecordIsTheCurrentOne) {
    TTempDir dir;
    TDbf dbf;
    dbf.SetTableName(dir / "cur.dbf");
    dbf.FieldDefs().AddFieldDef("N", ftInteger, 0, false);
    dbf.FieldDefs().AddFieldDef("M", ftMemo, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    TCountingObserver observer;
    // Attached after Open, so the counter does not include what opening the table announces.
    dbf.AddObserver(&observer);
    TDbfAppender appender(dbf);
    for (int n = 1; n <= 2; ++n) {
        appender.SetValue(0, V::FromInt(n));
        appender.SetText(1, "memo " + std::to_string(n));
        appender.Post();
    }
    // Four values were set and two records posted: observers hear one change per post and none per
    // value.
    EXPECT_EQ(observer.Changes, 2);
    EXPECT_EQ(dbf.RecordCount(), 2);
    // Record numbers start at zero, so the second record is number 1.
    EXPECT_EQ(dbf.RecNo(), 1);
    EXPECT_FALSE(dbf.Eof());
    EXPECT_EQ(dbf.Fields(0).AsString(), "2");
    EXPECT_EQ(dbf.Fields(1).AsString(), "memo 2");
    // A cancelled record leaves nothing; the dataset's own editing goes on after.
    appender.SetValue(0, V::FromInt(99));
    appender.Cancel();
    dbf.Append();
    dbf.Fields(0).SetValue(V::FromInt(3));
    dbf.Post();
    // The appender made before the dataset's own Append and Post still works and adds its record
    // after theirs.
    appender.SetValue(0, V::FromInt(4));
    appender.Post();
    std::vector<std::string> seen;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        seen.push_back(dbf.Fields(0).AsString() + "/" + dbf.Fields(1).AsString());
    // The cancelled 99 is absent, and the last two records have empty memos: "memo 2" from the
    // earlier record must not carry over.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/memo 1", "2/memo 2", "3/", "4/"}));
    // The observer is declared after the dataset and so destroyed before it; it has to be detached
    // while both exist.
    dbf.RemoveObserver(&observer);
}

TEST(DbfAppender, RefusesClosedAndReadOnlyTables) {
    TTempDir dir;
    {
        TDbf maker; // the table and its memo file
        maker.SetTableName(dir / "t.dbf");
        maker.FieldDefs().AddFieldDef("A", TFieldType::ftString, 3, false);
        maker.FieldDefs().AddFieldDef("M", TFieldType::ftMemo, 0, false);
        maker.CreateTableFromDefs();
    }
    // Gives the text of the error an action raises, or "no error", so that refusals can be
    // compared as strings. The explicit std::string keeps both returns of one type, which the
    // lambda's deduced return type needs.
    auto message = [](auto&& action) {
        try {
            action();
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    EXPECT_EQ(message([&] { TDbfAppender appender(dbf); }),
              "Cannot perform this operation on a closed dataset");
    dbf.Open();
    {
        TDbfAppender appender(dbf);
        // The table has columns 0 and 1, so 2 is the first index out of range.
        EXPECT_EQ(message([&] { appender.SetValue(2, V::FromText("x")); }), "Field index 2 out of range");
        // Composed while the table is open and used for both refusals below: the appender belongs
        // to the opening it was made on, and opening the same file again does not revive it.
        const std::string closed = "Cannot append to " + dbf.TablePath() + ": the table was closed";
        dbf.Close();
        EXPECT_EQ(message([&] { appender.SetValue(0, V::FromText("x")); }), closed);
        dbf.Open(); // another opening: the appender's columns are not its
        EXPECT_EQ(message([&] { appender.Post(); }), closed);
    }
    dbf.Close();
    dbf.ReadOnly = true;
    dbf.Open();
    // The refusal comes from the constructor, before any value is set.
    EXPECT_EQ(message([&] { TDbfAppender appender(dbf); }), "Cannot modify a read-only dataset");
    dbf.Close();
    // A memo value needs the memo file, on either road.
    std::filesystem::remove(dir / "t.dbt");
    dbf.ReadOnly = false;
    dbf.OpenMode = TDbfOpenMode::omNormal;
    // Lets the table open without its memo file, so that the error arises from storing the value
    // and not from opening.
    dbf.IgnoreMissingMemo = true;
    dbf.Open();
    dbf.Append();
    const std::string viaField = message([&] { dbf.Fields(1).SetValue(V::FromText("memo")); });
    // Ends the dataset's own edit before an appender is made on it.
    dbf.Cancel();
    TDbfAppender appender(dbf);
    EXPECT_EQ(message([&] { appender.SetValue(1, V::FromText("memo")); }), viaField);
    // The comparison above would also hold if both roads reported "no error", so the text itself
    // is checked too.
    EXPECT_NE(viaField.find("Cannot store a memo value"), std::string::npos) << viaField;
}

TEST(DbfAppender, AFailedWriteIsReportedAtTheLatestWhenTheTableCloses) {
    TTempDir dir;
    WriteFile(dir / "w.dbf", MakeTable({{"A", 'C', 3}}, {}));
    // Declared before the scope and the table, so it is destroyed after them and is still there
    // for any write made while the table is torn down.
    TFaultyFileSystem fs;
    TFileSystemScope scope(fs);
    TDbf dbf;
    dbf.SetTableName(dir / "w.dbf");
    dbf.Open();
    // Set after Open, so that the limit applies to the writes of the appends and the close, not to
    // opening the table.
    fs.WriteBudget = 2;
    std::optional<std::string> error;
    try {
        TDbfAppender appender(dbf);
        // Each record is four bytes, the deletion flag and "abc", so the loop hands over 20000
        // bytes in small pieces.
        for (int i = 0; i < 5000; ++i) { // appends are gathered; the failed transfer raises
            appender.SetText(0, "abc");
            appender.Post();
        }
        // Inside the try because gathered records may be transferred only here, in which case
        // closing is what raises the error.
        dbf.Close();
    } catch (const EDbfFileError& e) {
        error = e.Message();
    }
    // Stops the test when nothing was raised, since the next line dereferences the optional.
    ASSERT_TRUE(error.has_value()) << "no error";
    EXPECT_NE(error->find("bytes written"), std::string::npos) << *error;
    // The table is expected to be closed whichever call raised; when a Post does, the Close above
    // is skipped.
    EXPECT_FALSE(dbf.Active());
}

} // namespace
