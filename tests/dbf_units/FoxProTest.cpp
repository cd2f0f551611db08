// FoxPro and Visual FoxPro tables: the .fpt memo form, the Visual FoxPro
// column forms (I, T, Y, B, V, Q, 4-byte memo numbers), the hidden null
// flags, and the refusal to write what this engine cannot write. Tables made
// by python3-dbf are dumped as python3-dbfread and python3-dbf read them;
// the forms no peer writes are built byte by byte here.

#include "DbfTestSupport.h"
#include "PeerSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfAppender.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfFieldValue.h"
#include "dbf_units/UDbfMemo.h"
#include "support/Shell.h"
#include "tools/querbit-dbf/Csv.h"
#include "tools/querbit-dbf/DbfTool.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace dbftest;

namespace {

// Dumps through the tool, in process; returns the CSV text.
std::string DumpText(const std::string& table, const std::vector<std::string>& extra = {}) {
    // The extra options go in front of the command word, so a call with --oem cp437 runs as "--oem
    // cp437 dump <table>".
    std::vector<std::string> args = extra;
    args.push_back("dump");
    args.push_back(table);
    std::istringstream in;
    std::ostringstream out, err;
    // Both checks are non-fatal: after a failure the text is still returned and the caller's own
    // comparisons run. A warning on the error stream fails the test even when the exit code is 0.
    EXPECT_EQ(RunDbfTool(args, in, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "") << "no warnings expected";
    return out.str();
}

// Parses the dump back with the tool's own CSV reader until it gives no further record. The tests
// can then compare cells whatever quoting the text used. Row 0 is the line of column names.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::istringstream csv(text);
    std::vector<std::vector<std::string>> rows;
    while (auto row = ReadCsvRecord(csv))
        rows.push_back(*row);
    return rows;
}

// Lets one Python reader turn the table into CSV, then has the peer script compare that with our
// dump. `ours` is the path of the dump, not its text. The ASSERT leaves this helper alone, so a
// caller looping over readers goes on to the next one.
void ExpectPeerReads(const std::string& reader, const std::string& table, const std::string& ours,
                     const std::string& encoding, const std::string& columns) {
    // The peer's CSV lands beside our dump, for example dump.csv.dbfread.csv. Callers keep the
    // dump out of the table's directory, so this new file does not disturb their snapshots.
    const std::string theirs = ours + "." + reader + ".csv";
    const TRun read = RunCommand(Peer("read " + reader + " " + Quote(table) + " --encoding " + encoding) +
                                 " > " + Quote(theirs));
    ASSERT_EQ(read.Code, 0) << reader << ": " << read.Output;
    const TRun same =
        RunCommand(Peer("compare " + Quote(theirs) + " " + Quote(ours) + " --columns " + columns));
    EXPECT_EQ(same.Code, 0) << reader << ": " << same.Output;
}

// ---------------------------------------------------------------------------
// Tables written by python3-dbf.

struct TPeerTableCase {
    // Also becomes the suffix of the test name, where googletest accepts letters, digits and
    // underscores and wants no duplicates.
    const char* Name;
    // googletest finds this by argument lookup and shows the name in its messages; without it a
    // case would be printed as raw bytes.
    friend void PrintTo(const TPeerTableCase& c, std::ostream* os) { *os << c.Name; }
    const char* Kind;     // peer.py make ...
    const char* Table;    // the table's file name; python3-dbf names the memo after it
    const char* MemoName; // the memo file it writes
    // Given to our tool as --oem and to the peers as --encoding, so both sides decode the
    // character columns alike.
    const char* Encoding;
    // Comma-separated and without blanks, because it is put unquoted into the shell command of the
    // comparison.
    const char* Columns;
};

class FoxProPeerTest : public ::testing::TestWithParam<TPeerTableCase> {};

// Has python3-dbf make a table, dumps it with our tool, and compares the dump with the output of
// both readers. The directory is compared before and after the dump, so a reader that touches the
// table or its memo fails as well.
TEST_P(FoxProPeerTest, DumpsWhatThePeersReadAndChangesNoByte) {
    const TPeerTableCase& c = GetParam();
    if (!HavePython("dbf") || !HavePython("dbfread"))
        GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
    // Two directories are needed: the snapshot covers `tables`, and the CSV files written during
    // the test would show up in it as changes.
    TTempDir tables;
    TTempDir work;
    const std::string table = tables / c.Table;
    const TRun made = RunCommand(Peer(std::string("make ") + c.Kind + " " + Quote(table)));
    ASSERT_EQ(made.Code, 0) << made.Output;
    // Pins the exact spelling of the memo name. In the upper-case case this is FOX.FPT, which the
    // tool then has to find beside FOX.DBF.
    ASSERT_TRUE(std::filesystem::exists(tables / c.MemoName));
    const TSnapshot before = Snapshot(tables.Path());
    const std::string ours = work / "dump.csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the peers open it. Binary mode keeps the line ends as the tool wrote them.
    std::ofstream(ours, std::ios::binary) << DumpText(table, {"--oem", c.Encoding});
    // Checked before the peers run, so a difference here can come only from our own dump.
    EXPECT_EQ(Snapshot(tables.Path()), before);
    for (const char* reader : {"dbfread", "dbf"})
        ExpectPeerReads(reader, table, ours, c.Encoding, c.Columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoxProPeerTest,
    ::testing::Values(TPeerTableCase{"VisualFoxPro", "vfp", "v.dbf", "v.fpt", "cp1252",
                                     "NAME,QTY,STAMP,AMOUNT,RATIO,NOTE,OK,BORN,PRICE,WEIGHT,PIC,NICK"},
                      TPeerTableCase{"FoxPro2UpperCaseMemo", "foxpro", "FOX.DBF", "FOX.FPT", "cp437",
                                     "NAME,NOTE,PRICE,BORN,OK,WEIGHT"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Opens the peer's table through the dataset rather than the tool, and checks the order, names and
// types of the columns that the field definitions produce.
TEST(FoxProPeerTableTest, VisualFoxProColumnsHaveTheirDatasetTypes) {
    if (!HavePython("dbf"))
        GTEST_SKIP() << "python3-dbf is not installed";
    TTempDir dir;
    ASSERT_EQ(RunCommand(Peer("make vfp " + Quote(dir / "v.dbf"))).Code, 0);
    TDbf dbf;
    dbf.SetTableName(dir / "v.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    const std::vector<std::pair<std::string, TFieldType>> expected = {
        {"NAME", TFieldType::ftString},     {"QTY", TFieldType::ftInteger}, {"STAMP", TFieldType::ftDateTime},
        {"AMOUNT", TFieldType::ftCurrency}, {"RATIO", TFieldType::ftFloat}, {"NOTE", TFieldType::ftMemo},
        {"OK", TFieldType::ftBoolean},      {"BORN", TFieldType::ftDate},   {"PRICE", TFieldType::ftFloat},
        {"WEIGHT", TFieldType::ftFloat},    {"PIC", TFieldType::ftBlob},    {"NICK", TFieldType::ftString}};
    // The null flags are no column of the dataset.
    ASSERT_EQ(dbf.FieldCount(), static_cast<int>(expected.size()));
    // The count was asserted first, so no index here runs past the dataset's fields.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dbf.Fields(static_cast<int>(i)).FieldName(), expected[i].first);
        EXPECT_EQ(dbf.Fields(static_cast<int>(i)).DataType(), expected[i].second) << expected[i].first;
    }
    // Field 10 is PIC, counted from 0. Its text shows that a picture column delivers its content
    // and not the block number stored in the record.
    EXPECT_EQ(dbf.Fields(10).AsString(), "picture bytes");
}

// ---------------------------------------------------------------------------
// Hand-made Visual FoxPro tables.

Bytes LE32(std::uint32_t v) {
    Bytes b(4, 0);
    PutLE32(b, 0, v);
    return b;
}

// The low half comes first, then the high half. 123456 is 0x1E240 and becomes 40 E2 01 00 00 00 00
// 00. Negative currency values are cast to unsigned by the caller, which keeps their two's
// complement bits.
Bytes LE64(std::uint64_t v) {
    Bytes b = LE32(static_cast<std::uint32_t>(v));
    const Bytes high = LE32(static_cast<std::uint32_t>(v >> 32));
    b.insert(b.end(), high.begin(), high.end());
    return b;
}

// Copies the bit pattern with memcpy, since reading a double through an integer pointer is
// undefined. Going through LE64 fixes the byte order whatever the host uses: -1.25 becomes six
// zero bytes, then F4 BF.
Bytes Double(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return LE64(bits);
}

// A Visual FoxPro date and time: Julian day number and msec since midnight.
Bytes Stamp(TDate date, std::uint32_t msec) {
    // The constant shifts the day count to Julian days: day number 730120 becomes 2451545, the
    // same pair that the VfpDateTimeOfJulianDay case relies on.
    Bytes b = LE32(static_cast<std::uint32_t>(date.DayNumber() + 1721425));
    const Bytes m = LE32(msec);
    b.insert(b.end(), m.begin(), m.end());
    return b;
}

// Adds no padding, so the string must be as wide as its column; a shorter one would shift the
// columns after it in the record.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The bytes of a column of `width` holding `s` and, as the last byte, `length`.
Bytes Short(const std::string& s, int width, int length) {
    Bytes b = Text(s);
    // Pads with zeros, and the length byte then replaces the last one: Short("short", 10, 5) gives
    // the five letters, four zeros and 05. The text must therefore be at most width - 1 bytes
    // long, or its end is lost.
    b.resize(static_cast<std::size_t>(width), 0);
    b.back() = static_cast<std::uint8_t>(length);
    return b;
}

// Strings the column values together in column order. The parts must add up to the widths of the
// columns, 59 bytes for VfpColumns, and the delete flag is not among them.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const auto& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Null-flag bits, in column order: STAMP null 0; TITLE length 1, null 2;
// CODE length 3; NUM null 4; RAW length 5.
const std::vector<TFoxColumn> VfpColumns = {{"ID", 'I', 4, 0, 0x0C},
                                            {"STAMP", 'T', 8, 0, 0x02},
                                            {"PRICE", 'Y', 8, 4},
                                            {"RATIO", 'B', 8, 2},
                                            {"TITLE", 'V', 10, 0, 0x02},
                                            {"CODE", 'V', 6},
                                            {"NUM", 'I', 4, 0, 0x02},
                                            {"NOTE", 'M', 4},
                                            {"RAW", 'Q', 6},
                                            {"_NullFlags", '0', 1, 0, 0x05}};

// 154 bytes, which with the 8-byte head make 162 and so span three blocks of 64 bytes. Reading it
// back proves that a value is followed across block edges.
const std::string LongMemo = std::string(150, 'x') + " end";

// The last byte of a record is its null flags. 0x22 sets bits 1 and 5: TITLE and RAW are shorter
// than their columns, CODE is full. 0x0D sets bits 0, 2 and 3: STAMP and TITLE are null, CODE has
// length 0. 0x38 sets bits 3, 4 and 5: CODE has length 1, NUM is null over a stored 5, RAW has
// length 0.
std::vector<Bytes> VfpRecords() {
    // An empty date and time written as blanks. The third record uses it without setting the null
    // bit of STAMP, so the blanks alone must read as no value.
    const Bytes blanks(8, ' ');
    return {
        Join({LE32(1), Stamp({2020, 5, 6}, (7 * 3600 + 8 * 60 + 9) * 1000), LE64(123456), Double(-1.25),
              Short("short", 10, 5), Text("abcdef"), LE32(static_cast<std::uint32_t>(-7)), LE32(8),
              Short("\x01\x02", 6, 2), Bytes{0x22}}),
        // Null bits over bytes that would read as values.
        Join({LE32(2), Stamp({1999, 12, 31}, 1000), LE64(static_cast<std::uint64_t>(-5000)), Double(0),
              Text("not a text"), Short("", 6, 0), LE32(0), LE32(0), Text("ABCDEF"), Bytes{0x0D}}),
        Join({LE32(3), blanks, LE64(0), Double(1e300), Text("full width"), Short("x", 6, 1), LE32(5), LE32(9),
              Short("", 6, 0), Bytes{0x38}}),
    };
}

// With blocks of 64 bytes the 512-byte header takes up blocks 0 to 7, so the first value sits in
// block 8. Its 18 bytes fit one block, which leaves block 9 for the long one. The NOTE numbers in
// VfpRecords must match these; 0 there means no memo.
Bytes VfpMemo() {
    return MakeFpt(64, {{8, 1, "first memo"}, {9, 1, LongMemo}});
}

// Row 0 is the header line. Null and empty values both appear as an empty cell, whereas the zero
// in NUM of record 2 is a value and appears as 0. Currency is stored in ten-thousandths: 123456
// reads as 12.3456 and -5000 as -0.5.
const std::vector<std::vector<std::string>> VfpExpected = {
    {"ID", "STAMP", "PRICE", "RATIO", "TITLE", "CODE", "NUM", "NOTE", "RAW"},
    {"1", "2020-05-06 07:08:09", "12.3456", "-1.25", "short", "abcdef", "-7", "first memo", "\x01\x02"},
    {"2", "", "-0.5", "0", "", "", "0", "", "ABCDEF"},
    {"3", "", "0", "1e+300", "full width", "x", "", LongMemo, ""},
};

// Runs the hand-made records through the whole tool and compares cell by cell. The size checks are
// fatal because the loops index both tables with the same row and column.
TEST(VisualFoxProBytesTest, ReadsEachFormAndTheNullFlagsAndChangesNoByte) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeFoxTable(0x32, VfpColumns, VfpRecords()));
    // The extension and the base name differ in case from t.dbf on purpose: on a file system that
    // tells case apart, the memo must still be found.
    WriteFile(dir / "T.FPT", VfpMemo());
    const TSnapshot before = Snapshot(dir.Path());
    const auto rows = CsvRows(DumpText(dir / "t.dbf"));
    ASSERT_EQ(rows.size(), VfpExpected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), VfpExpected[r].size()) << "row " << r;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Doubles are compared as numbers, because one value can be spelled in several ways.
            // Row 0 is left out since it holds the column name, on which std::stod would throw.
            if (r > 0 && VfpExpected[0][c] == "RATIO") {
                EXPECT_DOUBLE_EQ(std::stod(rows[r][c]), std::stod(VfpExpected[r][c])) << "row " << r;
                continue;
            }
            EXPECT_EQ(rows[r][c], VfpExpected[r][c]) << "row " << r << " column " << VfpExpected[0][c];
        }
    }
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

// Cross-checks the hand-made byte forms against an independent reader, so that a misunderstanding
// shared by our reader and the helpers above would show.
TEST(VisualFoxProBytesTest, DumpsWhatDbfreadReads) {
    if (!HavePython("dbfread"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    TTempDir dir;
    TTempDir work;
    // dbfread reads no null flags and no lengths of V columns: a table of
    // values without them (each V value fills its column).
    const std::vector<TFoxColumn> columns = {
        {"ID", 'I', 4},   {"STAMP", 'T', 8}, {"PRICE", 'Y', 8, 4},           {"RATIO", 'B', 8, 2},
        {"CODE", 'V', 6}, {"NOTE", 'M', 4},  {"_NullFlags", '0', 1, 0, 0x05}};
    // Values near the edges: an integer one above the 32-bit minimum, 86399000 msec for 23:59:59,
    // and midnight on the first day of year 1. "mn op " ends in a blank that belongs to the value.
    // The flags byte is 0 throughout, so nothing is null and the V values have full width.
    const std::vector<Bytes> records = {
        Join({LE32(1), Stamp({2020, 5, 6}, (7 * 3600 + 8 * 60 + 9) * 1000), LE64(123456), Double(-1.25),
              Text("abcdef"), LE32(8), Bytes{0}}),
        Join({LE32(static_cast<std::uint32_t>(-2147483647)), Stamp({1899, 12, 30}, 86399000),
              LE64(static_cast<std::uint64_t>(-5000)), Double(2.5e-7), Text("ghijkl"), LE32(0), Bytes{0}}),
        Join({LE32(0), Stamp({1, 1, 1}, 0), LE64(0), Double(1e300), Text("mn op "), LE32(9), Bytes{0}}),
    };
    WriteFile(dir / "t.dbf", MakeFoxTable(0x32, columns, records));
    WriteFile(dir / "t.fpt", VfpMemo());
    const TSnapshot before = Snapshot(dir.Path());
    const std::string ours = work / "dump.csv";
    // No --oem is passed here. The text in this table is plain ASCII, so the encoding named to
    // dbfread below makes no difference to it.
    std::ofstream(ours, std::ios::binary) << DumpText(dir / "t.dbf");
    EXPECT_EQ(Snapshot(dir.Path()), before);
    ExpectPeerReads("dbfread", dir / "t.dbf", ours, "cp1252", "ID,STAMP,PRICE,RATIO,CODE,NOTE");
}

// Uses the columns and records of the dump test under version byte 0x31, and looks at the types
// and the auto-increment state, which a CSV does not show. ID carries the flags 0x0C and must
// become ftAutoInc rather than ftInteger.
TEST(VisualFoxProBytesTest, AutoIncrementColumnsAndTheirDatasetTypes) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeFoxTable(0x31, VfpColumns, VfpRecords()));
    WriteFile(dir / "t.fpt", VfpMemo());
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    const std::vector<TFieldType> types = {
        TFieldType::ftAutoInc, TFieldType::ftDateTime, TFieldType::ftCurrency,
        TFieldType::ftFloat,   TFieldType::ftString,   TFieldType::ftString,
        TFieldType::ftInteger, TFieldType::ftMemo,     TFieldType::ftBlob};
    // Nine types stand against ten stored columns. The hidden flags column comes last, so index i
    // still names the same column in VfpColumns below.
    ASSERT_EQ(dbf.FieldCount(), static_cast<int>(types.size()));
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(dbf.Fields(static_cast<int>(i)).DataType(), types[i]) << VfpColumns[i].Name;
    // The stored IDs run from 1 to 3, so 4 is the next one to hand out.
    EXPECT_EQ(dbf.DbfFile()->FileFieldDefs()[0].AutoIncNext(), 4);
    // This is the engine's own version number, not the version byte 0x31 of the file.
    EXPECT_EQ(dbf.DbfFile()->TableVersion(), 7);
    EXPECT_EQ(dbf.Fields(1).AsString(), "2020-05-06 07:08:09");
}

// The version byte decides how the same bytes read: dBase 7 keeps its own
// forms (big-endian, top bit inverted, zero bytes no value; B a memo).
struct TFormCase {
    const char* Name;
    friend void PrintTo(const TFormCase& c, std::ostream* os) { *os << c.Name; }
    // Selects which setter interprets the type letter, and with it the Visual FoxPro or the dBase
    // 7 form.
    bool VisualFoxPro;
    char Type;
    int Width;
    Bytes Stored;
    // The dataset type expected for the column; `Type` above is the letter stored in the file.
    TFieldType Type_;
    // When false, the reader must report no value, and Expected is not looked at.
    bool Has;
    // Date and time values are counted in milliseconds, currency in whole units rather than stored
    // ten-thousandths.
    double Expected;
};

class VersionDecidesTest : public ::testing::TestWithParam<TFormCase> {};

// Tests the decoding without a file: it builds one field definition, puts the stored bytes behind
// a delete flag and calls GetFieldValue on that record.
TEST_P(VersionDecidesTest, ReadsTheFormOfItsTable) {
    const TFormCase& c = GetParam();
    TDbfFieldDef def;
    // Offset 0 is the delete flag, which the record below starts with, so the column begins at 1.
    def.SetFieldOffset(1);
    def.SetStoredLayout(c.Width, 0);
    if (c.VisualFoxPro)
        def.SetFoxProType(static_cast<std::uint8_t>(c.Type), true, 0);
    else
        def.SetNativeFieldType(static_cast<std::uint8_t>(c.Type));
    EXPECT_EQ(def.FieldType(), c.Type_);
    Bytes record = {' '};
    record.insert(record.end(), c.Stored.begin(), c.Stored.end());
    TDbfValue v;
    const bool has = GetFieldValue(def, static_cast<int>(record.size()), def.FieldType(), &v, record.data());
    ASSERT_EQ(has, c.Has);
    if (has) {
        // Integers arrive in the Int member and the other types used here in Float. The comparison
        // is exact, without a tolerance.
        EXPECT_EQ(c.Type_ == TFieldType::ftInteger ? static_cast<double>(v.Int) : v.Float, c.Expected);
    }
}

// Four zero bytes are the value 0 in Visual FoxPro but no value in dBase 7. There 80 00 00 01
// reads as 1 once the top bit is inverted. The last case gives 730120 days of 86400000 msec plus
// 1500, which is 63082368001500.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDecidesTest,
    ::testing::Values(
        TFormCase{"VfpIntegerOne", true, 'I', 4, {1, 0, 0, 0}, TFieldType::ftInteger, true, 1},
        TFormCase{"VfpIntegerZeroIsAValue", true, 'I', 4, {0, 0, 0, 0}, TFieldType::ftInteger, true, 0},
        TFormCase{
            "VfpIntegerNegative", true, 'I', 4, {0xFF, 0xFF, 0xFF, 0xFF}, TFieldType::ftInteger, true, -1},
        TFormCase{"Dbase7IntegerOne", false, 'I', 4, {0x80, 0, 0, 1}, TFieldType::ftInteger, true, 1},
        TFormCase{
            "Dbase7IntegerZeroBytesNoValue", false, 'I', 4, {0, 0, 0, 0}, TFieldType::ftInteger, false, 0},
        TFormCase{"VfpDouble", true, 'B', 8, Double(-2.5), TFieldType::ftFloat, true, -2.5},
        TFormCase{"VfpCurrency", true, 'Y', 8, LE64(static_cast<std::uint64_t>(-123456789)),
                  TFieldType::ftCurrency, true, -12345.6789},
        TFormCase{"VfpDateTimeZeroBytesNoValue", true, 'T', 8, Bytes(8, 0), TFieldType::ftDateTime, false, 0},
        TFormCase{"VfpDateTimeBlanksNoValue", true, 'T', 8, Bytes(8, ' '), TFieldType::ftDateTime, false, 0},
        TFormCase{"VfpDateTimeOfJulianDay", true, 'T', 8,
                  Join({LE32(2451545), LE32(1500)}), // 1 January 2000, 00:00:01.500
                  TFieldType::ftDateTime, true, 730120.0 * 86400000.0 + 1500}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// The .fpt form, read from damaged files as well.

struct TFptCase {
    const char* Name;
    friend void PrintTo(const TFptCase& c, std::ostream* os) { *os << c.Name; }
    Bytes File;
    // Signed and 64 bits wide, so a case can ask for numbers far beyond what a 4-byte memo column
    // can hold.
    std::int64_t Block;
    // Empty where nothing can be read: a bad block number is expected to give an empty value and
    // not an exception.
    std::string Expected;
};

// Takes its own copy and cuts it. The size must not exceed the length of the bytes, since resize
// would then append zeros instead.
Bytes Truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

class FptMemoTest : public ::testing::TestWithParam<TFptCase> {};

// Reads one value from the given bytes and tries a write, which must throw. The memo object lives
// in an inner scope, so it is gone before the file is compared and a write made while closing
// would show too.
TEST_P(FptMemoTest, ReadsTheValueOrOnlyWhatTheFileHolds) {
    const TFptCase& c = GetParam();
    TTempDir dir;
    WriteFile(dir / "m.fpt", c.File);
    std::string value;
    {
        TDBTFile memo(dir / "m.fpt", false, false, true, 7, true);
        memo.ReadMemoValue(c.Block, value);
        EXPECT_THROW(memo.WriteMemoValue("new", 0, 0), EDbfFileError);
    }
    EXPECT_EQ(value, c.Expected);
    EXPECT_EQ(ReadFile(dir / "m.fpt"), c.File);
}

// A value starts at block number times block size and has an 8-byte head. Block 2 of 64 bytes is
// offset 128, inside the 512-byte header, so it yields nothing. In LengthPastTheFile the head
// still claims 11 bytes while five remain, giving "hello"; in HeadCutShort six of the eight head
// bytes are left, so there is no length to go by.
INSTANTIATE_TEST_SUITE_P(
    Cases, FptMemoTest,
    ::testing::Values(
        TFptCase{"OneBlock", MakeFpt(64, {{8, 1, "hello"}}), 8, "hello"},
        TFptCase{"OverSeveralBlocks", MakeFpt(64, {{8, 1, std::string(200, 'a') + "z"}}), 8,
                 std::string(200, 'a') + "z"},
        TFptCase{"PictureBytes", MakeFpt(32, {{16, 0, std::string("\x00\xFF\x10", 3)}}), 16,
                 std::string("\x00\xFF\x10", 3)},
        TFptCase{"BlockSize512", MakeFpt(512, {{1, 1, "big blocks"}, {2, 1, "next"}}), 2, "next"},
        // Block size 0: block numbers count bytes.
        TFptCase{"BlockSizeZero", MakeFpt(0, {{600, 1, "bytes"}}), 600, "bytes"},
        TFptCase{"BlockInTheHeader", MakeFpt(64, {{8, 1, "hello"}}), 2, ""},
        TFptCase{"BlockPastTheFile", MakeFpt(64, {{8, 1, "hello"}}), 4000, ""},
        TFptCase{"HugeBlockNumber", MakeFpt(64, {{8, 1, "hello"}}), 0xFFFFFFFFLL, ""},
        // Block numbers whose offset does not fit 64 bits: 2^55 + 1
        // blocks of 512 bytes would wrap around to block 1.
        TFptCase{"BlockOffsetPast64Bits", MakeFpt(512, {{1, 1, "hello"}}), (1LL << 55) + 1, ""},
        TFptCase{"SeventeenDigitBlockNumber", MakeFpt(512, {{1, 1, "hello"}}), 99999999999999999LL, ""},
        TFptCase{"LengthPastTheFile", Truncated(MakeFpt(64, {{8, 1, "hello world"}}), 512 + 8 + 5), 8,
                 "hello"},
        TFptCase{"HeadCutShort", Truncated(MakeFpt(64, {{8, 1, "hello"}}), 512 + 6), 8, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Writing is refused where the engine cannot write the form.

Bytes FoxPro2Table() {
    // Here the block number is text, right-aligned in ten characters, unlike the 4-byte binary
    // number in VfpColumns. The record is "abc" padded to five characters, then the number 8, so
    // the memo beside it must hold its value in block 8.
    return MakeTable({{"NAME", 'C', 5}, {"NOTE", 'M', 10}}, {"abc           8"}, 0xF5);
}

struct TRefusalCase {
    const char* Name;
    friend void PrintTo(const TRefusalCase& c, std::ostream* os) { *os << c.Name; }
    // A function rather than bytes, so the table is built when the case runs and not when the
    // cases are registered.
    std::function<Bytes()> Table;
    std::function<Bytes()> Memo; // the .fpt beside it
    // Together with the path it must equal the whole error text, so rewording the engine's message
    // means changing it here.
    const char* Message;         // before the table's path
    const char* TextColumn;      // a character column to edit
};

class FoxProWriteTest : public ::testing::TestWithParam<TRefusalCase> {};

// Opens the table afresh for each kind of write, requires the exact refusal, and compares the
// directory after closing. Opening in the default mode has to succeed: the refusal belongs to the
// write, not to the open.
TEST_P(FoxProWriteTest, RefusesEveryWriteAndChangesNoByte) {
    const TRefusalCase& c = GetParam();
    TTempDir dir;
    WriteFile(dir / "t.dbf", c.Table());
    WriteFile(dir / "t.fpt", c.Memo());
    const TSnapshot before = Snapshot(dir.Path());
    const std::string message = std::string(c.Message) + (dir / "t.dbf");
    // An exception of another type is not caught here and ends the test as a failure, so a refusal
    // must come as EDbfFileError.
    auto expectRefused = [&](const char* what, const std::function<void(TDbf&)>& write) {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.Open(); // the default mode, read-write
        try {
            write(dbf);
            ADD_FAILURE() << what << " was not refused";
        } catch (const EDbfFileError& e) {
            EXPECT_EQ(std::string(e.what()), message) << what;
        }
        // A refused Edit may have been stopped at the assignment or at Post, with the dataset
        // still in an edit state. Cancel drops that pending change before the close.
        if (dbf.State() != TDataSetState::dsBrowse)
            dbf.Cancel();
        // Closing comes before the comparison, so bytes written on close would be noticed as well.
        dbf.Close();
        EXPECT_EQ(Snapshot(dir.Path()), before) << what;
    };
    expectRefused("Append", [](TDbf& dbf) { dbf.Append(); });
    // It does not matter which of the three calls refuses; the test requires only that the
    // sequence does not get through.
    expectRefused("Edit", [&c](TDbf& dbf) {
        dbf.Edit();
        dbf.FieldByName(c.TextColumn).SetAsString("new");
        dbf.Post();
    });
    expectRefused("Delete", [](TDbf& dbf) { dbf.Delete(); });
    // Constructing the appender must already throw; no record is handed to it.
    expectRefused("TDbfAppender", [](TDbf& dbf) { TDbfAppender appender(dbf); });
    // And the table still reads.
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.Open();
    // Column 0 is ID in one case and NAME in the other, and both have a value in the first record.
    EXPECT_FALSE(dbf.Fields(0).AsString().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoxProWriteTest,
    ::testing::Values(TRefusalCase{"VisualFoxPro",
                                   [] { return MakeFoxTable(0x30, VfpColumns, VfpRecords()); }, VfpMemo,
                                   "Visual FoxPro tables are read only: ", "TITLE"},
                      TRefusalCase{"FoxPro2WithFpt", FoxPro2Table,
                                   [] {
                                       // Block 8 of 64 bytes is offset 512, right behind the
                                       // header, and is the number stored in the NOTE column of
                                       // FoxPro2Table.
                                       return MakeFpt(64, {{8, 1, "fox memo"}});
                                   },
                                   "Tables with a FoxPro .fpt memo file are read only: ", "NAME"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The counterpart to the refusals: the same kind of table opens read-only and delivers its memo.
// The text "8" in NOTE leads to offset 8 * 64 = 512. An empty MemoProblem confirms that the
// upper-case .FPT was found.
TEST(FoxProWriteTest, AFoxPro2TableReadsItsMemoInTheFoxProForm) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", FoxPro2Table());
    WriteFile(dir / "t.FPT", MakeFpt(64, {{8, 1, "fox memo"}}));
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), "abc");
    EXPECT_EQ(dbf.Fields(1).AsString(), "fox memo");
    EXPECT_TRUE(dbf.MemoProblem().empty()) << dbf.MemoProblem();
}

} // namespace
