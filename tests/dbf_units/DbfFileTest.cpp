// The table file: byte-exact tables, header checks and their messages, the
// header layouts of the dBase families, the record cursor, and damaged files.

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfMessages.h"
#include "dbf_units/UDbfFile.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace dbftest;

namespace {

// Holds a table file as the engine does (one user).
struct TTable {
    // The single reference this object holds, taken in the constructor and given back in the
    // destructor. There is no delete here, so the end of the file object's life is left to
    // Release.
    TDbfFile* File;
    // The unique_ptr keeps ownership until AddRef has returned. If AddRef throws, the half-built
    // TTable gets no destructor call, and the unique_ptr is what frees the file object.
    explicit TTable(const std::string& path, bool readOnly = false) {
        auto file = std::make_unique<TDbfFile>(path, false, false, readOnly);
        file->AddRef();
        File = file.release();
    }
    ~TTable() { File->Release(); }
    TDbfFile* operator->() const { return File; }
};

// Walks the table from First to Eof and gathers one column as text, so the caller's record
// position is lost and the table is left at its end. Deleted records appear only when ShowDeleted
// was set before.
std::vector<std::string> Column(TDbf& dbf, int field) {
    std::vector<std::string> out;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        out.push_back(dbf.Fields(field).AsString());
    return out;
}

// Decodes one column from a raw record, whose first byte is the deletion flag. A null column and
// an empty text both come back as an empty string, so use GetFieldValue directly where the
// difference matters.
std::string ColumnText(TDbfFile& file, int column, const Bytes& record) {
    TDbfValue v;
    if (!GetFieldValue(file, column, TFieldType::ftString, &v, record.data()))
        return {};
    return v.Text;
}

// The three date bytes of the header as year, month, day in local time. tm_year counts from 1900
// and tm_mon from 0, so 5 March 2024 gives 124, 3, 5.
Bytes TodayBytes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {static_cast<std::uint8_t>(local.tm_year & 0xFF), static_cast<std::uint8_t>(local.tm_mon + 1),
            static_cast<std::uint8_t>(local.tm_mday)};
}

// Builds a table through the engine itself, where MakeTable builds the bytes by hand. Row values
// go to the columns by position, and a row shorter than the column list leaves the remaining
// columns unset. An existing table at the path is replaced.
void CreateWith(const std::string& path, const std::vector<std::tuple<std::string, TFieldType, int>>& columns,
                const std::vector<std::vector<std::string>>& rows) {
    TDbf dbf;
    dbf.SetTableName(path);
    for (const auto& [name, type, size] : columns)
        dbf.FieldDefs().AddFieldDef(name, type, size, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    for (const auto& row : rows) {
        dbf.Append();
        for (std::size_t i = 0; i < row.size(); ++i)
            dbf.Fields(static_cast<int>(i)).SetAsString(row[i]);
        dbf.Post();
    }
    // Closed here so that the header and end marker are on disk before the caller compares bytes.
    dbf.Close();
}

// The 72 bytes are 32 of fixed header, 32 for one descriptor, the terminator, a 6-byte record and
// the end marker: 32 + 32 + 1 + 6 + 1.
TEST(DbfFileTest, OneColumnOneRecordTableIs72Bytes) {
    TTempDir dir;
    CreateWith(dir / "t.dbf", {{"NAME", TFieldType::ftString, 5}}, {{"ABC"}});
    Bytes expected{0x03};
    const Bytes today = TodayBytes();
    expected.insert(expected.end(), today.begin(), today.end());
    // Little-endian fields: record count 1, header length 0x0041 = 65, and record length 6, which
    // is the flag byte plus 5 of text.
    Append(expected, {0x01, 0, 0, 0, 0x41, 0x00, 0x06, 0x00});
    // Fills bytes 12 to 28, so that the language byte lands at offset 29 and two more zeros
    // complete the 32 bytes.
    Zeros(expected, 17);
    // The language byte of the table's code page, the OEM code page.
    Append(expected, {LanguageByteOfCodePage(DbfOemCodePage()), 0, 0});
    Append(expected, "NAME");
    // The name takes 11 bytes, zero-filled: 4 letters and 7 zeros. The type letter then stands at
    // offset 11 of the descriptor and the width at offset 16.
    Zeros(expected, 7);
    Append(expected, {0x43, 0, 0, 0, 0, 0x05, 0x00});
    Zeros(expected, 14);
    Append(expected, {0x0D});
    // A blank flag byte for a live record, then the text padded on the right with blanks to the
    // column's 5 bytes.
    Append(expected, " ABC  ");
    Append(expected, {0x1A});
    ASSERT_EQ(expected.size(), 72u);
    EXPECT_EQ(ReadFile(dir / "t.dbf"), expected);
}

TEST(DbfFileTest, TwoColumnTableIs98BytesAndGrowsByItsRecords) {
    TTempDir dir;
    CreateWith(dir / "two.dbf", {{"NAME", TFieldType::ftString, 20}, {"QTY", TFieldType::ftInteger, 20}}, {});
    Bytes b = ReadFile(dir / "two.dbf");
    ASSERT_EQ(b.size(), 98u);
    EXPECT_EQ(b[0], 0x03);
    EXPECT_EQ(Bytes(b.begin() + 1, b.begin() + 4), TodayBytes());
    // Two descriptors give 32 + 2 * 32 + 1 = 97 header bytes; the end marker makes the 98 of the
    // empty table.
    EXPECT_EQ(b[8] | (b[9] << 8), 97);
    // One flag byte plus 20 for each column. The integer column keeps the width it was defined
    // with, because numbers are stored as text.
    EXPECT_EQ(b[10] | (b[11] << 8), 41);
    EXPECT_EQ(b[96], 0x0D);
    EXPECT_EQ(b[97], 0x1A);

    // The same path again: the table must be replaced, not extended. Three records then make 98 +
    // 3 * 41 = 221 bytes, still with a single end marker.
    CreateWith(dir / "two.dbf", {{"NAME", TFieldType::ftString, 20}, {"QTY", TFieldType::ftInteger, 20}},
               {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    b = ReadFile(dir / "two.dbf");
    ASSERT_EQ(b.size(), 98u + 3 * 41);
    EXPECT_EQ(b[4], 3);
    EXPECT_EQ(b.back(), 0x1A);
}

TEST(DbfFileTest, NamesAreCutToTenAndReadBackUpperCased) {
    TTempDir dir;
    CreateWith(dir / "n.dbf", {{"abcdefghijkl", TFieldType::ftString, 3}}, {});
    const Bytes b = ReadFile(dir / "n.dbf");
    // The file keeps the name as it was typed, cut from 12 letters to 10. Upper case appears only
    // when the descriptor is read back, and the lookup below ignores case.
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 42), "abcdefghij");
    // Offset 42 is the eleventh byte of the name field, which has to stay zero to end a name of
    // full length.
    EXPECT_EQ(b[42], 0);
    TTable table(dir / "n.dbf");
    EXPECT_EQ(table->FileFieldDefs()[0].Name(), "ABCDEFGHIJ");
    EXPECT_NE(table->FindFieldDef("AbcdefghiJ"), nullptr);
}

TEST(DbfFileTest, RecordCountMismatchWarnsAndUsesTheFileLength) {
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb", "ccc", "ddd"});
    // Bytes 4 to 7 hold the record count. The header now claims 5 while the file has room for
    // exactly 4, and the file length wins.
    PutLE32(b, 4, 5);
    WriteFile(dir / "c.dbf", b);
    // Set up before the table because the warning is given while TTable's constructor opens the
    // file.
    TMessages messages;
    TTable table(dir / "c.dbf");
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_EQ(messages.Texts[0], "Invalid Record Count,\rRecordCount in Hdr : 5\rexpected : 4");
    EXPECT_EQ(table->RecordCount(), 4);
}

TEST(DbfFileTest, RecordSizeMismatchWarnsAndReadsWithTheHeaderSize) {
    TTempDir dir;
    // The last argument makes each record one byte longer than its columns need: 5 in the header
    // against 1 + 3 = 4.
    WriteFile(dir / "s.dbf", MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"}, 0x03, 1));
    TMessages messages;
    TTable table(dir / "s.dbf");
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_EQ(messages.Texts[0], "Invalid Record Size,\rRecord Size in Hdr : 5\rExpected : 4");
    EXPECT_EQ(table->RecordSize(), 5);
    Bytes record(5);
    // Record 2 shows which step is used: with 4 bytes instead of 5 the read would start one byte
    // early and the text would be shifted. Record 1 would look right either way. The buffer must
    // hold a whole record, flag byte included.
    table->ReadRecord(2, record.data());
    EXPECT_EQ(ColumnText(*table.File, 0, record), "bbb");
}

TEST(DbfFileTest, ReadOnlyOpenAndCloseLeavesTheFileUnchanged) {
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"});
    PutLE32(b, 4, 7); // a wrong count is not repaired either
    b.pop_back();     // nor a missing end marker
    WriteFile(dir / "ro.dbf", b);
    TMessages messages;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "ro.dbf");
        dbf.ReadOnly = true;
        dbf.Open();
        EXPECT_EQ(dbf.FieldByName("A").AsString(), "aaa");
        // The refused Append must leave no trace either, as the byte comparison at the end also
        // covers it.
        EXPECT_THROW(dbf.Append(), Exception);
        dbf.Close();
    }
    EXPECT_EQ(ReadFile(dir / "ro.dbf"), b);
}

TEST(DbfFileTest, ReadWriteCloseWithoutChangesLeavesTheFileUnchanged) {
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"});
    PutLE32(b, 4, 7); // a wrong count is repaired only when the header is written
    WriteFile(dir / "rw.dbf", b);
    TMessages messages;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "rw.dbf");
        dbf.Open();
        // Open already stands on the first record, so the walk needs no First. Reading every
        // record shows that moving and decoding do not mark the table as changed.
        for (; !dbf.Eof(); dbf.Next())
            dbf.Fields(0).AsString();
        dbf.Close();
    }
    EXPECT_EQ(ReadFile(dir / "rw.dbf"), b);
}

TEST(DbfFileTest, PostedEditChangesOnlyTheDate) {
    TTempDir dir;
    const Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"});
    WriteFile(dir / "rw.dbf", b);
    {
        TDbf dbf;
        dbf.SetTableName(dir / "rw.dbf");
        dbf.Open();
        dbf.Edit();
        dbf.Fields(0).SetAsString("aaa"); // the same value: the record is written as it was
        dbf.Post();
        dbf.Close();
    }
    Bytes after = ReadFile(dir / "rw.dbf");
    ASSERT_EQ(after.size(), b.size());
    EXPECT_EQ(Bytes(after.begin() + 1, after.begin() + 4), TodayBytes());
    // The old date is put back into the copy, so one comparison can cover every other byte of the
    // file.
    std::copy(b.begin() + 1, b.begin() + 4, after.begin() + 1);
    EXPECT_EQ(after, b);
}

// Position 0 is the place before the first record and RecordCount + 1 the place after the last.
// Next and Prev return false when they arrive at an end, and repeated calls do not go beyond it.
TEST(DbfFileTest, CursorStaysInsideItsEnds) {
    TTempDir dir;
    WriteFile(dir / "k.dbf", MakeTable({{"A", 'C', 1}}, {"a", "b", "c"}));
    TTable table(dir / "k.dbf");
    TDbfCursor cursor(table.File);
    // Position 8 in a table of 3 records: Next has to pull it back to 4, not count on to 9.
    cursor.Position = table->RecordCount() + 5;
    EXPECT_FALSE(cursor.Next());
    EXPECT_EQ(cursor.Position, 4);
    cursor.Position = 1;
    EXPECT_FALSE(cursor.Prev());
    EXPECT_EQ(cursor.Position, 0);
    EXPECT_FALSE(cursor.Prev());
    EXPECT_EQ(cursor.Position, 0);
    // Last goes behind the last record, not onto it, so the Prev that follows returns true and
    // stands on record 3.
    cursor.Last();
    EXPECT_EQ(cursor.Position, 4);
    EXPECT_TRUE(cursor.Prev());
    EXPECT_EQ(cursor.Position, 3);

    WriteFile(dir / "empty.dbf", MakeTable({{"A", 'C', 1}}, {}));
    TTable empty(dir / "empty.dbf");
    TDbfCursor none(empty.File);
    // With no records Last gives 0, not RecordCount + 1 = 1.
    none.Last();
    EXPECT_EQ(none.Position, 0);
}

TEST(DbfFileTest, AStarFlagIsDeletedAZeroFlagLive) {
    TTempDir dir;
    // The two-character rows bring their own flag byte for a column of width 1. The explicit
    // length is needed for the zero flag, since a plain literal would end at its first byte.
    WriteFile(dir / "d.dbf", MakeTable({{"A", 'C', 1}}, {"a", "*b", std::string("\0c", 2), "d"}));
    TDbf dbf;
    dbf.SetTableName(dir / "d.dbf");
    dbf.Open();
    std::string seen;
    for (; !dbf.Eof(); dbf.Next())
        seen += dbf.Fields(0).AsString();
    // A zero flag is live, as other programs leave it.
    EXPECT_EQ(seen, "acd");
    // The count includes the deleted record, although the walk above showed only three.
    EXPECT_EQ(dbf.RecordCount(), 4);
    dbf.Close();
    dbf.ShowDeleted = true;
    dbf.Open();
    seen.clear();
    for (; !dbf.Eof(); dbf.Next())
        seen += dbf.Fields(0).AsString();
    EXPECT_EQ(seen, "abcd");
}

// ---- the end of the records --------------------------------------------------

struct TEndCase {
    const char* Name;
    // GoogleTest finds this friend by argument lookup and prints the case's name in its reports
    // instead of a dump of the object's bytes.
    friend void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.Name; }
    std::string Tail; // the bytes after the two records of the header's count
    int Records;      // records counted
    bool Message;     // the record count message is given
};

class EndOfRecordsTest : public ::testing::TestWithParam<TEndCase> {};

// The header says 2 records of 4 bytes each, and the tail decides whether a third is counted.
// Length alone is not enough: a marker padded to 4 bytes is as long as a record, so the first byte
// of the tail has to be looked at.
TEST_P(EndOfRecordsTest, CountsOnlyWholeRecords) {
    const TEndCase& c = GetParam();
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"});
    b.pop_back(); // the end marker
    Append(b, c.Tail);
    WriteFile(dir / "end.dbf", b);
    TMessages messages;
    TDbf dbf;
    dbf.SetTableName(dir / "end.dbf");
    // Makes the walk visit records whatever their flag, so that the number of visited records can
    // be compared with RecordCount.
    dbf.ShowDeleted = true;
    dbf.Open();
    EXPECT_EQ(dbf.RecordCount(), c.Records);
    EXPECT_EQ(messages.Texts.size(), c.Message ? 1u : 0u);
    // EXPECT does not stop the test, so the list is checked again before it is indexed.
    if (c.Message && !messages.Texts.empty()) {
        EXPECT_EQ(messages.Texts[0], "Invalid Record Count,\rRecordCount in Hdr : 2\rexpected : 3");
    }
    EXPECT_EQ(Column(dbf, 0).size(), static_cast<std::size_t>(c.Records));
    dbf.Close();
    // The table was opened for writing, yet neither the odd tail nor a wrong count may be put
    // right when nothing was changed.
    EXPECT_EQ(ReadFile(dir / "end.dbf"), b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfRecordsTest,
    ::testing::Values(TEndCase{"Marker", "\x1A", 2, false}, TEndCase{"NoMarker", "", 2, false},
                      // dBase III+ pads the marker with blanks to a whole record.
                      TEndCase{"MarkerPaddedToARecord", "\x1A   ", 2, false},
                      TEndCase{"PaddedMarkerAndOneMoreByte", "\x1A   \x1A", 2, false},
                      // Past the marker after the header's count: no records.
                      TEndCase{"MarkerThenOtherBytes", "\x1Ax  ", 2, false},
                      TEndCase{"MarkerThenZeros", std::string("\x1A\0\0\0", 4), 2, false},
                      TEndCase{"BlankRecordWithoutMarker", "    ", 3, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DbfFileTest, AnAppendedRecordTakesThePaddedMarkersPlace) {
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"});
    // MakeTable has already written the marker; three blanks after it fill up the 4 bytes of a
    // record.
    Append(b, "   ");
    WriteFile(dir / "pad.dbf", b);
    {
        TDbf dbf;
        dbf.SetTableName(dir / "pad.dbf");
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("ccc");
        dbf.Post();
        EXPECT_EQ(dbf.RecordCount(), 3);
        dbf.Close();
    }
    // The new record overwrites the padded marker and a fresh single marker follows. The file goes
    // from 65 + 8 + 4 = 77 bytes to 65 + 12 + 1 = 78.
    Bytes expected = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb", "ccc"});
    const Bytes after = ReadFile(dir / "pad.dbf");
    ASSERT_EQ(after.size(), expected.size());
    std::copy(after.begin() + 1, after.begin() + 4, expected.begin() + 1); // the date
    EXPECT_EQ(after, expected);
    // Opens the result once more: a count left at 2, or padding left behind the records, would
    // show up as a message or a wrong row.
    TMessages messages;
    TDbf dbf;
    dbf.SetTableName(dir / "pad.dbf");
    dbf.Open();
    EXPECT_EQ(Column(dbf, 0), (std::vector<std::string>{"aaa", "bbb", "ccc"}));
    EXPECT_TRUE(messages.Texts.empty());
}

// ---- the header layouts -------------------------------------------------------

TEST(DbfFileTest, OffsetsFollowTheStoredWidths) {
    TTempDir dir;
    // An F column of width 20 (wider than this engine's normalised 8) before a C column.
    WriteFile(dir / "w.dbf", MakeTable({{"F", 'F', 20, 5}, {"NAME", 'C', 5}, {"N", 'N', 33, 0}},
                                       {"             1.50000abc  " + std::string(32, ' ') + "7"}));
    TMessages messages;
    TTable table(dir / "w.dbf");
    EXPECT_TRUE(messages.Texts.empty());
    // One flag byte plus the stored 20. Had the normalised width 8 been used, the second column
    // would start at 9, inside the number.
    EXPECT_EQ(table->FileFieldDefs()[1].FieldOffset(), 21);
    // 21 + 5. The last column is 33 wide, so the record has 26 + 33 = 59 bytes.
    EXPECT_EQ(table->FileFieldDefs()[2].FieldOffset(), 26);
    Bytes record(static_cast<std::size_t>(table->RecordSize()));
    table->ReadRecord(1, record.data());
    EXPECT_EQ(ColumnText(*table.File, 1, record), "abc");
    TDbfValue v;
    ASSERT_TRUE(GetFieldValue(*table.File, 0, TFieldType::ftFloat, &v, record.data()));
    EXPECT_DOUBLE_EQ(v.Float, 1.5);
    ASSERT_TRUE(GetFieldValue(*table.File, 2, TFieldType::ftLargeint, &v, record.data()));
    EXPECT_EQ(v.Int, 7);
}

struct TLayoutCase {
    const char* Name;
    friend void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.Name; }
    std::uint8_t VersionByte;
    // The engine's own version number, not the header byte: several bytes share one number, as
    // 0x30, 0x31 and 0x32 all give 7.
    int TableVersion;
};

class FoxProLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

// The reader must stop at the 0x0D and not work out the column count from the header length. In
// 360 header bytes there is room for 10 descriptors, and the 8 beyond the real two would be made
// of zeros.
TEST_P(FoxProLayoutTest, ThirtyTwoByteDescriptorsEndAtTheTerminator) {
    const TLayoutCase& c = GetParam();
    TTempDir dir;
    // A Visual FoxPro style header: descriptors, 0x0D, then 263 more bytes.
    Bytes b = MakeTable({{"ID", 'N', 4}, {"NAME", 'C', 6}}, {"   1abcdef"}, c.VersionByte);
    // Two descriptors of 32 bytes, the 32 fixed bytes and the terminator: 97. This is also where
    // the first record starts in MakeTable's output.
    const std::size_t oldHeader = 32 * 2 + 33;
    b.insert(b.begin() + static_cast<long>(oldHeader), 263, 0);
    // The header length has to grow with the inserted bytes, as the records are found through it
    // and now start at 360.
    PutLE16(b, 8, static_cast<unsigned>(oldHeader + 263));
    WriteFile(dir / "fox.dbf", b);
    TTable table(dir / "fox.dbf");
    EXPECT_EQ(table->TableVersion(), c.TableVersion);
    ASSERT_EQ(table->FileFieldDefs().Count(), 2);
    EXPECT_EQ(table->FileFieldDefs()[1].Name(), "NAME");
    Bytes record(static_cast<std::size_t>(table->RecordSize()));
    table->ReadRecord(1, record.data());
    EXPECT_EQ(ColumnText(*table.File, 1, record), "abcdef");
}

INSTANTIATE_TEST_SUITE_P(Cases, FoxProLayoutTest,
                         ::testing::Values(TLayoutCase{"FoxPro2", 0xF5, 6},
                                           TLayoutCase{"VisualFoxPro", 0x30, 7},
                                           TLayoutCase{"VisualFoxProAutoInc", 0x31, 7},
                                           TLayoutCase{"VisualFoxProVarchar", 0x32, 7},
                                           TLayoutCase{"DBase3", 0x03, 3},
                                           TLayoutCase{"DBase3Memo", 0x83, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One record in the dBase 7 layout, where the fixed header has 68 bytes and each descriptor 48.
// The header length is 68 + 96 + 1 = 165 and the record length 1 + 4 + 6 = 11.
Bytes MakeDbase7(std::uint8_t version) {
    Bytes b(68, 0);
    b[0] = version;
    PutLE32(b, 4, 1);
    PutLE16(b, 8, 68 + 2 * 48 + 1);
    PutLE16(b, 10, 1 + 4 + 6);
    Bytes d1(48, 0);
    Append(d1, "");
    d1[0] = 'I';
    d1[1] = 'D';
    // The name field is 32 bytes here, which puts the type letter at offset 32 and the width at
    // 33.
    d1[32] = '+';
    d1[33] = 4;
    // The autoincrement counter holds the next value to hand out. The one stored record has 1, so
    // it stands at 2.
    PutLE32(d1, 42, 2);
    Bytes d2(48, 0);
    const std::string longName = "A LONG COLUMN NAME";
    std::copy(longName.begin(), longName.end(), d2.begin());
    d2[32] = 'C';
    d2[33] = 6;
    b.insert(b.end(), d1.begin(), d1.end());
    b.insert(b.end(), d2.begin(), d2.end());
    b.push_back(0x0D);
    // A blank flag, then the autoincrement value 1: most significant byte first with the top bit
    // set, unlike the little-endian numbers of the header.
    Append(b, {' ', 0x80, 0, 0, 1});
    Append(b, "hello ");
    b.push_back(0x1A);
    return b;
}

TEST(DbfFileTest, DBase7LayoutIsReadForItsVersionBytes) {
    TTempDir dir;
    WriteFile(dir / "d7.dbf", MakeDbase7(0x04));
    TDbf dbf;
    dbf.SetTableName(dir / "d7.dbf");
    dbf.Open();
    ASSERT_EQ(dbf.FieldCount(), 2);
    EXPECT_EQ(dbf.Fields(1).FieldName(), "A LONG COLUMN NAME");
    EXPECT_EQ(dbf.Fields(0).AsString(), "1");
    EXPECT_EQ(dbf.Fields(1).AsString(), "hello");
    EXPECT_EQ(dbf.DbfFile()->TableVersion(), 5);
    // A new record takes the autoincrement counter, which is written back.
    dbf.Append();
    // Only the text column is set; the value 2 expected in column 0 has to come from the counter.
    dbf.Fields(1).SetAsString("next");
    dbf.Post();
    EXPECT_EQ(dbf.Fields(0).AsString(), "2");
    dbf.Close();
    const Bytes after = ReadFile(dir / "d7.dbf");
    // The counter's low byte in the first descriptor, which follows the 68 fixed bytes. It has
    // gone from 2 to 3, so the next record cannot get the same value.
    EXPECT_EQ(after[68 + 42], 3);
}

// ---- refused files and definitions ---------------------------------------------

struct TDamageCase {
    const char* Name;
    friend void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }
    // A function rather than the bytes, so that each damaged table is built when its test runs and
    // not when the cases are registered.
    std::function<Bytes()> Make;
    std::string MessagePart;
};

class DamagedTableTest : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(DamagedTableTest, FailsCleanlyAndLeavesNothingRegistered) {
    const TDamageCase& c = GetParam();
    TTempDir dir;
    const Bytes b = c.Make();
    WriteFile(dir / "bad.dbf", b);
    // Later counts are compared with this one, not with zero, so files held open elsewhere do not
    // disturb the test.
    const int before = TPagedFile::OpenPagedFileCount();
    // Both modes, because an open for writing is the one that could alter the damaged file. The
    // comparison after the loop covers the two attempts together.
    for (bool readOnly : {true, false}) {
        TDbf dbf;
        dbf.SetTableName(dir / "bad.dbf");
        dbf.ReadOnly = readOnly;
        // "@" in the expected text stands for the table's path.
        std::string part = c.MessagePart;
        if (const std::size_t at = part.find('@'); at != std::string::npos)
            part.replace(at, 1, dir / "bad.dbf");
        try {
            dbf.Open();
            FAIL() << "a damaged table opened";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(part), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(dbf.Active());
        // A failed open must take its file out of the register of open files again, or the next
        // attempt could meet the broken object.
        EXPECT_EQ(TPagedFile::OpenPagedFileCount(), before);
    }
    EXPECT_EQ(ReadFile(dir / "bad.dbf"), b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTableTest,
    ::testing::Values(TDamageCase{"TruncatedFixedHeader", [] { return Bytes(20, 3); }, "too short"},
                      TDamageCase{"HeaderLongerThanFile",
                                  [] {
                                      Bytes b = MakeTable({{"A", 'C', 3}}, {});
                                      // The table has only 66 bytes, so a header of 4000 runs past
                                      // its end.
                                      PutLE16(b, 8, 4000);
                                      return b;
                                  },
                                  "truncated"},
                      TDamageCase{"NoDescriptors",
                                  [] {
                                      Bytes b = MakeTable({{"A", 'C', 3}}, {});
                                      // 32 bytes leave no room for a column; the smallest usable
                                      // header is 32 + 32 + 1 = 65.
                                      PutLE16(b, 8, 32);
                                      return b;
                                  },
                                  "Invalid header size : 32"},
                      TDamageCase{"RecordSizeZero",
                                  [] {
                                      Bytes b = MakeTable({{"A", 'C', 3}}, {"abc"});
                                      PutLE16(b, 10, 0);
                                      return b;
                                  },
                                  "Invalid record size : 0"},
                      TDamageCase{"UnknownColumnType",
                                  [] {
                                      return MakeTable({{"A", 'X', 3}}, {"abc"});
                                  },
                                  "Field 'A' is of an unknown type"},
                      TDamageCase{"UnknownTypeNamesItsLetterAndColumn",
                                  [] {
                                      // There are no records, so the type is refused from the
                                      // descriptor alone, and the message must name the second
                                      // column, not the first.
                                      return MakeTable({{"NAME", 'C', 3}, {"STAMP", 'Z', 8}}, {});
                                  },
                                  "Field 'STAMP' is of an unknown type: the dBase type 'Z', which this "
                                  "engine does not read"},
                      TDamageCase{"TypeByteThatIsNoLetter",
                                  [] {
                                      // A byte that is no printable letter is given in hexadecimal
                                      // in the message.
                                      return MakeTable({{"A", '\x05', 3}}, {});
                                  },
                                  "Field 'A' is of an unknown type: the dBase type 0x05, which this engine "
                                  "does not read"},
                      TDamageCase{"DbaseTwo",
                                  [] {
                                      // dBase II: count (16-bit) at 1, record length at 6,
                                      // 16-byte descriptors from 8, a header of 521 bytes.
                                      Bytes b = {0x02, 1, 0, 26, 1, 1, 11, 0};
                                      Append(b, "NAME");
                                      Zeros(b, 7);
                                      Append(b, {'C', 10, 1, 0, 0, 0x0D});
                                      // The descriptor and its terminator end at 8 + 16 + 1 = 25;
                                      // zeros fill the rest, so the record starts at 521.
                                      b.resize(521, 0);
                                      Append(b, " hello     ");
                                      Append(b, {0x1A});
                                      return b;
                                  },
                                  "dBase II tables are not supported: @"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DbfFileTest, RecordSizeSmallerThanTheColumnsUsesTheColumns) {
    TTempDir dir;
    // The header claims 4-byte records for 1 + 3 + 5 bytes of columns.
    Bytes b = MakeTable({{"A", 'C', 3}, {"B", 'C', 5}}, {"abcdefgh", "ijklmnop"});
    // A header value that is too small loses to the columns, whereas one that is too large is kept
    // as the record step.
    PutLE16(b, 10, 4);
    WriteFile(dir / "short.dbf", b);
    TMessages messages;
    TDbf dbf;
    dbf.SetTableName(dir / "short.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_EQ(messages.Texts[0], "Invalid Record Size,\rRecord Size in Hdr : 4\rExpected : 9");
    // The second row proves the 9-byte step: with the header's 4 it would begin inside the first
    // record.
    EXPECT_EQ(Column(dbf, 1), (std::vector<std::string>{"defgh", "lmnop"}));
}

TEST(DbfFileTest, ColumnsPastTheLargestRecordReadAsEmpty) {
    TTempDir dir;
    // 300 columns need more than the 65535 bytes a record can have.
    std::vector<TColumnSpec> columns{{"A", 'C', 3}};
    for (int i = 0; i < 299; ++i)
        columns.push_back({"B" + std::to_string(i), 'C', 254});
    Bytes b = MakeTable(columns, {}, 0x03);
    // The columns add up to 1 + 3 + 299 * 254 = 75950 bytes, which the 16-bit record length cannot
    // hold, so a small value is written instead.
    PutLE16(b, 10, 4);
    // The marker is taken off so that one short record can be put in its place, then written again
    // behind it.
    b.pop_back();
    Append(b, " abc");
    b.push_back(0x1A);
    PutLE32(b, 4, 1);
    WriteFile(dir / "wide.dbf", b);
    TMessages messages;
    TDbf dbf;
    dbf.SetTableName(dir / "wide.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), "abc");
    // This column would start at 1 + 3 + 298 * 254 = 75696, beyond the largest record, so it has
    // to read as null.
    EXPECT_TRUE(dbf.Fields(299).IsNull());
}

TEST(DbfFileTest, OversizeDefinitionsAreRefusedBeforeAnythingIsWritten) {
    TTempDir dir;
    const Bytes old = MakeTable({{"A", 'C', 3}}, {"abc"});
    WriteFile(dir / "big.dbf", old);
    {
        TDbf dbf;
        dbf.SetTableName(dir / "big.dbf");
        // The header would need 32 + 2047 * 32 + 1 = 65537 bytes, two more than its 16-bit length
        // can express. 2046 columns would still fit.
        for (int i = 0; i < 2047; ++i)
            dbf.FieldDefs().AddFieldDef("C" + std::to_string(i), TFieldType::ftBoolean, 1, false);
        EXPECT_THROW(dbf.CreateTableFromDefs(), EDbfFileError);
    }
    {
        TDbf dbf;
        dbf.SetTableName(dir / "big.dbf");
        // Here the header fits with 9633 bytes, but a record would need 1 + 300 * 254 = 76201, so
        // it is the record limit that refuses.
        for (int i = 0; i < 300; ++i)
            dbf.FieldDefs().AddFieldDef("C" + std::to_string(i), TFieldType::ftString, 254, false);
        try {
            dbf.CreateTableFromDefs();
            FAIL();
        } catch (const EDbfFileError& e) {
            EXPECT_NE(e.Message().find("at most 65535"), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(ReadFile(dir / "big.dbf"), old);
    {
        // The same definition on a path without a file: the refusal must come before the file is
        // created.
        TDbf dbf;
        dbf.SetTableName(dir / "new.dbf");
        for (int i = 0; i < 2047; ++i)
            dbf.FieldDefs().AddFieldDef("C" + std::to_string(i), TFieldType::ftBoolean, 1, false);
        EXPECT_THROW(dbf.CreateTableFromDefs(), EDbfFileError);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "new.dbf"));
}

TEST(DbfFileTest, MissingTableWithAutoCreateAndNoColumnsFailsWithTheFieldCount) {
    TTempDir dir;
    TDbf dbf;
    dbf.SetTableName(dir / "none.dbf");
    try {
        dbf.Open();
        FAIL();
    } catch (const EDbfFileError& e) {
        EXPECT_EQ(e.Message(), "Invalid field count : 0 (must be between 1 and 4095)");
    }
    // The file is created before the open fails: 32 fixed bytes, the terminator and the end
    // marker, with no descriptor between them.
    EXPECT_EQ(ReadFile(dir / "none.dbf").size(), 34u);
}

TEST(DbfFileTest, AFailedHeaderWriteAtCloseIsReported) {
    TTempDir dir;
    WriteFile(dir / "full.dbf", MakeTable({{"A", 'C', 3}}, {"abc"}));
    TFaultyFileSystem fs;
    // Declared before the table, so it is destroyed after it, and the table's own cleanup still
    // runs on the faulty file system.
    TFileSystemScope scope(fs);
    TDbf dbf;
    dbf.SetTableName(dir / "full.dbf");
    dbf.Open();
    dbf.Delete(); // a change: the header is written at close
    // Set only now, so that opening and deleting succeed and the failure falls on the writes at
    // close.
    fs.WriteBudget = 0;
    fs.ShortInsteadOfError = false;
    EXPECT_THROW(dbf.Close(), EDbfFileError);
    EXPECT_FALSE(dbf.Active());
    // Even after the error the table counts as closed and its file is no longer registered under
    // this path.
    EXPECT_EQ(TPagedFile::FindPagedFile(dir / "full.dbf"), nullptr);
}

TEST(DbfFileTest, AFailedAppendIsReportedAtTheLatestWhenTheTableCloses) {
    TTempDir dir;
    // Created before the faulty file system is put in place, so the budget is spent only on the
    // appends.
    CreateWith(dir / "ap.dbf", {{"A", TFieldType::ftString, 3}}, {});
    TFaultyFileSystem fs;
    TFileSystemScope scope(fs);
    TDbf dbf;
    dbf.SetTableName(dir / "ap.dbf");
    dbf.Open();
    fs.WriteBudget = 2;
    bool raised = false;
    try {
        for (int i = 0; i < 5000; ++i) { // appends are gathered; the failed transfer raises
            dbf.Append();
            dbf.Fields(0).SetAsString("abc");
            dbf.Post();
        }
        // Inside the try as well, because the error may come from a Post in the loop or only from
        // this last transfer.
        dbf.Close();
    } catch (const EDbfFileError& e) {
        raised = true;
        EXPECT_NE(e.Message().find("bytes written"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(raised);
    // Expected on both paths, although an error raised in the loop skips the Close above.
    EXPECT_FALSE(dbf.Active());
}

} // namespace
