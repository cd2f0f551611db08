// Tables as other programs write them: type letters that the version byte
// does not announce, a missing memo file, code pages named by a code page file
// or by a language byte this system cannot convert, character columns wider
// than 255, tables without columns, bytes after the end marker, binary memos.
#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfMessages.h"
#include "platform/codepage/Codepage.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace dbftest;

namespace {

struct TInformation {
    std::vector<std::string> Texts;
    TInformation() {
        SetDbfInformationHandler([this](const std::string& text) { Texts.push_back(text); });
    }
    ~TInformation() { SetDbfInformationHandler(nullptr); }
};

std::string Le64(std::uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

std::vector<std::string> Column(TDbf& dbf, int field) {
    std::vector<std::string> out;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        out.push_back(dbf.Fields(field).AsString());
    return out;
}

std::string Be64(std::uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (56 - 8 * i));
    return s;
}

struct TLetterCase {
    const char* Name;
    friend void PrintTo(const TLetterCase& c, std::ostream* os) { *os << c.Name; }
    std::uint8_t Version;
    TColumnSpec Column;
    std::string Stored;
    const char* Text;
};

class TypeLetterTest : public ::testing::TestWithParam<TLetterCase> {};

// The type letters decide how a column reads, whatever the version byte says.
TEST_P(TypeLetterTest, ReadsTheColumnByItsLetter) {
    const TLetterCase& c = GetParam();
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeTable({{"ID", 'C', 2}, c.Column}, {"ab" + c.Stored}, c.Version));
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    ASSERT_EQ(dbf.FieldCount(), 2);
    EXPECT_EQ(dbf.Fields(0).AsString(), "ab");
    EXPECT_EQ(dbf.Fields(1).AsString(), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeLetterTest,
    ::testing::Values(
        // 12.5 in units of 1/10,000
        TLetterCase{"CurrencyInADbaseIIITable", 0x03, {"PRICE", 'Y', 8, 4}, Le64(125000), "12.5"},
        TLetterCase{"DoubleBInADbaseIIITable", 0x03, {"RATE", 'B', 8, 0}, Le64(0x4004000000000000ull), "2.5"},
        // dBase 7's double: big-endian, the sign bit flipped for positive numbers
        TLetterCase{"DbaseSevenDoubleInAVisualFoxProTable",
                    0x30,
                    {"LEN", 'O', 8, 0},
                    Be64(0xC004000000000000ull),
                    "2.5"},
        TLetterCase{
            "DbaseSevenDoubleInAFoxProTable", 0xF5, {"LEN", 'O', 8, 0}, Be64(0xC004000000000000ull), "2.5"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RealWorldTest, AMissingMemoFileOpensReadOnlyWithAWarningNamingIt) {
    TTempDir dir;
    WriteFile(dir / "m.dbf", MakeTable({{"NAME", 'C', 3}, {"NOTE", 'M', 10}}, {"abc         1"}, 0x83));
    TInformation information;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "m.dbf");
        dbf.ReadOnly = true;
        dbf.OpenMode = TDbfOpenMode::omNormal;
        dbf.Open();
        EXPECT_EQ(dbf.Fields(0).AsString(), "abc");
        EXPECT_TRUE(dbf.Fields(1).IsNull());
        ASSERT_EQ(information.Texts.size(), 1u);
        EXPECT_NE(information.Texts[0].find(dir / "m.dbt"), std::string::npos) << information.Texts[0];
        EXPECT_EQ(dbf.MemoProblem(), information.Texts[0]);
    }
    // Opened for writing, the table would lose the links to its memos.
    TDbf dbf;
    dbf.SetTableName(dir / "m.dbf");
    dbf.OpenMode = TDbfOpenMode::omNormal;
    EXPECT_ANY_THROW(dbf.Open());
    EXPECT_FALSE(std::filesystem::exists(dir / "m.dbt"));
}

// 0x69 names Mazovia, which glibc's iconv does not have: read in any other
// code page its Polish letters would come out wrong.
TEST(RealWorldTest, AMazoviaTableIsRefusedUnlessACodePageIsChosenOrNamed) {
    TTempDir dir;
    const Bytes table = MakeTable({{"NAME", 'C', 4}}, {"ab\x86\x92"}, 0x03, 0, 0x69);
    WriteFile(dir / "p.dbf", table);
    {
        TDbf dbf;
        dbf.SetTableName(dir / "p.dbf");
        dbf.ReadOnly = true;
        try {
            dbf.Open();
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Mazovia"), std::string::npos) << message;
            EXPECT_NE(message.find("0x69"), std::string::npos) << message;
        }
        EXPECT_FALSE(dbf.Active());
    }
    {
        TDbf dbf;
        dbf.SetTableName(dir / "p.dbf");
        dbf.ReadOnly = true;
        dbf.CodePage = "852";
        dbf.Open();
        EXPECT_EQ(dbf.TableCodePage(), "CP852");
        EXPECT_EQ(dbf.Fields(0).AsString(), CodePageToUtf8("ab\x86\x92", "CP852"));
    }
    std::ofstream(dir / "p.cpg") << "852";
    {
        TDbf dbf;
        dbf.SetTableName(dir / "p.dbf");
        dbf.ReadOnly = true;
        dbf.Open();
        EXPECT_EQ(dbf.TableCodePage(), "CP852");
        EXPECT_EQ(dbf.CodePageFile(), dir / "p.cpg");
    }
    EXPECT_EQ(ReadFile(dir / "p.dbf"), table);
}

struct TMarkCase {
    const char* CodePage;
    friend void PrintTo(const TMarkCase& c, std::ostream* os) { *os << c.CodePage; }
    std::uint8_t LanguageByte;
    const char* Cpg;
};

class CreatedTableMarkTest : public ::testing::TestWithParam<TMarkCase> {};

TEST_P(CreatedTableMarkTest, ANewTableNamesItsCodePage) {
    const TMarkCase& c = GetParam();
    TTempDir dir;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.CodePage = c.CodePage;
        dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 10, false);
        dbf.CreateTableFromDefs();
    }
    EXPECT_EQ(ReadFile(dir / "t.dbf")[29], c.LanguageByte);
    const Bytes cpg = ReadFile(dir / "t.cpg");
    EXPECT_EQ(std::string(cpg.begin(), cpg.end()), std::string(c.Cpg) + "\n");
    // Read back by its marks alone, whatever the OEM code page.
    SetDbfOemCodePage("437");
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_TRUE(SameCodePage(dbf.TableCodePage(), c.CodePage)) << dbf.TableCodePage();
    SetDbfOemCodePage("");
}

INSTANTIATE_TEST_SUITE_P(Cases, CreatedTableMarkTest,
                         ::testing::Values(TMarkCase{"437", 0x01, "437"}, TMarkCase{"850", 0x02, "850"},
                                           TMarkCase{"852", 0x64, "852"}, TMarkCase{"866", 0x65, "866"},
                                           TMarkCase{"IBM866", 0x65, "866"}, TMarkCase{"1250", 0xC8, "1250"},
                                           TMarkCase{"1251", 0xC9, "1251"}, TMarkCase{"1252", 0x03, "1252"},
                                           TMarkCase{"UTF-8", 0x00, "UTF-8"},
                                           TMarkCase{"KOI8-R", 0x00, "KOI8-R"}),
                         [](const auto& info) {
                             std::string name = info.param.CodePage;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return "CP" + name;
                         });

struct TLongCase {
    const char* Name;
    friend void PrintTo(const TLongCase& c, std::ostream* os) { *os << c.Name; }
    std::uint8_t Version;
    std::vector<TColumnSpec> Columns;   // widths as read; decimals as stored
    std::vector<std::uint32_t> Offsets; // stored in the descriptors; none when empty
};

class LongCharacterTest : public ::testing::TestWithParam<TLongCase> {};

// Each column is read at its width, and the columns after a wide one at
// their own places.
TEST_P(LongCharacterTest, ReadsEachColumnAtItsWidth) {
    const TLongCase& c = GetParam();
    std::vector<TColumnSpec> stored = c.Columns;
    std::string record;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const int width = stored[i].Width;
        std::string value(static_cast<std::size_t>(width - 1), static_cast<char>('a' + i));
        value += 'z';
        values.push_back(value);
        record += value;
    }
    Bytes b = MakeTable(stored, {record}, c.Version);
    for (std::size_t i = 0; i < c.Offsets.size(); ++i)
        PutLE32(b, 32 + 32 * i + 12, c.Offsets[i]);
    TTempDir dir;
    WriteFile(dir / "t.dbf", b);
    TInformation information;
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    ASSERT_EQ(dbf.FieldCount(), static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(dbf.Fields(static_cast<int>(i)).AsString(), values[i]) << c.Columns[i].Name;
    EXPECT_TRUE(information.Texts.empty()) << information.Texts[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongCharacterTest,
    ::testing::Values(
        // 300 = 44 + 256 * 1
        TLongCase{"ClipperHighByte", 0x03, {{"ID", 'C', 2}, {"LONG", 'C', 300, 1}, {"NEXT", 'C', 3}}, {}},
        TLongCase{"FoxProHighByteAndOffsets",
                  0xF5,
                  {{"ID", 'C', 2}, {"LONG", 'C', 300, 1}, {"NEXT", 'C', 3}},
                  {1, 3, 303}},
        TLongCase{"TwoHighBytes", 0x03, {{"A", 'C', 600, 2}, {"B", 'C', 257, 1}}, {}},
        // Decimals in a character column that the record size shows are no width.
        TLongCase{"DecimalsByTheRecordSize", 0x03, {{"ID", 'C', 2}, {"SHORT", 'C', 44, 1}}, {}},
        // The stored offsets tell each column apart where the record size fits neither reading.
        TLongCase{"EachByItsOffset",
                  0xF5,
                  {{"LONG", 'C', 300, 1}, {"SHORT", 'C', 44, 1}, {"NEXT", 'C', 3}},
                  {1, 301, 345}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TNoColumnsCase {
    const char* Name;
    friend void PrintTo(const TNoColumnsCase& c, std::ostream* os) { *os << c.Name; }
    std::vector<std::string> Records;
    int RecordSize; // as the header stores it
    int Live;
};

class NoColumnsTest : public ::testing::TestWithParam<TNoColumnsCase> {};

// The attribute file of a shapefile that holds only shapes.
TEST_P(NoColumnsTest, ReadsAsATableWithoutColumns) {
    const TNoColumnsCase& c = GetParam();
    Bytes b = MakeTable({}, c.Records);
    PutLE16(b, 10, static_cast<unsigned>(c.RecordSize));
    TTempDir dir;
    WriteFile(dir / "shapes.dbf", b);
    TInformation information;
    TDbf dbf;
    dbf.SetTableName(dir / "shapes.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.FieldCount(), 0);
    EXPECT_EQ(dbf.DbfFile()->RecordCount(), static_cast<int>(c.Records.size()));
    int live = 0;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        ++live;
    EXPECT_EQ(live, c.Live);
    EXPECT_TRUE(information.Texts.empty()) << information.Texts[0];
    dbf.Close();
    EXPECT_EQ(ReadFile(dir / "shapes.dbf"), b);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoColumnsTest,
                         ::testing::Values(TNoColumnsCase{"Records", {"", "", "*"}, 1, 2},
                                           TNoColumnsCase{"NoRecords", {}, 1, 0},
                                           TNoColumnsCase{"RecordSizeZero", {}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A count of 1, the end marker, then what looks like more records: the
// header's count stands, also after a record is appended over the marker.
TEST(RealWorldTest, TheHeadersCountEndsTheRecordsAtTheEndMarker) {
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 3}}, {"abc", "def", "ghi"});
    PutLE32(b, 4, 1);
    b[65 + 4] = 0x1A; // in place of the second record's deletion flag
    WriteFile(dir / "t.dbf", b);
    TInformation information;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.ReadOnly = true;
        dbf.Open();
        EXPECT_EQ(dbf.DbfFile()->RecordCount(), 1);
        EXPECT_EQ(Column(dbf, 0), std::vector<std::string>{"abc"});
    }
    EXPECT_TRUE(information.Texts.empty()) << information.Texts[0];
    EXPECT_EQ(ReadFile(dir / "t.dbf"), b);
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("xyz");
        dbf.Post();
        EXPECT_EQ(dbf.DbfFile()->RecordCount(), 2);
    }
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(Column(dbf, 0), (std::vector<std::string>{"abc", "xyz"}));
    EXPECT_TRUE(information.Texts.empty()) << information.Texts[0];
}

// A dBase III memo file: block 0 the header (next free block first), each
// value from the first byte of its block up to 1A 1A.
TEST(RealWorldTest, ADbaseIIIMemoKeepsItsBytesUpToTheEndMarker) {
    // A picture's first bytes: zero bytes and a lone 1A are part of it.
    const std::string picture("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\x1A\0", 20);
    std::string second(600, 'x'); // over a block boundary
    second[0] = '\0';
    second[511] = '\x1A';
    second[599] = '\0';
    Bytes dbt(512, 0);
    PutLE32(dbt, 0, 5);
    Append(dbt, picture + "\x1A\x1A");
    dbt.resize(1024, 0);
    Append(dbt, second + "\x1A\x1A");
    dbt.resize(2048, 0);
    TTempDir dir;
    WriteFile(dir / "p.dbt", dbt);
    WriteFile(dir / "p.dbf",
              MakeTable({{"N", 'C', 1}, {"PIC", 'B', 10}}, {"1         1", "2         2"}, 0x83));
    TDbf dbf;
    dbf.SetTableName(dir / "p.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(Column(dbf, 1), (std::vector<std::string>{picture, second}));
}

} // namespace
