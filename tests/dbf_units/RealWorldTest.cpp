// Tables as other programs write them: type letters that the version byte
// does not announce, a missing memo file, code pages named by a code page file
// or by a language byte this system cannot convert.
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

} // namespace
