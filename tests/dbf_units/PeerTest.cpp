// Interoperability with independent dBase programs (Debian's python3-dbfread,
// python3-dbf and GDAL): what the engine writes they read with the same values,
// what they write the tool dumps with the same values, and the real files of
// the fixtures dump as python3-dbfread reads them.

#include "DbfTestSupport.h"
#include "PeerSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "support/Shell.h"
#include "tools/querbit-dbf/Csv.h"
#include "tools/querbit-dbf/DbfTool.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

using namespace dbftest;

namespace {

// A missing ogrinfo makes the shell return a code other than 0, so the tests that need GDAL skip
// themselves instead of failing.
bool HaveOgr() {
    return RunCommand("ogrinfo --version").Code == 0;
}

// Dumps through the tool, in process, to a file.
void Dump(const std::string& table, const std::string& csv, const std::vector<std::string>& extra = {}) {
    // The extra options come before the command word: with cp866 the arguments are "--oem",
    // "cp866", "dump" and the table path.
    std::vector<std::string> args = extra;
    args.push_back("dump");
    args.push_back(table);
    std::istringstream in;
    std::ostringstream out, err;
    // ASSERT_EQ leaves only this helper, not the test that called it: the caller goes on without a
    // CSV file. Warnings in err do not fail the dump; a test that cares about them has to run the
    // tool itself.
    ASSERT_EQ(RunDbfTool(args, in, out, err), 0) << err.str();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // peer process opens it.
    std::ofstream(csv, std::ios::binary) << out.str();
}

// The verdict is the exit code of the script's compare command; its output only explains a
// failure. The column list goes to the shell unquoted, so it must hold no space or shell
// character. When it is empty, the option is left out.
void ExpectSame(const std::string& expected, const std::string& actual, const std::string& columns = "") {
    const TRun run = RunCommand(Peer("compare " + Quote(expected) + " " + Quote(actual) +
                                     (columns.empty() ? "" : " --columns " + columns)));
    EXPECT_EQ(run.Code, 0) << run.Output;
}

// Lets a peer library read the table into a CSV file of its own, then compares that file with the
// expected one. The reader's name is part of the file name (expected.csv.ogr.csv), so two readers
// in one test do not overwrite each other. The options are not quoted, so that the shell splits
// them into words.
void ExpectPeerReads(const std::string& reader, const std::string& table, const std::string& expected,
                     const std::string& options, const std::string& columns = "") {
    // Beside the expected values (in the test's own folder), never beside the table.
    const std::string theirs = expected + "." + reader + ".csv";
    // The shell sends the script's standard output to the file, so the values do not arrive in
    // run.Output.
    const TRun run =
        RunCommand(Peer("read " + reader + " " + Quote(table) + " " + options) + " > " + Quote(theirs));
    ASSERT_EQ(run.Code, 0) << reader << ": " << run.Output;
    ExpectSame(expected, theirs, columns);
}

// One record of the test table. The values stand in the order of Columns, and WriteTable uses the
// same text to set a field and to expect it back, so each must be spelled as the dump prints it
// ("True", "1987-03-01").
struct TRow {
    std::vector<std::string> Values;
    bool Deleted = false;
};

// The order is shared with Rows and with the types in WriteTable; change all three together. The
// two memo columns stand last so that a column count of 7 cuts them off.
const std::vector<std::string> Columns = {"NAME", "SMALL", "QTY",  "BIG", "PRICE",
                                          "OK",   "BORN",  "NOTE", "BIN"};

// Values at the edges: 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour
// through floating point would show. 9999 fills the four places of SMALL, 2000-02-29 is a leap
// day, and the long memo has 13 + 600 = 613 bytes, more than a 512-byte block. The deleted row
// stands between live ones, and one row is empty throughout.
const std::vector<TRow> Rows = {
    {{"Alice", "12", "3", "9007199254740993", "12.75", "True", "1987-03-01", "first memo", "raw\x01bytes"}},
    {{"Борис Ёлкин", "-5", "-42", "-1", "-0.5", "False", "2000-02-29", "Кириллица в мемо", ""}},
    {{"gone", "1", "1", "1", "1", "True", "2001-01-01", "deleted memo", "x"}, true},
    {{"", "", "", "", "", "", "", "", ""}},
    {{"comma, \"quote\"", "9999", "123456789", "1", "1234567.125", "False", "1999-12-31",
      std::string("line1\r\nline2 ") + std::string(600, 'z'), "GIF89a"}},
    {{"tiny", "0", "0", "0", "1e-05", "True", "1900-01-01", "x", ""}},
};

// Writes the rows through the component, deleting the ones so marked, and
// the live rows' expected CSV.
void WriteTable(const std::string& path, std::size_t columnCount, const std::string& expectedCsv) {
    {
        TDbf dbf;
        dbf.SetTableName(path);
        // One entry for each name in Columns, with the size passed to AddFieldDef. The count
        // passed in must not exceed these nine, since it also indexes Columns and the values of
        // each row.
        const std::vector<std::pair<TFieldType, int>> types = {
            {TFieldType::ftString, 30},  {TFieldType::ftSmallint, 4}, {TFieldType::ftInteger, 0},
            {TFieldType::ftLargeint, 0}, {TFieldType::ftFloat, 0},    {TFieldType::ftBoolean, 0},
            {TFieldType::ftDate, 0},     {TFieldType::ftMemo, 0},     {TFieldType::ftBlob, 0}};
        for (std::size_t i = 0; i < columnCount; ++i)
            dbf.FieldDefs().AddFieldDef(Columns[i], types[i].first, types[i].second, false);
        // The definitions must be complete before this call, which makes the file that Open then
        // reads.
        dbf.CreateTableFromDefs();
        dbf.Open();
        for (const TRow& row : Rows) {
            // Each row is appended, filled and posted before the deletion, which acts on the
            // record just stored. In a dBase file a deleted record stays in place with its flag
            // set, so the readers have to pass over it.
            dbf.Append();
            for (std::size_t i = 0; i < columnCount; ++i)
                dbf.Fields(static_cast<int>(i)).SetAsString(row.Values[i]);
            dbf.Post();
            if (row.Deleted)
                dbf.Delete();
        }
        // Other processes read the file next, so it is closed first.
        dbf.Close();
    }
    // The expected values come from Rows and not from the table, so a value the engine stores
    // wrongly cannot slip into both sides. For all nine columns this gives a heading and five
    // records, the deleted one being left out.
    std::ofstream out(expectedCsv, std::ios::binary);
    WriteCsvRecord(
        out, std::vector<std::string>(Columns.begin(), Columns.begin() + static_cast<long>(columnCount)));
    for (const TRow& row : Rows)
        if (!row.Deleted)
            WriteCsvRecord(out, std::vector<std::string>(
                                    row.Values.begin(), row.Values.begin() + static_cast<long>(columnCount)));
}

// Sets the OEM code page for the whole process, which is why it has to be undone after each test.
// The tests pass cp866 to the peers and to the tool as well, so both sides agree on the Cyrillic
// text.
class PeerTest : public ::testing::Test {
protected:
    void SetUp() override { SetDbfOemCodePage("cp866"); }
    // Runs after a failed or skipped test too, so cp866 is not left behind for the next one.
    void TearDown() override { SetDbfOemCodePage(""); }
    TTempDir m_dir;
};

TEST_F(PeerTest, OurMemoTableReadsTheSameInDbfreadAndGdal) {
    if (!HavePython("dbfread") || !HaveOgr())
        GTEST_SKIP() << "python3-dbfread or gdal-bin is not installed (scripts/install-deps.sh)";
    const std::string table = m_dir / "ours.dbf";
    const std::string expected = m_dir / "expected.csv";
    WriteTable(table, Columns.size(), expected);
    // Our own dump is compared before the peers read the table, which tells a fault in our reading
    // or writing from a mere disagreement with a peer.
    Dump(table, m_dir / "dump.csv", {"--oem", "cp866"});
    ExpectSame(expected, m_dir / "dump.csv");
    ExpectPeerReads("dbfread", table, expected, "--encoding cp866");
    // GDAL reads no memo columns.
    ExpectPeerReads("ogr", table, expected, "--encoding CP866 --logical OK",
                    "NAME,SMALL,QTY,BIG,PRICE,OK,BORN");
}

TEST_F(PeerTest, OurTableReadsTheSameInPythonDbf) {
    if (!HavePython("dbf"))
        GTEST_SKIP() << "python3-dbf is not installed (scripts/install-deps.sh)";
    // python3-dbf reads dBase III tables; memo tables in the dBase IV form that
    // this engine writes are outside what it supports.
    const std::string table = m_dir / "plain.dbf";
    const std::string expected = m_dir / "expected.csv";
    // Seven columns stop before NOTE and BIN, so the table needs no memo file.
    WriteTable(table, 7, expected);
    ExpectPeerReads("dbf", table, expected, "--encoding cp866");
    ExpectPeerReads("dbfread", table, expected, "--encoding cp866");
}

// The opposite direction: the peer script makes the table and also writes the values it put there,
// and the tool's dump has to match them.
TEST_F(PeerTest, PythonDbfTablesWithMemosDumpTheSame) {
    if (!HavePython("dbf"))
        GTEST_SKIP() << "python3-dbf is not installed (scripts/install-deps.sh)";
    const std::string table = m_dir / "bypeer.dbf";
    const TRun run = RunCommand(Peer("write dbf " + Quote(table) + " " + Quote(m_dir / "expected.csv")));
    // Without the peer's table the steps below would only add misleading failures.
    ASSERT_EQ(run.Code, 0) << run.Output;
    Dump(table, m_dir / "dump.csv", {"--oem", "cp866"});
    ExpectSame(m_dir / "expected.csv", m_dir / "dump.csv");
}

TEST_F(PeerTest, GdalTablesDumpTheSame) {
    if (!HaveOgr())
        GTEST_SKIP() << "gdal-bin is not installed (scripts/install-deps.sh)";
    const std::string table = m_dir / "bygdal.dbf";
    const TRun run = RunCommand(Peer("write ogr " + Quote(table) + " " + Quote(m_dir / "expected.csv")));
    ASSERT_EQ(run.Code, 0) << run.Output;
    Dump(table, m_dir / "dump.csv", {"--oem", "cp866"});
    ExpectSame(m_dir / "expected.csv", m_dir / "dump.csv");
}

// GDAL names the code page of its tables in a .cpg file (language byte 0).
class GdalCodePageTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { SetDbfOemCodePage("cp437"); } // a wrong guess for every one of them
    void TearDown() override { SetDbfOemCodePage(""); }
    TTempDir m_dir;
};

// The tool gets no code page option here, and the OEM setting cp437 is none of the encodings
// tried, so the text comes out right only if the .cpg file is followed.
TEST_P(GdalCodePageTest, TablesWithACpgFileDumpTheSame) {
    if (!HaveOgr() || !HavePython("dbfread"))
        GTEST_SKIP() << "gdal-bin or python3-dbfread is not installed (scripts/install-deps.sh)";
    const std::string encoding = GetParam();
    const std::string table = m_dir / "bygdal.dbf";
    const TRun run = RunCommand(
        Peer("write ogr " + Quote(table) + " " + Quote(m_dir / "expected.csv") + " --encoding " + encoding));
    ASSERT_EQ(run.Code, 0) << run.Output;
    // Without this file the table would not show what the test is about, so its absence ends the
    // test.
    ASSERT_TRUE(std::filesystem::exists(m_dir / "bygdal.cpg"));
    // Kept to show at the end that reading changed neither file.
    const Bytes dbfBefore = ReadFile(table);
    const Bytes cpgBefore = ReadFile(m_dir / "bygdal.cpg");
    Dump(table, m_dir / "dump.csv");
    ExpectSame(m_dir / "expected.csv", m_dir / "dump.csv");
    // Here our dump takes the place of the expected values, and dbfread is told the encoding
    // outright.
    ExpectPeerReads("dbfread", table, m_dir / "dump.csv", "--encoding " + encoding);
    EXPECT_EQ(ReadFile(table), dbfBefore);
    EXPECT_EQ(ReadFile(m_dir / "bygdal.cpg"), cpgBefore);
}

INSTANTIATE_TEST_SUITE_P(Encodings, GdalCodePageTest,
                         ::testing::Values("CP1251", "UTF-8", "ISO-8859-5", "KOI8-R", "CP866"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names. std::remove moves the kept characters forward and erase cuts
                             // off the rest: "ISO-8859-5" becomes "ISO88595".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST_F(PeerTest, MemoFileInUpperCaseDumpsWhatDbfreadReads) {
    if (!HavePython("dbfread"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    // Both extensions are copied in upper case. On a file system that tells case apart, a search
    // for a lower-case .dbt alone would find nothing.
    std::filesystem::copy_file(FixturePath("dbase_83.dbf"), m_dir / "DB83.DBF");
    std::filesystem::copy_file(FixturePath("dbase_83.dbt"), m_dir / "DB83.DBT");
    const Bytes dbfBefore = ReadFile(m_dir / "DB83.DBF");
    const Bytes memoBefore = ReadFile(m_dir / "DB83.DBT");
    // The tool is run directly and not through Dump, because the checks below need its output and
    // its warnings.
    std::istringstream in;
    std::ostringstream out, err;
    ASSERT_EQ(RunDbfTool({"--oem", "cp437", "dump", m_dir / "DB83.DBF"}, in, out, err), 0) << err.str();
    // The exit code is not enough: a table whose memo file is not found still dumps with code 0
    // and only a warning.
    EXPECT_EQ(err.str(), "");
    std::ofstream(m_dir / "dump.csv", std::ios::binary) << out.str();
    ExpectPeerReads("dbfread", m_dir / "DB83.DBF", m_dir / "dump.csv", "--encoding cp437");
    EXPECT_NE(out.str().find("Our Original assortment"), std::string::npos); // a memo value, read
    EXPECT_EQ(ReadFile(m_dir / "DB83.DBF"), dbfBefore);
    EXPECT_EQ(ReadFile(m_dir / "DB83.DBT"), memoBefore);
}

// ---- code pages marked by the table --------------------------------------------

struct TMarkCase {
    // Handed to --codepage as it stands and also used in the test's name after "CP".
    const char* CodePage;
    // GoogleTest finds this by argument-dependent lookup. Without it a failure would print the raw
    // bytes of the struct, which are mere pointers.
    friend void PrintTo(const TMarkCase& c, std::ostream* os) { *os << c.CodePage; }
    const char* Text; // letters of that code page beyond ASCII
};

// The unnamed namespace keeps this TMarkCase apart from the different struct of the same name in
// RealWorldTest.cpp; moved into a shared header, the two would clash.
class CodePageMarkTest : public ::testing::TestWithParam<TMarkCase> {};

// A table made in a code page says so: dbfread, told nothing, reads its text.
TEST_P(CodePageMarkTest, DbfreadReadsTheTextByTheTablesOwnMark) {
    if (!HavePython("dbfread"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    const TMarkCase& c = GetParam();
    TTempDir dir;
    // The same text is the input of the create command and the expected result of both readings.
    const std::string csv = std::string("NAME\r\n") + c.Text + "\r\n";
    std::ofstream(dir / "expected.csv", std::ios::binary) << csv;
    std::istringstream in(csv);
    std::ostringstream out, err;
    // The OEM code page stays 437 while --codepage varies, so in every case but the first a table
    // marked with the OEM page would be read wrongly.
    ASSERT_EQ(RunDbfTool({"--oem", "437", "--codepage", c.CodePage, "create", dir / "t.dbf", "--schema",
                          "NAME:String:30"},
                         in, out, err),
              0)
        << err.str();
    ExpectPeerReads("dbfread", dir / "t.dbf", dir / "expected.csv", "");
    // Our own reader is also given only the OEM page 437 and has to prefer the table's mark.
    Dump(dir / "t.dbf", dir / "dump.csv", {"--oem", "437"});
    ExpectSame(dir / "expected.csv", dir / "dump.csv");
}

INSTANTIATE_TEST_SUITE_P(Marks, CodePageMarkTest,
                         ::testing::Values(TMarkCase{"437", "Çafé ñ"}, TMarkCase{"850", "Ñandú Øre"},
                                           TMarkCase{"852", "Łódź Žluť"}, TMarkCase{"866", "Привет Ёж"},
                                           TMarkCase{"1250", "Łódź Žluťoučký"}, TMarkCase{"1251", "Ёлка «Ы»"},
                                           TMarkCase{"1252", "Grüße €"}),
                         [](const auto& info) { return std::string("CP") + info.param.CodePage; });

// ---- real files ------------------------------------------------------------------

struct TFixtureCase {
    // The file name without .dbf. It serves as the test's name too, so it may hold only letters,
    // digits and underscores.
    const char* Name;
    friend void PrintTo(const TFixtureCase& c, std::ostream* os) { *os << c.Name; }
    const char* Encoding;           // the code page both sides read character columns in
    const char* Columns;            // compared with dbfread; empty: all, null: dbfread cannot read the file
    const char* Why = "";           // why some columns are left out
    // When set, it is passed as --codepage on top of the OEM page; null leaves the choice to the
    // table.
    const char* CodePage = nullptr; // read in this code page whatever the table says
};

class FixtureTest : public ::testing::TestWithParam<TFixtureCase> {};

// Every fixture is dumped first, so even a file that dbfread cannot read must at least dump
// without an error. The comparison follows only where the case names columns or asks for all.
TEST_P(FixtureTest, DumpsWhatDbfreadReads) {
    const TFixtureCase& c = GetParam();
    TTempDir dir;
    const std::string table = FixturePath(std::string(c.Name) + ".dbf");
    ASSERT_TRUE(std::filesystem::exists(table)) << table;
    std::vector<std::string> options = {"--oem", "cp437"};
    if (c.CodePage)
        options.insert(options.end(), {"--codepage", c.CodePage});
    Dump(table, dir / "dump.csv", options);
    // This must come before the comparison, where a null pointer would be turned into a
    // std::string. It also comes before the check for Python, so these cases pass rather than
    // skip.
    if (!c.Columns)
        return; // checked by the tests below
    if (!HavePython("dbfread"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    // Our dump stands as the expected side, so dbfread's CSV is written to the temporary folder
    // and not among the fixtures.
    ExpectPeerReads("dbfread", table, dir / "dump.csv", std::string("--encoding ") + c.Encoding, c.Columns);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureTest,
    ::testing::Values(TFixtureCase{"dbase_03", "cp437", ""}, TFixtureCase{"dbase_83", "cp437", ""},
                      TFixtureCase{"dbase_83_missing_memo", "cp437", ""},
                      TFixtureCase{"dbase_8b", "cp437", "CHARACTER,NUMERICAL,DATE,LOGICAL,FLOAT",
                                   "dbfread takes the memo length field without its 8-byte head"},
                      TFixtureCase{"dbase_f5", "cp437", ""}, TFixtureCase{"cp1251", "cp1251", ""},
                      TFixtureCase{"mazovia", "cp852", nullptr,
                                   "dbfread takes records whose deletion flag is 0x00 for deleted", "cp852"},
                      TFixtureCase{"people", "cp437", ""}, TFixtureCase{"pyacfl", "cp437", ""},
                      TFixtureCase{"wspmst", "cp437", ""}, TFixtureCase{"kunden_schema_only", "cp437", ""},
                      TFixtureCase{"dbase_8c", "cp437", nullptr, "dbfread cannot read the dBase 7 layout"},
                      TFixtureCase{"contain_null_padded_numeric", "cp437", nullptr,
                                   "dbfread refuses the zero-padded number"},
                      TFixtureCase{"stations_with_deleted", "cp437", nullptr,
                                   "dbfread reads with the header's record size, one byte short"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Parses the dump back into rows. Row 0 is the heading, so record n is at index n and the size is
// one more than the number of records.
std::vector<std::vector<std::string>> DumpRows(const std::string& table, bool deleted = false) {
    std::vector<std::string> args = {"--oem", "cp437", "dump", table};
    if (deleted)
        args.push_back("--deleted");
    std::istringstream in;
    std::ostringstream out, err;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a failure the rows are whatever was printed; callers check the size before they
    // index.
    EXPECT_EQ(RunDbfTool(args, in, out, err), 0) << err.str();
    std::istringstream csv(out.str());
    std::vector<std::vector<std::string>> rows;
    // Ends at the first empty result, which means no record is left.
    while (auto row = ReadCsvRecord(csv))
        rows.push_back(*row);
    return rows;
}

TEST(FixtureValuesTest, FilesDbfreadCannotReadHoldTheirValues) {
    auto stations = DumpRows(FixturePath("stations_with_deleted.dbf"), true);
    // The heading and six records, with the deleted ones asked for.
    ASSERT_EQ(stations.size(), 7u);
    EXPECT_EQ(stations[1],
              (std::vector<std::string>{"1", "Van Dorn Street", "#0000ff", "rail-metro", "blue"}));
    EXPECT_EQ(stations[6], (std::vector<std::string>{"0", "Metro Center", "#ff0000", "rail-metro", "red"}));

    auto numbers = DumpRows(FixturePath("contain_null_padded_numeric.dbf"));
    // The heading and a single record, whose number must come out without its padding.
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1], (std::vector<std::string>{"1234"}));

    auto dbase7 = DumpRows(FixturePath("dbase_8c.dbf"));
    // The heading and ten records. The heading is checked as well, as its names hold spaces.
    ASSERT_EQ(dbase7.size(), 11u);
    EXPECT_EQ(dbase7[0],
              (std::vector<std::string>{"ID", "NAME", "SPECIES", "LENGTH CM", "DESCRIPTION", "OLE GRAPHIC"}));
    EXPECT_EQ(dbase7[1], (std::vector<std::string>{"1", "Clown Triggerfish", "Ballistoides conspicillum",
                                                   "100", "", ""}));

    // Column 5 is the memo that the dbfread comparison of this file leaves out.
    auto memos = DumpRows(FixturePath("dbase_8b.dbf"));
    // Guards the access to row 5 below.
    ASSERT_GE(memos.size(), 6u);
    // The first memo ends in a line break and the fifth does not, so the reader may neither trim
    // nor add one.
    EXPECT_EQ(memos[1][5], "First memo\r\n");
    EXPECT_EQ(memos[5][5], "Fifth memo");
}

TEST(FixtureValuesTest, MissingMemoFileWarnsAndDumpsEmptyMemos) {
    std::istringstream in;
    std::ostringstream out, err;
    // A missing memo file is no failure of the dump: the code stays 0 and the warning names the
    // file that was looked for. The values themselves are compared with dbfread's in FixtureTest.
    ASSERT_EQ(RunDbfTool({"dump", FixturePath("dbase_83_missing_memo.dbf")}, in, out, err), 0);
    EXPECT_NE(err.str().find("dbase_83_missing_memo.dbt"), std::string::npos) << err.str();
}

} // namespace
