// The table component: paths, the export's and the load's sequences, deleted
// records, navigation, searching, filtering and code-page translation.

#include "dbf_units/Dbf.h"

#include "DbfTestSupport.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfFieldValue.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

using namespace dbftest;

namespace {

// Walks the whole table from First to Eof, so the caller's position is lost: afterwards the table
// stands at its end. Records that navigation hides, deleted or filtered out, are missing from the
// result, which is how later tests check what is visible.
std::vector<std::string> Column(TDbf& dbf, int field) {
    std::vector<std::string> out;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        out.push_back(dbf.Fields(field).AsString());
    return out;
}

TEST(DbfTest, TableNameWithAFolderSetsFilePathRelativeToTheProgram) {
    TDbf dbf;
    dbf.SetTableName("/tmp/some/where/Table.DBF");
    EXPECT_EQ(dbf.TableName(), "Table.DBF");
    // FilePath may be held relative to the program's folder, so it is resolved against that folder
    // before it is compared with the absolute path.
    EXPECT_EQ(ResolveFolder(TDbfEngine::ProgramFolder(), dbf.FilePath()), "/tmp/some/where/");
    EXPECT_EQ(dbf.TablePath(), "/tmp/some/where/Table.DBF");
    // Dot segments are folded when the folder is resolved: "/x/./y/../z" drops ".", lets ".."
    // cancel "y", and gains a closing slash, giving "/x/z/".
    dbf.SetFilePath("/x/./y/../z");
    EXPECT_EQ(dbf.ResolvedFolder(), "/x/z/");
    EXPECT_EQ(dbf.Version(), "TDbf v1.000");
}

TEST(DbfTest, TableNameWithoutExtensionGetsAMemoBesideIt) {
    TTempDir dir;
    TDbf dbf;
    dbf.SetTableName(dir / "plain");
    // The memo column is what makes CreateTableFromDefs write a second file. With no extension to
    // replace, ".dbt" is appended to the bare table name.
    dbf.FieldDefs().AddFieldDef("M", TFieldType::ftMemo, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    EXPECT_TRUE(std::filesystem::exists(dir / "plain"));
    EXPECT_TRUE(std::filesystem::exists(dir / "plain.dbt"));
}

TEST(DbfTest, FilePathCannotChangeWhileOpen) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeTable({{"A", 'C', 1}}, {"a"}));
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.Open();
    EXPECT_THROW(dbf.SetFilePath("/tmp"), Exception);
}

TEST(DbfTest, TheExportSequenceKeepsRowsTypesAndFloatValues) {
    TTempDir dir;
    {
        // The component lives only in this block, so the table is closed before the second one
        // opens it and the checks below read what reached the disk. Name and folder are set
        // separately here, while the reader gets one full path; both must lead to the same file.
        auto dbf = std::make_unique<TDbf>();
        dbf->SetTableName("out.dbf");
        dbf->SetFilePath(dir.Path().string());
        dbf->FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 30, false);
        dbf->FieldDefs().AddFieldDef("QTY", TFieldType::ftInteger, 0, false);
        dbf->FieldDefs().AddFieldDef("PRICE", TFieldType::ftFloat, 0, false);
        dbf->CreateTableFromDefs();
        dbf->Open();
        // The last row probes the limits: 123456789012 exceeds 32 bits yet fits the 20-character
        // integer column, and -1e-5 must come back in plain notation as -0.00001. The row of empty
        // strings must read back empty, not as zeros.
        const std::vector<std::vector<std::string>> rows = {{"apple", "3", "12.75"},
                                                            {"pear", "-7", "0.125"},
                                                            {"", "", ""},
                                                            {"plum", "123456789012", "-1e-5"}};
        for (const auto& row : rows) {
            dbf->Append();
            for (int i = 0; i < 3; ++i)
                dbf->Fields(i).SetAsString(row[static_cast<std::size_t>(i)]);
            dbf->Post();
        }
    }
    TDbf dbf;
    dbf.SetTableName(dir / "out.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    // These definitions describe the columns of the file, not the requested ones: both numeric
    // fields were added with size 0 and end up 20 wide, one as 'N' and one as 'F'.
    const TDbfFieldDefs& defs = dbf.DbfFile()->FileFieldDefs();
    EXPECT_EQ(defs[0].NativeFieldType(), 'C');
    EXPECT_EQ(defs[0].Size(), 30);
    EXPECT_EQ(defs[1].NativeFieldType(), 'N');
    EXPECT_EQ(defs[1].Size(), 20);
    EXPECT_EQ(defs[2].NativeFieldType(), 'F');
    EXPECT_EQ(defs[2].Size(), 20);
    EXPECT_EQ(Column(dbf, 0), (std::vector<std::string>{"apple", "pear", "", "plum"}));
    EXPECT_EQ(Column(dbf, 1), (std::vector<std::string>{"3", "-7", "", "123456789012"}));
    EXPECT_EQ(Column(dbf, 2), (std::vector<std::string>{"12.75", "0.125", "", "-0.00001"}));
}

TEST(DbfTest, AFloatThatCannotFitFailsAtTheFieldWriteAndIsNotPosted) {
    TTempDir dir;
    TDbf dbf;
    dbf.SetTableName(dir / "f.dbf");
    dbf.FieldDefs().AddFieldDef("P", TFieldType::ftFloat, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    dbf.Append();
    try {
        // The text has 13 characters, but the message reports 22, so the length is checked on the
        // formatted number and not on the input. The exception comes from the field write itself,
        // before any Post.
        dbf.Fields(0).SetAsString("-123456789012");
        FAIL();
    } catch (const EDbfFileError& e) {
        EXPECT_EQ(e.Message(), "Field data too long :22 (must be between 1 and 20).");
    }
    // Cancel drops the record begun by Append, so the failed value leaves no row behind and the
    // count stays 0.
    dbf.Cancel();
    EXPECT_EQ(dbf.RecordCount(), 0);
}

TEST(DbfTest, EmptyTableIsAtItsEndAtOnce) {
    TTempDir dir;
    WriteFile(dir / "e.dbf", MakeTable({{"A", 'C', 1}}, {}));
    TDbf dbf;
    dbf.SetTableName(dir / "e.dbf");
    dbf.Open();
    EXPECT_TRUE(dbf.Eof());
    EXPECT_TRUE(dbf.IsEmpty());
    // Reading a field with no current record yields null and does not throw.
    EXPECT_TRUE(dbf.Fields(0).IsNull());
}

// Dates read through the component are the dates the column's text spells
// by the date rule (DbfDateFromText of the text without the blanks around
// it), for eight digits and for every other content.
TEST(DbfTest, DateColumnsReadAsTheDateRuleSays) {
    // Fixes the current year so the expected dates do not depend on the day the test runs. The
    // setting is not tied to the component, so it is put back at the end.
    SetDbfCurrentYear(2026);
    const std::vector<std::string> texts = {
        "20240229", "20230229", "00000101", "00010101", "99991231", "20240100", "20240001", "20240000",
        "20241301", "19991232", "2024 229", "  240229", "24   1 1", "        ", "2024022A", "-0240229"};
    TTempDir dir;
    WriteFile(dir / "d.dbf", MakeTable({{"D", 'D', 8}}, texts));
    TDbf dbf;
    dbf.SetTableName(dir / "d.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    // The texts are both the column contents and the loop input, so record order must match list
    // order; Next at the end of each pass keeps the two in step.
    for (const std::string& text : texts) {
        SCOPED_TRACE("'" + text + "'");
        ASSERT_FALSE(dbf.Eof());
        // The rule reads the text without the blanks around it.
        const std::size_t first = text.find_first_not_of(' ');
        // For "  240229" this gives "240229". A text of blanks has no first non-blank, and the
        // npos check keeps substr from being called with an invalid start.
        const std::string trimmed =
            first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
        const std::int32_t day = trimmed.empty() ? 0 : DbfDateFromText(trimmed);
        // Only a positive day number counts as a date; zero, used here for blank text too, means
        // the field must read as null.
        const TValue expected = day > 0 ? TValue::FromDate(TDate::FromDayNumber(day)) : TValue::Null();
        EXPECT_EQ(dbf.Fields(0).Value(), expected);
        dbf.Next();
    }
    EXPECT_TRUE(dbf.Eof());
    SetDbfCurrentYear(0);
}

TEST(DbfTest, DeletedRecordsAreSkippedButCounted) {
    TTempDir dir;
    // A leading '*' becomes the record's deletion flag, so "*2" is a deleted record holding "2".
    // Records 2 and 3 are deleted; 1 and 4 are live.
    WriteFile(dir / "d.dbf", MakeTable({{"A", 'C', 1}}, {"1", "*2", "*3", "4"}));
    TDbf dbf;
    dbf.SetTableName(dir / "d.dbf");
    dbf.Open();
    // RecordCount is the number of records in the file, 4, while walking the table shows only two.
    EXPECT_EQ(dbf.RecordCount(), 4);
    EXPECT_EQ(Column(dbf, 0), (std::vector<std::string>{"1", "4"}));
    // Backwards from the end, and Next at the end stays on the last record.
    dbf.Last();
    EXPECT_EQ(dbf.Fields(0).AsString(), "4");
    dbf.Next();
    EXPECT_TRUE(dbf.Eof());
    EXPECT_EQ(dbf.Fields(0).AsString(), "4");
    // Prior from the end state moves off record 4 at once, then passes over the deleted 3 and 2 to
    // reach 1. Another Prior finds nothing earlier, so Bof is set and record 1 stays current.
    dbf.Prior();
    EXPECT_EQ(dbf.Fields(0).AsString(), "1");
    dbf.Prior();
    EXPECT_TRUE(dbf.Bof());
    EXPECT_EQ(dbf.Fields(0).AsString(), "1");
}

TEST(DbfTest, DeleteMarksTheRecordAndEditBringsItBack) {
    TTempDir dir;
    WriteFile(dir / "x.dbf", MakeTable({{"A", 'C', 1}}, {"1", "2", "3"}));
    {
        TDbf dbf;
        dbf.SetTableName(dir / "x.dbf");
        dbf.Open();
        dbf.Next();
        dbf.Delete();
        // Delete leaves the position on the next visible record, so "3" is current without a call
        // to Next.
        EXPECT_EQ(dbf.Fields(0).AsString(), "3");
        EXPECT_EQ(Column(dbf, 0), (std::vector<std::string>{"1", "3"}));
    }
    const Bytes b = ReadFile(dir / "x.dbf");
    // Records start at 32 (header) + 32 (one descriptor) + 1 (terminator) = 65. Each takes 2
    // bytes, flag and value, so byte 67 is the flag of the second record.
    EXPECT_EQ(b[32 + 32 + 1 + 2], '*');
    TDbf dbf;
    dbf.SetTableName(dir / "x.dbf");
    // Without this, Next would step over the deleted record and there would be nothing to edit.
    dbf.ShowDeleted = true;
    dbf.Open();
    dbf.Next();
    EXPECT_TRUE(dbf.IsDeleted());
    // Edit followed by Post clears the deletion flag even though no field is changed.
    dbf.Edit();
    dbf.Post();
    EXPECT_FALSE(dbf.IsDeleted());
}

TEST(DbfTest, TwoComponentsOnOnePathShareTheTableFile) {
    TTempDir dir;
    WriteFile(dir / "s.dbf", MakeTable({{"A", 'C', 1}}, {"1"}));
    TDbf first;
    first.SetTableName(dir / "s.dbf");
    first.Open();
    TDbf second;
    second.SetTableName(dir / "s.dbf");
    second.Open();
    // Both components hold the same file object, which is why the row appended through the first
    // is counted by the second without reopening.
    EXPECT_EQ(first.DbfFile(), second.DbfFile());
    first.Append();
    first.Fields(0).SetAsString("2");
    first.Post();
    EXPECT_EQ(second.RecordCount(), 2);
    EXPECT_EQ(Column(second, 0), (std::vector<std::string>{"1", "2"}));
    first.Close();
    // The shared file stays registered under its path while one component still uses it, and
    // disappears only when the last one closes.
    EXPECT_NE(TPagedFile::FindPagedFile(dir / "s.dbf"), nullptr);
    second.Close();
    EXPECT_EQ(TPagedFile::FindPagedFile(dir / "s.dbf"), nullptr);
}

TEST(DbfTest, BookmarksReturnToARecord) {
    TTempDir dir;
    WriteFile(dir / "b.dbf", MakeTable({{"A", 'C', 1}}, {"1", "2", "3"}));
    TDbf dbf;
    dbf.SetTableName(dir / "b.dbf");
    dbf.Open();
    dbf.Next();
    const int mark = dbf.GetBookmark();
    dbf.Last();
    dbf.GotoBookmark(mark);
    EXPECT_EQ(dbf.Fields(0).AsString(), "2");
    // A bookmark outside the table's three records raises an exception instead of moving to the
    // nearest one.
    EXPECT_THROW(dbf.GotoBookmark(99), Exception);
    // Record numbers count from 1, so 3 is the last record here.
    dbf.SetRecNo(3);
    EXPECT_EQ(dbf.Fields(0).AsString(), "3");
}

TEST(DbfTest, FindByKeys) {
    TTempDir dir;
    // Each record is 11 characters: NAME padded to 8, then N right-aligned in 3. "Beta" and "beta"
    // differ only in case, so the number in N tells which one was found.
    WriteFile(dir / "k.dbf", MakeTable({{"NAME", 'C', 8}, {"N", 'N', 3}},
                                       {"alpha     1", "Beta      2", "beta      3", "gamma     4"}));
    TDbf dbf;
    dbf.SetTableName(dir / "k.dbf");
    dbf.Open();
    // By default the comparison respects case, so "Beta" in record 2 is passed over and record 3
    // matches.
    EXPECT_TRUE(dbf.FindByKeys("NAME", {TValue::FromText("beta")}));
    EXPECT_EQ(dbf.Fields(1).AsString(), "3");
    // The first option ignores case. Record 2 is found although the position was on record 3, so
    // the search starts from the top and takes the first match. The lower-case field name is
    // accepted as well.
    EXPECT_TRUE(dbf.FindByKeys("name", {TValue::FromText("BETA")}, {true, false}));
    EXPECT_EQ(dbf.Fields(1).AsString(), "2");
    EXPECT_TRUE(dbf.FindByKeys("NAME;N", {TValue::FromText("beta"), TValue::FromInt(3)}));
    EXPECT_EQ(dbf.Fields(1).AsString(), "3");
    // The second option accepts a key that is only the beginning of the value: "gam" finds
    // "gamma".
    EXPECT_TRUE(dbf.FindByKeys("NAME", {TValue::FromText("gam")}, {false, true}));
    EXPECT_EQ(dbf.Fields(1).AsString(), "4");
    // No match: the position stays where it was.
    EXPECT_FALSE(dbf.FindByKeys("NAME", {TValue::FromText("delta")}));
    EXPECT_EQ(dbf.Fields(1).AsString(), "4");
    // Two field names with one value, and an unknown field name, both give false rather than an
    // exception.
    EXPECT_FALSE(dbf.FindByKeys("NAME;N", {TValue::FromText("beta")}));
    EXPECT_FALSE(dbf.FindByKeys("NOPE", {TValue::FromText("beta")}));
}

TEST(DbfTest, FilterSkipsRejectedRecords) {
    TTempDir dir;
    WriteFile(dir / "f.dbf", MakeTable({{"N", 'N', 2}}, {" 1", " 2", " 3", " 4", " 5"}));
    TDbf dbf;
    dbf.SetTableName(dir / "f.dbf");
    // The handler is called while a record is still being considered, so it reads the value
    // through CurrentRecordValue. An odd N is accepted: of 1 to 5, that leaves 1, 3 and 5.
    dbf.OnFilterRecord = [](TDbf& table, bool& accept) {
        accept = table.CurrentRecordValue(0).AsInt() % 2 == 1;
    };
    dbf.Filtered = true;
    dbf.Open();
    EXPECT_EQ(Column(dbf, 0), (std::vector<std::string>{"1", "3", "5"}));
}

TEST(DbfTest, CyrillicTextIsStoredInTheOemCodePage) {
    TTempDir dir;
    // This setting applies beyond the one table, so it is reset once the writing component is
    // gone; otherwise later tests would inherit it.
    SetDbfOemCodePage("cp866");
    {
        TDbf dbf;
        dbf.SetTableName(dir / "cyr.dbf");
        dbf.FieldDefs().AddFieldDef("T", TFieldType::ftString, 4, false);
        dbf.CreateTableFromDefs();
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("А"); // Cyrillic capital A
        dbf.Post();
        dbf.First();
        EXPECT_EQ(dbf.Fields(0).AsString(), "А");
    }
    SetDbfOemCodePage("");
    const Bytes b = ReadFile(dir / "cyr.dbf");
    // Data starts at byte 65 with the deletion flag, so byte 66 is the first byte of T.
    EXPECT_EQ(b[32 + 32 + 1 + 1], 0x80); // А in cp866
    EXPECT_EQ(b[29], 0x65);              // the language byte of code page 866
    // Creating the table also writes a small text file beside it that holds the code page number
    // and a line feed.
    const Bytes cpg = ReadFile(dir / "cyr.cpg");
    EXPECT_EQ(std::string(cpg.begin(), cpg.end()), "866\n");
}

TEST(DbfTest, LanguageByteChoosesTheCodePage) {
    TTempDir dir;
    SetDbfOemCodePage("cp866");
    // 0xC0 is А in Windows 1251 (and something else in cp866).
    WriteFile(dir / "l.dbf", MakeTable({{"T", 'C', 2}}, {std::string("\xC0", 1)}, 0x03, 0, 0xC9));
    TDbf dbf;
    dbf.SetTableName(dir / "l.dbf");
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), "А");
    EXPECT_EQ(dbf.TableCodePage(), "CP1251");
    SetDbfOemCodePage("");
}

TEST(DbfTest, OnTranslateReplacesTheConversion) {
    TTempDir dir;
    WriteFile(dir / "o.dbf", MakeTable({{"T", 'C', 3}}, {"abc"}));
    TDbf dbf;
    dbf.SetTableName(dir / "o.dbf");
    // The handler takes the place of the code-page conversion in both directions. Reading a field
    // passes toOem as false, hence ">abc" below.
    dbf.OnTranslate = [](TDbf&, const std::string& src, std::string& dest, bool toOem) {
        dest = (toOem ? "<" : ">") + src;
    };
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), ">abc");
    std::string dest;
    // The result is the length of the translated text, not of the source: "x" becomes "<x", which
    // is 2.
    EXPECT_EQ(dbf.ConvertCodePage("x", dest, true), 2);
    EXPECT_EQ(dest, "<x");
}

TEST(DbfTest, DateTimeFieldsHoldMillisecondsAndRefuseWhatTheyCannotHold) {
    // The binary date-time field keeps milliseconds: microseconds are rounded
    // to the nearest, into the next day where they carry; an infinity or an
    // offset from UTC has no place and raises, naming the field.
    struct TCase {
        TValue Written;
        const char* Read; // empty: refused with Message
        const char* Message;
    };
    // Rounding is to the nearest millisecond: 125499 microseconds stay at 125, 125500 become 126.
    // At 23:59:59.999500 the carry runs through seconds, minutes and hours into March 1. One
    // microsecond rounds away, so no fraction is printed.
    const TCase cases[] = {
        {TValue::FromDateTime({{2024, 2, 29}, {13, 45, 10, 125000}}), "2024-02-29 13:45:10.125", ""},
        {TValue::FromDateTime({{2024, 2, 29}, {13, 45, 10, 125499}}), "2024-02-29 13:45:10.125", ""},
        {TValue::FromDateTime({{2024, 2, 29}, {13, 45, 10, 125500}}), "2024-02-29 13:45:10.126", ""},
        {TValue::FromDateTime({{2024, 2, 29}, {23, 59, 59, 999500}}), "2024-03-01 00:00:00", ""},
        {TValue::FromText("2024-02-29 13:45:10.000001"), "2024-02-29 13:45:10", ""},
        {TValue::FromDateTime(TDateTime::Infinity()), "", "Cannot store infinity in dBase field AT"},
        {TValue::FromText("-infinity"), "", "Cannot store -infinity in dBase field AT"},
        {TValue::FromDateTime({{2024, 2, 29}, {13, 45, 10, 0}, true, 3600}), "",
         "Cannot store the UTC offset of '2024-02-29 13:45:10+01' in dBase field AT"},
    };
    TTempDir dir;
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.FieldDefs().AddFieldDef("AT", TFieldType::ftDateTime, 0, false);
    dbf.FieldDefs().AddFieldDef("D", TFieldType::ftDate, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Written.ToText());
        dbf.Append();
        // Either the field write or Post may refuse the value, so both are inside the try. An
        // accepted value is compared with Read; a refused one must have an empty Read and the
        // exact Message, and Cancel then clears the pending record for the next case.
        try {
            dbf.Fields(0).SetValue(c.Written);
            dbf.Post();
            EXPECT_EQ(dbf.Fields(0).AsString(), c.Read);
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(c.Read), "") << e.Message();
            EXPECT_EQ(e.Message(), c.Message);
            dbf.Cancel();
        }
    }
    // Five of the eight cases are stored; the two infinities and the UTC offset leave no record.
    EXPECT_EQ(dbf.RecordCount(), 5);
    dbf.Append();
    try {
        dbf.Fields(1).SetValue(TValue::FromDate(TDate::Infinity()));
        // ADD_FAILURE lets the test go on, so the Cancel below still runs if no exception comes.
        ADD_FAILURE() << "infinity stored in a date field";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot store infinity in dBase field D");
    }
    dbf.Cancel();
}

TEST(DbfTest, AllTypesRoundTrip) {
    TTempDir dir;
    // Some values are chosen to expose lossy paths: -9007199254740993 is one past 2^53 in size, so
    // a trip through a double would change it, and the blob contains a zero byte, which is why its
    // string is built with an explicit length.
    const std::vector<std::pair<TFieldType, std::string>> columns = {
        {TFieldType::ftString, "text, with comma"},
        {TFieldType::ftSmallint, "-12"},
        {TFieldType::ftInteger, "123456"},
        {TFieldType::ftLargeint, "-9007199254740993"},
        {TFieldType::ftFloat, "3.5"},
        {TFieldType::ftBoolean, "True"},
        {TFieldType::ftDate, "1999-12-31"},
        {TFieldType::ftDateTime, "2024-02-29 23:59:58.125"},
        {TFieldType::ftMemo, "line1\nline2"},
        {TFieldType::ftBlob, std::string("\x01\x02\x00\x03", 4)},
        {TFieldType::ftGraphic, "GIF89a"},
        {TFieldType::ftAutoInc, "17"}};
    {
        TDbf dbf;
        dbf.SetTableName(dir / "all.dbf");
        // Only the first column, the string, gets a width; 0 leaves the size of the others to
        // their type.
        for (std::size_t i = 0; i < columns.size(); ++i)
            dbf.FieldDefs().AddFieldDef("C" + std::to_string(i), columns[i].first, i == 0 ? 20 : 0, false);
        dbf.CreateTableFromDefs();
        dbf.Open();
        dbf.Append();
        for (std::size_t i = 0; i < columns.size(); ++i)
            dbf.Fields(static_cast<int>(i)).SetAsString(columns[i].second);
        dbf.Post();
        dbf.Append();
        dbf.Post(); // a row without values
    }
    TDbf dbf;
    dbf.SetTableName(dir / "all.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(dbf.Fields(static_cast<int>(i)).AsString(), columns[i].second) << "column " << i;
    dbf.Next();
    // Every column of the untouched row must be null, including the boolean and the autoincrement
    // one, so neither gets a default on Post.
    for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_TRUE(dbf.Fields(static_cast<int>(i)).IsNull()) << "column " << i;
}

} // namespace
