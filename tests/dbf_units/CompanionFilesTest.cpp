// The files beside a table: the memo file found in any letter case (FoxPro
// tables looking for ".fpt" first, a ".fpt" file read in the FoxPro form, a
// missing one never made), and the code page file that chooses the code page of the
// character columns.

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfCompanionFiles.h"
#include "dbf_units/DbfErrors.h"
#include "platform/codepage/Codepage.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace dbftest;

namespace {

// A table t.dbf (NAME C(5), NOTE memo) of one record whose memo holds `memo`,
// made by the component; returns the table's and the memo file's bytes and
// leaves the folder empty. The memo is in block 1.
// The FoxPro memo file of the same value, in block 1 as well.
Bytes FoxProMemo(const std::string& memo) {
    // The table made by MemoTable refers to its memo by block number, so the value must lie in the
    // same block here for that table to read it from either form of file.
    return MakeFpt(512, {{1, 1, memo}});
}

// The memo file named `name`: FoxPro form for ".fpt" in any letter case.
Bytes MemoFileOf(const std::string& name, const Bytes& dbaseForm, const std::string& memo) {
    // The name must contain a dot, since the extension is cut from the last one. Upper-casing
    // makes ".fpt" and ".FPT" choose the same form; `memo` is used for that form alone, and
    // `dbaseForm` for the others.
    const std::string extension = UpperCaseAscii(name.substr(name.rfind('.')));
    return extension == ".FPT" ? FoxProMemo(memo) : dbaseForm;
}

// Lets the component write a real table and memo, then hands both back as bytes, so that a test
// can put them down again under other names. As the folder is left without them, it can be called
// twice on the same folder, as MemoChoiceTest does.
std::pair<Bytes, Bytes> MemoTable(const TTempDir& dir, const std::string& memo) {
    {
        // The inner block ends the component's life before the files are read back and removed, so
        // nothing still holds them open.
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 5, false);
        dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
        dbf.CreateTableFromDefs();
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("a");
        dbf.Fields(1).SetAsString(memo);
        dbf.Post();
        dbf.Close();
    }
    std::pair<Bytes, Bytes> files{ReadFile(dir / "t.dbf"), ReadFile(dir / "t.dbt")};
    std::filesystem::remove(dir / "t.dbf");
    std::filesystem::remove(dir / "t.dbt");
    return files;
}

// A file system that cannot list folders (as an in-memory one may be): the
// finder tries the likely spellings only.
class TNoListing : public TFaultyFileSystem {
public:
    // False reports that listing failed, which differs from an empty folder: it sends the finder
    // to its list of likely spellings.
    bool ListFolder(const std::string&, std::vector<std::string>&) override { return false; }
};

// The two flags are combined with the listing mode in the test: a file counts as read when it is
// found in that mode and Read is set.
struct TMemoNameCase {
    const char* Name;
    friend void PrintTo(const TMemoNameCase& c, std::ostream* os) { *os << c.Name; }
    const char* MemoName;     // the memo file's name, null: none
    bool Read;                // its values are read
    bool FoundWithoutListing; // found where folders cannot be listed
};

class MemoNameTest : public ::testing::TestWithParam<TMemoNameCase> {};

// Each case runs twice, with folder listing and without. In both passes opening, reading and a
// refused edit must leave the folder as it was, even though the table is opened for writing.
TEST_P(MemoNameTest, FindsTheMemoFileInAnyLetterCaseAndChangesNothing) {
    const TMemoNameCase& c = GetParam();
    TTempDir dir;
    const auto [table, memo] = MemoTable(dir, "hello");
    TNoListing noListing;
    for (const bool listing : {true, false}) {
        WriteFile(dir / "t.dbf", table);
        if (c.MemoName)
            WriteFile(dir / c.MemoName, MemoFileOf(c.MemoName, memo, "hello"));
        const TSnapshot before = Snapshot(dir.Path());
        // Held by pointer so that the replacement file system is in force for the second pass only
        // and can be ended before the folder is compared. It refers to noListing, which is
        // declared outside the loop and outlives it.
        std::unique_ptr<TFileSystemScope> scope;
        if (!listing)
            scope = std::make_unique<TFileSystemScope>(noListing);
        // For "t.Dbt" the first pass gives true; the second gives false, because neither listing
        // nor FoundWithoutListing helps, and the test then expects a null memo and a warning about
        // "t.dbt".
        const bool found = c.MemoName && (listing || c.FoundWithoutListing);
        const bool read = found && c.Read;
        TMessages messages;
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.Open(); // the default mode, read-write
        EXPECT_EQ(dbf.Fields(0).AsString(), "a");
        if (read) {
            EXPECT_EQ(dbf.Fields(1).AsString(), "hello");
            EXPECT_TRUE(dbf.MemoProblem().empty()) << dbf.MemoProblem();
            EXPECT_TRUE(messages.Texts.empty());
        } else {
            EXPECT_TRUE(dbf.Fields(1).IsNull());
            // The warning names the file found, or the files looked for.
            const std::string named = found ? dir / c.MemoName : dir / "t.dbt";
            EXPECT_NE(dbf.MemoProblem().find(named), std::string::npos) << dbf.MemoProblem();
            // Exactly one warning is expected, and the assertion also guards the index on the next
            // line.
            ASSERT_EQ(messages.Texts.size(), 1u);
            EXPECT_EQ(messages.Texts[0], dbf.MemoProblem());
            // The record itself can still be edited without its memo file; only setting the memo
            // value raises. Cancel then drops the edit, so that nothing is written before the
            // folder is compared.
            dbf.Edit();
            EXPECT_THROW(dbf.Fields(1).SetAsString("new"), EDbfFileError);
            dbf.Cancel();
        }
        dbf.Close();
        scope.reset();
        EXPECT_EQ(Snapshot(dir.Path()), before) << (listing ? "listing" : "without listing");
        // The second pass writes its files anew, so everything the snapshot lists is removed
        // first; a memo file left over would be found by the next pass.
        for (const auto& entry : before)
            std::filesystem::remove(dir / entry.first);
    }
}

// All-lower and all-upper extensions are among the spellings tried without listing, while "t.Dbt"
// can be found by listing alone. "None" checks that a missing memo file gives a warning and is not
// created.
INSTANTIATE_TEST_SUITE_P(Cases, MemoNameTest,
                         ::testing::Values(TMemoNameCase{"LowerDbt", "t.dbt", true, true},
                                           TMemoNameCase{"UpperDbt", "t.DBT", true, true},
                                           TMemoNameCase{"MixedDbt", "t.Dbt", true, false},
                                           TMemoNameCase{"LowerFpt", "t.fpt", true, true},
                                           TMemoNameCase{"UpperFpt", "t.FPT", true, true},
                                           TMemoNameCase{"None", nullptr, false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each case puts one or two memo files beside the table, and the text read back tells which of
// them was taken. Cases with "t.dbt" and "t.DBT" together need a file system that tells letter
// case apart.
struct TMemoChoiceCase {
    const char* Name;
    friend void PrintTo(const TMemoChoiceCase& c, std::ostream* os) { *os << c.Name; }
    std::uint8_t VersionByte;
    std::vector<std::pair<std::string, int>> Files; // memo file name, which memo (0 or 1)
    const char* Expected;                           // the memo read
};

class MemoChoiceTest : public ::testing::TestWithParam<TMemoChoiceCase> {};

// Builds two memo files that differ in their text, then writes them under the names of the case
// beside one table whose version byte is replaced.
TEST_P(MemoChoiceTest, TakesTheExactSpellingFirstAndFoxProFilesFirstForFoxProTables) {
    const TMemoChoiceCase& c = GetParam();
    TTempDir dir;
    const auto [table, first] = MemoTable(dir, "first");
    // The second table is dropped: both memos lie in block 1, so the first table can read either
    // one.
    const Bytes second = MemoTable(dir, "second").second;
    Bytes patched = table;
    // The first byte of a DBF file is its version byte, which decides whether ".fpt" or ".dbt" is
    // looked for first.
    patched[0] = c.VersionByte;
    WriteFile(dir / "t.dbf", patched);
    for (const auto& [name, which] : c.Files)
        WriteFile(dir / name, MemoFileOf(name, which == 0 ? first : second, which == 0 ? "first" : "second"));
    TMessages messages;
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.Fields(1).AsString(), c.Expected);
    EXPECT_TRUE(dbf.MemoProblem().empty()) << dbf.MemoProblem();
}

// The same two files, "t.fpt" with "second" and "t.dbt" with "first", give "first" for version
// 0x8B and "second" for 0xF5, so the version byte alone turns the choice. The last case shows that
// a FoxPro table falls back to a ".DBT" file when there is no ".fpt".
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoChoiceTest,
    ::testing::Values(
        TMemoChoiceCase{"LowerBeforeUpper", 0x8B, {{"t.DBT", 1}, {"t.dbt", 0}}, "first"},
        TMemoChoiceCase{"UpperBeforeMixed", 0x8B, {{"t.Dbt", 1}, {"t.DBT", 0}}, "first"},
        TMemoChoiceCase{"DbaseTableDbtBeforeFpt", 0x8B, {{"t.fpt", 1}, {"t.dbt", 0}}, "first"},
        TMemoChoiceCase{"FoxProTableFptBeforeDbt", 0xF5, {{"t.fpt", 1}, {"t.dbt", 0}}, "second"},
        TMemoChoiceCase{"VisualFoxProTableFptBeforeDbt", 0x30, {{"t.FPT", 1}, {"t.dbt", 0}}, "second"},
        TMemoChoiceCase{"FoxProTableWithOnlyADbt", 0xF5, {{"t.DBT", 0}}, "first"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The foreign memo file must keep all its 1024 bytes while the new value goes to "X.dbt".
TEST(CompanionFilesTest, ANewTableWritesItsMemoAsLowerCaseDbt) {
    TTempDir dir;
    // A memo file of another spelling beside it belongs to no new table.
    WriteFile(dir / "X.DBT", Bytes(1024, 0x55));
    TDbf dbf;
    dbf.SetTableName(dir / "X.DBF");
    dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    dbf.Append();
    dbf.Fields(0).SetAsString("kept");
    dbf.Post();
    dbf.Close();
    EXPECT_EQ(ReadFile(dir / "X.DBT"), Bytes(1024, 0x55));
    ASSERT_TRUE(std::filesystem::exists(dir / "X.dbt"));
    // With both spellings now in the folder, reading "kept" back also shows that the reopened
    // table takes its own memo file and not "X.DBT".
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), "kept");
}

// The old memo file holds a value of 2000 bytes, so it is well over 512 bytes long. After the
// table is created only the 512-byte header block may remain; a longer file would mean that old
// memo blocks survived.
TEST(CompanionFilesTest, ReplacingATableEmptiesItsMemoFile) {
    TTempDir dir;
    const auto [table, memo] = MemoTable(dir, std::string(2000, 'm'));
    WriteFile(dir / "t.dbt", memo);
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
    dbf.CreateTableFromDefs();
    EXPECT_EQ(ReadFile(dir / "t.dbt").size(), 512u);
}

// ---- code pages --------------------------------------------------------------------

struct TCpgTextCase {
    const char* Text;
    const char* CodePage; // empty: none known
};

// Names are expected in one normal form whatever their case, line end or surrounding blanks, and
// an unknown name gives an empty string instead of an error. Bare numbers are covered too: "1251"
// gives CP1251 and "88591" gives ISO-8859-1.
TEST(CompanionFilesTest, ReadsTheCodePageNamesOfCpgFiles) {
    // The plain "OEM" text takes its answer from this setting, hence CP866 below, while "OEM 850"
    // names its own page.
    SetDbfOemCodePage("cp866");
    const std::vector<TCpgTextCase> cases = {
        {"CP1251", "CP1251"},         {"cp1251\r\n", "CP1251"},   {"1251", "CP1251"},
        {"ANSI 1251", "CP1251"},      {"UTF-8", "UTF-8"},         {"utf8", "UTF-8"},
        {"65001", "UTF-8"},           {"88591", "ISO-8859-1"},    {"8859_5", "ISO-8859-5"},
        {"ISO-8859-5", "ISO-8859-5"}, {"ISO88595", "ISO-8859-5"}, {"KOI8-R", "KOI8-R"},
        {" CP866 ", "CP866"},         {"OEM", "CP866"},           {"OEM 850", "CP850"},
        {"LATIN1", "LATIN1"},         {"no such code page", ""},  {"", ""}};
    for (const TCpgTextCase& c : cases)
        EXPECT_EQ(CodePageOfCpgText(c.Text), c.CodePage) << '"' << c.Text << '"';
    // The setting is not tied to an object and would outlast the test, so it is cleared for the
    // tests that follow.
    SetDbfOemCodePage("");
}

// StoredIn serves both ways: the test encodes the column with it and later decodes the appended
// record with it. A case with Message set must also have a CpgName, because the warning is
// searched for that path.
struct TCodePageCase {
    const char* Name;
    friend void PrintTo(const TCodePageCase& c, std::ostream* os) { *os << c.Name; }
    std::uint8_t LanguageByte;
    const char* CpgName; // null: no code page file
    const char* CpgText;
    const char* StoredIn; // the code page the column's bytes are in
    bool Message;         // a warning is given
};

class CodePageChoiceTest : public ::testing::TestWithParam<TCodePageCase> {};

// Reads a table whose bytes are in a known code page, then appends through a second opening and
// checks the raw bytes, so that reading and writing cannot share the same mistake unnoticed.
TEST_P(CodePageChoiceTest, ReadsTheCharacterColumnsInTheTablesCodePage) {
    const TCodePageCase& c = GetParam();
    SetDbfOemCodePage("cp866");
    TTempDir dir;
    // Eight Cyrillic letters, a comma and a space take 18 bytes in UTF-8, which still fits the
    // 20-byte column; a longer text would be cut in the UTF-8 cases.
    const std::string text = "Привет, Ёж";
    WriteFile(dir / "t.dbf",
              MakeTable({{"NAME", 'C', 20}}, {Utf8ToCodePage(text, c.StoredIn)}, 0x03, 0, c.LanguageByte));
    // The stream is a temporary, so it is closed and its text written out at the end of this
    // statement, before the table is opened.
    if (c.CpgName)
        std::ofstream(dir / c.CpgName) << c.CpgText;
    TMessages messages;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.ReadOnly = true;
        dbf.Open();
        EXPECT_EQ(dbf.Fields(0).AsString(), text);
        EXPECT_EQ(messages.Texts.size(), c.Message ? 1u : 0u);
        // The second test of emptiness keeps a missing warning a plain failure of the count above
        // instead of an access past the end.
        if (c.Message && !messages.Texts.empty()) {
            EXPECT_NE(messages.Texts[0].find(dir / c.CpgName), std::string::npos) << messages.Texts[0];
        }
    }
    // What is posted is written in the same code page.
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("Ёлка");
        dbf.Post();
        dbf.Close();
    }
    const Bytes b = ReadFile(dir / "t.dbf");
    // The second record's text starts after the 32-byte header, one 32-byte column descriptor, the
    // terminator byte, the first record of 21 bytes (deletion flag and 20 characters) and the
    // second record's own flag: offset 87, for 20 bytes.
    std::string second(b.begin() + 32 + 32 + 1 + 21 + 1, b.begin() + 32 + 32 + 1 + 21 + 1 + 20);
    // Strips the blanks that pad the column. For an all-blank column the search gives npos, and
    // adding one wraps to 0, so the whole string is erased.
    second.erase(second.find_last_not_of(' ') + 1);
    EXPECT_EQ(CodePageToUtf8(second, c.StoredIn), "Ёлка");
    SetDbfOemCodePage("");
}

// The two cases with a UTF-8 file and a language byte differ in the stored bytes. In CP1251 "Пр"
// is CF F0, which is not valid UTF-8, so the language byte wins and a warning is given; where the
// bytes are valid UTF-8 the file wins silently. With neither a known file nor a known byte the OEM
// page set above, CP866, applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageChoiceTest,
    ::testing::Values(
        TCodePageCase{"CpgNamesCp1251", 0, "t.cpg", "CP1251", "CP1251", false},
        TCodePageCase{"CpgNamesUtf8", 0, "t.cpg", "UTF-8\n", "UTF-8", false},
        TCodePageCase{"CpgInUpperCase", 0, "t.CPG", "ANSI 1251", "CP1251", false},
        TCodePageCase{"CpgNamesKoi8", 0, "t.cpg", "KOI8-R", "KOI8-R", false},
        TCodePageCase{"LanguageByteWinsOverACpgItsTextIsNotValidIn", 0xC9, "t.cpg", "UTF-8", "CP1251", true},
        TCodePageCase{"CpgWinsOverTheLanguageByteWhenItsTextIsValidInIt", 0x57, "t.cpg", "UTF-8", "UTF-8",
                      false},
        TCodePageCase{"CpgWinsOverADifferentSingleByteLanguageByte", 0x03, "t.cpg", "1251", "CP1251", false},
        TCodePageCase{"CpgAgreeingWithTheLanguageByte", 0xC9, "t.cpg", "CP1251", "CP1251", false},
        TCodePageCase{"LanguageByte866", 0x65, nullptr, "", "CP866", false},
        TCodePageCase{"LanguageByteMacCyrillic", 0x96, nullptr, "", "MAC-CYRILLIC", false},
        TCodePageCase{"UnknownLanguageByteLeavesItToCpg", 0x69, "t.cpg", "1251", "CP1251", false},
        TCodePageCase{"NoCpgReadsInTheOemCodePage", 0, nullptr, "", "CP866", false},
        TCodePageCase{"UnknownCpgWarnsAndReadsInTheOemCodePage", 0, "t.cpg", "NO-SUCH", "CP866", true}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
