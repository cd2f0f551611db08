// The dBase export: the column plan and names, the column check, and tables
// read back by an independent reader (Debian's python3-dbfread) with every
// value compared; empty results, stops and values that do not fit; the
// records written byte for byte as the table component's own editing writes
// them.
#include "export/DbfExport.h"

#include "ExportTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfCompanionFiles.h"
#include "export/DbfColumns.h"
#include "export/ExportValues.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

using namespace exporttest;

namespace {

using enum TFieldType;

// Checks the dBase export in layers: first the plan and names of columns without any file, then
// whole exports from in-memory data sets into a temporary folder. Results are read back through
// TDbf, through the header bytes, or by outside readers started with this interpreter; tests that
// depend on those readers are skipped where they are not installed. ExportThroughFields writes the
// same rows by ordinary editing and serves as the reference for a comparison byte by byte. The OEM
// code page is state shared by the exports, which the fixture sets before a test and resets after
// it; targets can name another page for themselves.
const char* const Python = "/usr/bin/python3";

// A source column with just the properties a case cares about. A scale of -1 means that none is
// known, which differs from a scale of 0.
TFieldDef Def(TFieldType type, int size = 0, int precision = 0, int scale = -1) {
    TFieldDef def;
    def.Name = "X";
    def.DataType = type;
    def.Size = size;
    def.Precision = precision;
    def.Scale = scale;
    return def;
}

// Checks two steps: the column planned for a source type, and the type that column reads as once a
// file has kept nothing but its letter, width and decimals.
TEST(DbfColumns, EveryOrdinaryTypeHasAColumnThatKeepsItsValues) {
    struct TCase {
        TFieldDef Source;
        char Native;
        int Size;
        int Prec;
        TFieldType ReadBack; // the dataset type the column reads as
    };
    // Strings of 1 to 254 fit a character column; 255, or an unknown size of 0, goes to a memo. A
    // decimal column is two wider than its precision, for sign and point, up to 20: precision 10
    // gives 12, precision 30 would give 32 and gets 20. The 35 of a date with time is its longest
    // text, 2024-03-30 01:30:00.123456-05:30:15, and the 15 of a time is 23:59:59.999999.
    const TCase cases[] = {
        {Def(ftString, 30), 'C', 30, 0, ftString},
        {Def(ftString, 254), 'C', 254, 0, ftString},
        {Def(ftString, 255), 'M', 10, 0, ftMemo},
        {Def(ftString, 0), 'M', 10, 0, ftMemo},
        {Def(ftFixedChar, 6), 'C', 6, 0, ftString},
        {Def(ftWideString, 40), 'C', 40, 0, ftString},
        {Def(ftGuid, 38), 'C', 38, 0, ftString},
        {Def(ftSmallint), 'N', 20, 0, ftLargeint},
        {Def(ftInteger), 'N', 20, 0, ftLargeint},
        {Def(ftLargeint), 'N', 20, 0, ftLargeint},
        {Def(ftWord), 'N', 20, 0, ftLargeint},
        {Def(ftAutoInc), 'N', 20, 0, ftLargeint},
        {Def(ftFloat), 'F', 20, DefaultFloatDecimals, ftFloat},
        {Def(ftFloat, 0, 0, 3), 'F', 20, 3, ftFloat},
        {Def(ftBCD, 2, 10, 2), 'N', 12, 2, ftFloat},
        {Def(ftFMTBcd, 4, 30, 4), 'N', 20, 4, ftFloat},
        {Def(ftBCD, 0, 5, 0), 'N', 7, 0, ftInteger},
        {Def(ftBCD, 0, 18, 0), 'N', 20, 0, ftLargeint},
        {Def(ftBCD), 'N', 20, DefaultFloatDecimals, ftFloat}, // precision and scale unknown
        {Def(ftCurrency), 'N', 20, 4, ftFloat},
        {Def(ftBoolean), 'L', 1, 0, ftBoolean},
        {Def(ftDate), 'D', 8, 0, ftDate},
        {Def(ftDateTime), 'C', 35, 0, ftString},
        {Def(ftTimeStamp), 'C', 35, 0, ftString},
        {Def(ftTime), 'C', 15, 0, ftString},
        {Def(ftMemo), 'M', 10, 0, ftMemo},
        {Def(ftFmtMemo), 'M', 10, 0, ftMemo},
        {Def(ftOraClob), 'M', 10, 0, ftMemo},
        {Def(ftUnknown), 'M', 10, 0, ftMemo},
        {Def(ftBytes, 16), 'B', 10, 0, ftBlob},
        {Def(ftVarBytes, 16), 'B', 10, 0, ftBlob},
        {Def(ftBlob), 'B', 10, 0, ftBlob},
        {Def(ftGraphic), 'B', 10, 0, ftBlob},
        {Def(ftTypedBinary), 'B', 10, 0, ftBlob},
        {Def(ftOraBlob), 'B', 10, 0, ftBlob},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.Source.DataType) + " " + std::to_string(c.Source.Size) + " " +
                     std::to_string(c.Source.Precision));
        // New for each case, so the column under test is at index 0.
        TDbfFieldDefs defs;
        AddDbfColumn(defs, "X", DbfColumnFor(c.Source), false);
        ASSERT_EQ(defs.Count(), 1);
        EXPECT_EQ(defs[0].NativeFieldType(), static_cast<std::uint8_t>(c.Native));
        EXPECT_EQ(defs[0].Size(), c.Size);
        EXPECT_EQ(defs[0].Prec(), c.Prec);
        // What a table file makes of the stored letter, width and decimals.
        TDbfFieldDef stored;
        // The letter N does not settle the type by itself: with no decimals a width of 7 reads as
        // Integer and 20 as Largeint, while 12 with 2 decimals reads as Float. So width and
        // decimals are handed over along with it.
        stored.SetSize(defs[0].Size());
        stored.SetPrec(defs[0].Prec());
        stored.SetNativeFieldType(defs[0].NativeFieldType());
        // Compares the names, so that a failure prints words instead of numbers.
        EXPECT_EQ(FieldTypeName(stored.FieldType()), FieldTypeName(c.ReadBack));
    }
}

TEST(DbfColumns, TypesWithoutADbaseCounterpartAreNamedInTheError) {
    const std::pair<TFieldType, const char*> cases[] = {
        {ftADT, "ADT"},       {ftArray, "Array"},         {ftReference, "Reference"}, {ftDataSet, "DataSet"},
        {ftCursor, "Cursor"}, {ftInterface, "Interface"}, {ftIDispatch, "IDispatch"},
    };
    for (const auto& [type, name] : cases) {
        // The message quotes the column's name as it is given, here in lower case.
        TFieldDef def = Def(type);
        def.Name = "x";
        try {
            (void)DbfColumnFor(def);
            // Records the failure without leaving the loop, so the remaining types are still
            // tried.
            ADD_FAILURE() << name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      std::string("Column 'x' has the type ") + name + ", which a dBase table cannot hold");
        }
    }
}

// A table column name holds at most ten bytes. The order of the names matters: the first of a
// group keeps its cut name and later ones get a number.
TEST(DbfColumns, NamesAreCutToTenAndMadeUnique) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Names;
        std::vector<std::string> Expected;
    };
    // The number replaces the end of a full name: CUSTOMER_NAME_B is cut to CUSTOMER_N, which is
    // taken, and becomes CUSTOMER_1; the tenth collision needs two digits and gives ABCDEFGH10.
    // Made names count as taken too: the second ID becomes ID1, so the real ID1 after it becomes
    // ID11. Цена_ ends at 9 bytes, because the next letter would reach 11.
    const TCase cases[] = {
        {"short names stay", {"ID", "name", "Written At"}, {"ID", "name", "Written At"}},
        {"long names cut", {"CUSTOMER_NAME", "order_date_and_time"}, {"CUSTOMER_N", "order_date"}},
        {"colliding cuts numbered",
         {"CUSTOMER_NAME_A", "CUSTOMER_NAME_B", "customer_name_c"},
         {"CUSTOMER_N", "CUSTOMER_1", "customer_2"}},
        {"collision ignores letter case", {"Name", "NAME"}, {"Name", "NAME1"}},
        {"a made name is not taken twice", {"ID", "ID", "ID1"}, {"ID", "ID1", "ID11"}},
        {"ten and more collisions",
         {"ABCDEFGHIJ", "ABCDEFGHIJK", "ABCDEFGHIJL", "ABCDEFGHIJM", "ABCDEFGHIJN", "ABCDEFGHIJO",
          "ABCDEFGHIJP", "ABCDEFGHIJQ", "ABCDEFGHIJR", "ABCDEFGHIJS", "ABCDEFGHIJT"},
         {"ABCDEFGHIJ", "ABCDEFGHI1", "ABCDEFGHI2", "ABCDEFGHI3", "ABCDEFGHI4", "ABCDEFGHI5", "ABCDEFGHI6",
          "ABCDEFGHI7", "ABCDEFGHI8", "ABCDEFGHI9", "ABCDEFGH10"}},
        // Ten bytes hold five Cyrillic letters; a letter is never cut in half.
        {"UTF-8 names cut on a character", {"Наименование", "Цена_товара"}, {"Наиме", "Цена_"}},
        {"empty names get their position", {"", "A", ""}, {"F1", "A", "F3"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DbfColumnNames(c.Names), c.Expected);
    }
}

// Gives each test an empty folder and a known OEM code page. The page is a global setting, so a
// test that changes it must not leave its own choice to the next one; TearDown also runs after a
// failed assertion.
class DbfExport : public ::testing::Test {
protected:
    void SetUp() override { SetDbfOemCodePage("cp866"); }
    void TearDown() override { SetDbfOemCodePage(""); }

    // The table's live records as python3-dbfread reads them, as CSV.
    std::string ReadWithDbfread(const std::string& table) {
        // The encoding is passed by hand and has to match the page set in SetUp.
        const TRun run = RunCommand(std::string(Python) + " " + ShellQuote(QUERBIT_PEER_SCRIPT) +
                                    " read dbfread " + ShellQuote(table) + " --encoding cp866");
        // EXPECT and not ASSERT: GoogleTest's ASSERT returns without a value, which a function
        // that returns a string cannot do.
        EXPECT_EQ(run.Code, 0) << run.Output;
        return run.Output;
    }

    // Reads the count from the file itself, independent of the component that wrote it.
    static std::uint32_t HeaderRecordCount(const std::string& table) {
        const std::string bytes = ReadFile(table);
        // A file too short for the count gives a number that no test expects, so the comparison
        // fails instead of reading past the end.
        if (bytes.size() < 8)
            return 0xFFFFFFFF;
        std::uint32_t n = 0;
        // The count is stored at offsets 4 to 7 with its lowest byte first, so the loop goes from
        // the highest down: bytes 04 00 00 00 give 0, 0, 0 and then 4. The cast keeps bytes from
        // 0x80 up from being extended with sign bits.
        for (int i = 3; i >= 0; --i)
            n = n << 8 | static_cast<unsigned char>(bytes[4 + static_cast<std::size_t>(i)]);
        return n;
    }

    TTempFolder m_folder;
};

TEST_F(DbfExport, DbfreadReadsEveryValueBack) {
    if (RunCommand(std::string(Python) + " -c 'import dbfread'").Code != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    // One column for each kind of storage. The two long names are equal in their first ten bytes,
    // so the file has them as CUSTOMER_N and CUSTOMER_1.
    TMemDataSet source(Defs({{"NAME", ftString, 30},
                             {"QTY", ftInteger},
                             {"BIG", ftLargeint},
                             {"PRICE", ftFloat},
                             {"BORN", ftDate},
                             {"SEEN", ftDateTime},
                             {"OK", ftBoolean},
                             {"NOTE", ftMemo},
                             {"AMOUNT", ftBCD, 2, 10, 2},
                             {"CUR", ftCurrency},
                             {"AT", ftTime},
                             {"CUSTOMER_NAME_A", ftString, 5},
                             {"CUSTOMER_NAME_B", ftString, 5},
                             {"PIC", ftBlob}}));
    // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold: it comes back
    // whole only if large integers do not pass through one.
    source.AddRow({TValue::FromText("Alice"), TValue::FromInt(3), TValue::FromInt(9007199254740993LL),
                   TValue::FromFloat(12.75), TValue::FromDate({1987, 3, 1}),
                   TValue::FromDateTime({{2024, 2, 29}, {13, 45, 10, 0}}), TValue::FromBool(true),
                   TValue::FromText("first memo"), TValue::FromDecimal("9500.50"),
                   TValue::FromFloat(-12.3456), TValue::FromTime({7, 5, 9, 0}), TValue::FromText("a"),
                   TValue::FromText("b"), TValue::FromBytes("GIF89a\x01")});
    // The picture starts with a zero byte, which must not end the blob. The empty text in
    // CUSTOMER_NAME_B reads back the same as a NULL.
    source.AddRow({TValue::FromText("Борис Ёлкин"), TValue::FromInt(-42), TValue::FromInt(-1),
                   TValue::FromFloat(-0.5), TValue::FromDate({2000, 2, 29}),
                   TValue::FromDateTime({{1999, 12, 31}, {23, 59, 59, 0}}), TValue::FromBool(false),
                   TValue::FromText("Кириллица в мемо\r\nвторая строка"), TValue::FromDecimal("-0.05"),
                   TValue::FromFloat(1000000.0), TValue::FromTime({23, 0, 0, 0}), TValue::FromText("Щ"),
                   TValue::FromText(""), TValue::FromBytes(std::string("\x00\xff", 2))});
    // Fourteen NULLs, one for each column; the reader shows them as a line of thirteen commas.
    source.AddRow(TMemDataSet::Row(14, TValue::Null()));
    // Values at the edges: the year 1, a long memo, and fractions of a second, where 500000
    // microseconds come back as .500 and 7000 as .007.
    source.AddRow({TValue::FromText("comma, \"quote\""), TValue::FromInt(2147483647),
                   TValue::FromInt(-9223372036854775807LL), TValue::FromFloat(1234567.125),
                   TValue::FromDate({1, 1, 1}), TValue::FromDateTime({{1900, 1, 1}, {0, 0, 0, 500000}}),
                   TValue::FromBool(true), TValue::FromText(std::string(600, 'z')),
                   TValue::FromDecimal("99999999.99"), TValue::FromFloat(0.0001),
                   TValue::FromTime({0, 0, 0, 7000}), TValue::FromText("12345"), TValue::FromText("x"),
                   TValue::Null()});
    source.Open();
    const std::string table = m_folder.File("people.dbf");
    EXPECT_EQ(Export(source, Target(table)), 4);
    EXPECT_TRUE(std::filesystem::exists(m_folder.File("people.dbt"))) << "the memo file beside the table";
    EXPECT_EQ(HeaderRecordCount(table), 4u);
    // peer.py shows bytes as their Latin-1 characters.
    const std::string expected =
        "NAME,QTY,BIG,PRICE,BORN,SEEN,OK,NOTE,AMOUNT,CUR,AT,CUSTOMER_N,CUSTOMER_1,PIC\r\n"
        "Alice,3,9007199254740993,12.75,1987-03-01,2024-02-29 13:45:10,True,first memo,9500.5,-12.3456,"
        "07:05:09,a,b,GIF89a\x01\r\n"
        "Борис Ёлкин,-42,-1,-0.5,2000-02-29,1999-12-31 23:59:59,False,\"Кириллица в мемо\r\nвторая строка\","
        "-0.05,1000000.0,23:00:00,Щ,," +
        std::string("\0", 1) +
        "ÿ\r\n"
        ",,,,,,,,,,,,,\r\n"
        "\"comma, \"\"quote\"\"\",2147483647,-9223372036854775807,1234567.125,0001-01-01,"
        "1900-01-01 00:00:00.500,True," +
        std::string(600, 'z') + ",99999999.99,0.0001,00:00:00.007,12345,x,\r\n";
    EXPECT_EQ(ReadWithDbfread(table), expected);
}

TEST_F(DbfExport, DateTimesAndTimesKeepMicrosecondsOffsetsAndInfinities) {
    // Character columns wide enough for the longest text form: nothing is cut.
    if (RunCommand(std::string(Python) + " -c 'import dbfread'").Code != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    TMemDataSet source(Defs({{"SEEN", ftDateTime}, {"STAMP", ftTimeStamp}, {"AT", ftTime}}));
    // The offset is -(18000 + 1800 + 15) = -19815 seconds and shows as -05:30:15. With six digits
    // of fraction this text fills the 35 characters of the column exactly.
    source.AddRow(
        {TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 123456}, true, -(5 * 3600 + 30 * 60 + 15)}),
         TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 793280}}), TValue::FromTime({23, 59, 59, 999999})});
    // Infinite times have a text form, so a character column can keep them; a date column refuses
    // them, as a later test shows.
    source.AddRow({TValue::FromDateTime(TDateTime::MinusInfinity()),
                   TValue::FromDateTime(TDateTime::Infinity()), TValue::FromTime({15, 13, 11, 793280})});
    source.Open();
    const std::string table = m_folder.File("stamps.dbf");
    EXPECT_EQ(Export(source, Target(table)), 2);
    EXPECT_EQ(ReadWithDbfread(table),
              "SEEN,STAMP,AT\r\n"
              "2024-03-30 01:30:00.123456-05:30:15,2024-03-30 01:30:00.79328,23:59:59.999999\r\n"
              "-infinity,infinity,15:13:11.79328\r\n");
}

TEST_F(DbfExport, EmptyResultGivesATableWithItsColumnsAndNoRecords) {
    TMemDataSet source(Defs({{"ID", ftInteger}, {"NAME", ftString, 10}, {"NOTE", ftMemo}}));
    source.Open();
    const std::string table = m_folder.File("empty.dbf");
    EXPECT_EQ(Export(source, Target(table)), 0);
    EXPECT_EQ(HeaderRecordCount(table), 0u);
    // Just this last check depends on the outside reader, so the test does not skip as a whole:
    // the return value and the header are checked without it.
    if (RunCommand(std::string(Python) + " -c 'import dbfread'").Code == 0) {
        EXPECT_EQ(ReadWithDbfread(table), "ID,NAME,NOTE\r\n");
    }
}

TEST_F(DbfExport, AStopLeavesATableOfThePostedRecords) {
    std::atomic<bool> stop{false};
    // Sets the stop flag by itself after three of the ten rows, so the moment of the stop does not
    // depend on timing.
    TStoppingDataSet source(Defs({{"N", ftInteger}, {"NOTE", ftMemo}}), stop, 3);
    for (int i = 1; i <= 10; ++i)
        source.AddRow({TValue::FromInt(i), TValue::FromText("memo " + std::to_string(i))});
    source.Open();
    std::atomic<std::int64_t> rows{0};
    const std::string table = m_folder.File("stopped.dbf");
    // Calls the export directly, as the test needs to hand in its own stop flag. A stop is no
    // error: the count of written records is returned and the table is put in place.
    EXPECT_EQ(ExportDataSet(source, Target(table), stop, rows), 3);
    EXPECT_EQ(HeaderRecordCount(table), 3u);
    TDbf dbf;
    dbf.SetTableName(table);
    dbf.ReadOnly = true;
    dbf.Open();
    std::vector<std::string> seen;
    // Reads the memos too: a stop must leave the memo file as complete as the table.
    for (; !dbf.Eof(); dbf.Next())
        seen.push_back(dbf.Fields(0).AsString() + " " + dbf.Fields(1).AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"1 memo 1", "2 memo 2", "3 memo 3"}));
}

TEST_F(DbfExport, AColumnWithoutCounterpartFailsBeforeAnyFileIsMade) {
    // The column that cannot be stored comes last, so the two good ones, a memo among them, must
    // not have led to a file by the time it is found.
    TMemDataSet source(Defs({{"ID", ftInteger}, {"NOTE", ftMemo}, {"SHAPE", ftADT}}));
    source.Open();
    const std::string table = m_folder.File("never.dbf");
    try {
        Export(source, Target(table));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Column 'SHAPE' has the type ADT, which a dBase table cannot hold");
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path())) << "neither table nor memo file";
    // The export has to give the source its controls back on the way out of an error as well.
    EXPECT_FALSE(source.ControlsDisabled());
}

TEST_F(DbfExport, AnExistingTableIsReplaced) {
    const std::string table = m_folder.File("again.dbf");
    // The first run writes 1 record with the column FIRST, the second 2 records with SECOND. Both
    // count and name must be those of the second run, so nothing is appended or merged.
    for (int run = 0; run < 2; ++run) {
        TMemDataSet source(Defs({{run == 0 ? "FIRST" : "SECOND", ftInteger}}));
        for (int i = 0; i <= run; ++i)
            source.AddRow({TValue::FromInt(i)});
        source.Open();
        Export(source, Target(table));
    }
    EXPECT_EQ(HeaderRecordCount(table), 2u);
    TDbf dbf;
    dbf.SetTableName(table);
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).FieldName(), "SECOND");
}

// The table says its code page in its language byte and in a code page file,
// which is put in place with the table and replaces an old one.
TEST_F(DbfExport, TheTableNamesItsCodePageBesideIt) {
    const std::string table = m_folder.File("marked.dbf");
    // An older code page file that contradicts the new table; if it stayed, the text would be read
    // in the wrong page.
    std::ofstream(m_folder.File("marked.cpg")) << "1251";
    SetDbfOemCodePage("866");
    TMemDataSet source(Defs({{"NAME", ftString, 20}}));
    source.AddRow({TValue::FromText("Ёлка")});
    source.Open();
    Export(source, Target(table));
    SetDbfOemCodePage("");
    std::ifstream cpg(m_folder.File("marked.cpg"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cpg), {}), "866\n");
    std::ifstream dbfFile(table, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(dbfFile), {});
    // Ends the test on a short file, before the byte at offset 29 is read.
    ASSERT_GT(bytes.size(), 29u);
    // Offset 29 of the header is the language byte; 0x65 stands for code page 866.
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x65);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"marked.cpg", "marked.dbf"}));
    // Switches to a page that has no Cyrillic: the text can come back right only through the
    // table's own mark, not through this setting.
    SetDbfOemCodePage("437");
    TDbf dbf;
    dbf.SetTableName(table);
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), "Ёлка");
    SetDbfOemCodePage("");
}

TEST_F(DbfExport, AValueThatDoesNotFitFailsAndLeavesTheOldTable) {
    // Good is a value the column takes, Bad one it must refuse with exactly this message.
    struct TCase {
        const char* Name;
        TColumn Column;
        TValue Good;
        TValue Bad;
        const char* Message;
    };
    // In the first case the column is 10 + 2 = 12 wide and the text 123456789012.50 has 15
    // characters. In the second the width of 20 would do for the 19 characters, but the value has
    // 18 digits, and a number column keeps 15 exactly. The last case gives dates as text, so
    // infinity must also be caught after conversion.
    const TCase cases[] = {
        {"wider than the precision",
         {"AMOUNT", ftBCD, 2, 10, 2},
         TValue::FromDecimal("12345678.90"),
         TValue::FromDecimal("123456789012.50"),
         "Field data too long :15 (must be between 1 and 12)."},
        {"more digits than a double keeps",
         {"AMOUNT", ftBCD, 2, 18, 2},
         TValue::FromDecimal("123456789012.34"),
         TValue::FromDecimal("1234567890123456.78"),
         "The value 1234567890123456.78 of column 'AMOUNT' has more digits than a dBase number column keeps "
         "exactly (15)"},
        {"infinity in a date column",
         {"BORN", ftDate},
         TValue::FromDate({2024, 2, 29}),
         TValue::FromDate(TDate::Infinity()),
         "Cannot store infinity in dBase field BORN"},
        {"-infinity in a date column",
         {"BORN", ftDate},
         TValue::FromDate({1, 1, 1}),
         TValue::FromDate(TDate::MinusInfinity()),
         "Cannot store -infinity in dBase field BORN"},
        {"infinity as text for a date column",
         {"BORN", ftDate},
         TValue::FromText("2024-02-29"),
         TValue::FromText("Infinity"),
         "Cannot store infinity in dBase field BORN"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemDataSet source(Defs({c.Column}));
        // The refused value is in the third row: two records are already written when the export
        // fails, and one more is waiting.
        source.AddRow({c.Good});
        source.AddRow({c.Good});
        source.AddRow({c.Bad});
        source.AddRow({c.Good});
        source.Open();
        const std::string table = m_folder.File("fit.dbf");
        // The table of an earlier export, of two records.
        TMemDataSet old(Defs({c.Column}));
        old.AddRow({c.Good});
        old.AddRow({c.Good});
        old.Open();
        // Puts a complete table under the same name, which the failing export must leave alone.
        Export(old, Target(table));
        try {
            Export(source, Target(table));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_EQ(HeaderRecordCount(table), 2u);
        // Nothing of the failed export is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".querbit-"), std::string::npos) << entry.path();
        TDbf dbf;
        dbf.SetTableName(table);
        dbf.ReadOnly = true;
        dbf.Open();
        // Dates are compared as dates because one case gives its good value as text, while the
        // table hands back a date. The decimal columns read back as floating point, so both sides
        // are compared that way.
        if (c.Column.Type == ftDate)
            EXPECT_EQ(dbf.Fields(0).Value(), TValue::FromDate(c.Good.AsDate()));
        else
            EXPECT_EQ(dbf.Fields(0).Value().AsFloat(), c.Good.AsFloat());
    }
}

// A source that hands its values as they are, whatever its columns' types
// (SQLite keeps any value in any column), and sets a stop flag once
// `stopAfter` rows were moved past, as the user's stop arrives.
class TRawSource : public TMemDataSet {
public:
    // The base class gets rows of NULL just for their number, so that it can move through them;
    // the values come from the list kept here. The flag is optional and not owned: it has to
    // outlive the source.
    TRawSource(const TFieldDefs& defs, std::vector<Row> rows, std::atomic<bool>* stop = nullptr,
               int stopAfter = 0)
        : TMemDataSet(defs), m_raw(std::move(rows)), m_stop(stop), m_stopAfter(stopAfter) {
        for (std::size_t i = 0; i < m_raw.size(); ++i)
            AddRow(Row(static_cast<std::size_t>(defs.Count()), TValue::Null()));
    }
    // Closes while the rows and the overrides of this class still exist; in the base destructor
    // both would be gone.
    ~TRawSource() override { Close(); }

protected:
    bool InternalNext() override {
        // Counts the move before it is made: with 3, the third call sets the flag. Without a flag
        // nothing is counted.
        if (m_stop && ++m_moves >= m_stopAfter)
            m_stop->store(true);
        return TMemDataSet::InternalNext();
    }
    TValue InternalGetValue(int index) override {
        // There is no current record, for example in an empty set, so there is no row to take a
        // value from.
        if (RecNo() < 0)
            return TValue::Null();
        // The base class's record number, counted from 0, is the index into the raw rows. The
        // checked access throws if the two lists ever differ in length.
        return m_raw.at(static_cast<std::size_t>(RecNo())).at(static_cast<std::size_t>(index));
    }

private:
    std::vector<Row> m_raw;
    std::atomic<bool>* m_stop;
    int m_stopAfter;
    int m_moves = 0;
};

// How an export ended: the records completed and the message of the error that stopped it, empty
// if there was none.
struct TOutcome {
    std::int64_t Rows = 0;
    std::string Error;
};

// The export as the table component's own editing writes it: the same
// columns, each row appended by Append, its fields set by position and Post.
TOutcome ExportThroughFields(TDataSet& source, const std::string& file, std::int64_t rowLimit) {
    // From here on one index serves the source field, its definition, its plan, its new name and
    // the table's field, so the lists must keep the same order.
    std::vector<TFieldDef> defs;
    std::vector<std::string> names;
    for (int i = 0; i < source.FieldCount(); ++i) {
        defs.push_back(source.Fields(i).Def());
        names.push_back(source.Fields(i).FieldName());
    }
    // Stands outside the try block: an error in the columns goes to the caller and is not taken
    // for one in a row.
    const std::vector<TDbfColumnPlan> plans = CheckDbfColumns(defs);
    const std::vector<std::string> dbfNames = DbfColumnNames(names);
    TOutcome outcome;
    TDbf dbf;
    try {
        dbf.SetFilePath(std::filesystem::path(file).parent_path().string());
        dbf.SetTableName(std::filesystem::path(file).filename().string());
        for (std::size_t i = 0; i < plans.size(); ++i)
            AddDbfColumn(dbf.FieldDefs(), dbfNames[i], plans[i], defs[i].Required);
        dbf.CreateTableFromDefs();
        dbf.Open();
        std::string scratch;
        // The limit takes the place of the stop flag: with 3 of 5 rows the loop ends after the
        // third Post.
        for (source.First(); !source.Eof() && outcome.Rows < rowLimit; source.Next()) {
            dbf.Append();
            for (int i = 0; i < source.FieldCount(); ++i) {
                const TValue value = source.Fields(i).Value();
                // A NULL is left unset, so the field keeps what Append put into the new record.
                if (value.IsNull())
                    continue;
                // The plan says how the value is stored, the source definition where it comes
                // from. A date with time planned as characters is turned into text here; a value
                // that is text already goes in unchanged.
                const std::size_t at = static_cast<std::size_t>(i);
                // Dates and times in character columns go as their text.
                if (plans[at].Native == 'C' && !IsStringType(defs[at].DataType) &&
                    value.GetKind() != TValue::Kind::Text)
                    dbf.Fields(i).SetValue(TValue::FromText(std::string(ValueText(value, scratch))));
                else
                    dbf.Fields(i).SetValue(value);
            }
            dbf.Post();
            // Counted after Post, so a row that fails halfway is not included: an error in the
            // third row leaves a count of 2.
            ++outcome.Rows;
        }
        dbf.Close();
    } catch (const Exception& e) {
        outcome.Error = e.Message();
    }
    return outcome;
}

// A table file with its date of last update (written at close) blanked.
std::string TableBytes(const std::string& file) {
    std::string bytes = ReadFile(file);
    // The date takes the three bytes after the first one. They are overwritten and not removed, so
    // all later offsets stay the same and the files can be compared from end to end. A shorter
    // file has no such date.
    if (bytes.size() >= 4)
        bytes.replace(1, 3, 3, '\0');
    return bytes;
}

// Writes each case twice, by ordinary editing and by the export, and compares errors, counts and
// whole files. A change to how either one formats a value shows up here as a difference.
TEST_F(DbfExport, RecordsAreTheBytesTheComponentsOwnEditingWrites) {
    // The order matters: the rows below have no names, just sixteen values by position.
    const std::vector<TColumn> allTypes = {{"NAME", ftString, 8},
                                           {"QTY", ftInteger},
                                           {"SMALL", ftSmallint},
                                           {"BIG", ftLargeint},
                                           {"PRICE", ftFloat},
                                           {"RATE", ftFloat, 0, 0, 2},
                                           {"AMOUNT", ftBCD, 2, 10, 2},
                                           {"CUR", ftCurrency},
                                           {"BORN", ftDate},
                                           {"SEEN", ftDateTime},
                                           {"AT", ftTime},
                                           {"OK", ftBoolean},
                                           {"NOTE", ftMemo},
                                           {"WIDE", ftString},
                                           {"PIC", ftBlob},
                                           {"RAW", ftBytes, 8}};
    using V = TValue;
    const V null = V::Null();
    // The first row has values of the columns' own kinds, later ones push at their limits. The
    // lowest 64-bit integer, -9223372036854775808, has 20 characters and so fills its number
    // column exactly. 0.125 and -2.675 go into a column of two decimals, where the rounding of
    // both writers has to agree.
    const std::vector<TMemDataSet::Row> allTypeRows = {
        {V::FromText("apple"), V::FromInt(3), V::FromInt(-12), V::FromInt(9007199254740993LL),
         V::FromFloat(12.75), V::FromFloat(0.125), V::FromDecimal("9500.50"), V::FromFloat(-12.3456),
         V::FromDate({1987, 3, 1}), V::FromDateTime({{2024, 2, 29}, {13, 45, 10, 0}}),
         V::FromTime({7, 5, 9, 0}), V::FromBool(true), V::FromText("first memo"), V::FromText("a wide text"),
         V::FromBytes("GIF89a\x01"), V::FromBytes(std::string("\x00\xff", 2))},
        // Cyrillic in character columns (cut to the width in the OEM code
        // page) and in memos; zero bytes in a blob.
        {V::FromText("Борис Ёлкин"), V::FromInt(-42), V::FromInt(0), V::FromInt(-1), V::FromFloat(-0.5),
         V::FromFloat(-2.675), V::FromDecimal("-0.05"), V::FromFloat(1000000.0), V::FromDate({2000, 2, 29}),
         V::FromDateTime({{1999, 12, 31}, {23, 59, 59, 125000}}), V::FromTime({23, 0, 0, 7000}),
         V::FromBool(false), V::FromText("Кириллица в мемо\r\nвторая строка"), V::FromText("Щука"),
         V::FromBytes(std::string("\x00\x01\x00", 3)), null},
        TMemDataSet::Row(16, null),
        // Extremes; empty texts (a memo of none holds block 0).
        {V::FromText(""), V::FromInt(std::numeric_limits<std::int64_t>::max()),
         V::FromInt(std::numeric_limits<std::int64_t>::min()), V::FromInt(0), V::FromFloat(0.0001),
         V::FromFloat(1234567.125), V::FromDecimal("99999999.99"), V::FromFloat(0.0), V::FromDate({1, 1, 1}),
         V::FromDateTime({{1900, 1, 1}, {0, 0, 0, 500000}}), V::FromTime({0, 0, 0, 0}), V::FromBool(true),
         V::FromText(""), V::FromText(std::string(600, 'z')), V::FromBytes(std::string(1000, '\x7f')), null},
        // Values of other kinds than their columns', as SQLite hands them.
        {V::FromInt(42), V::FromText("17"), V::FromFloat(3.0), V::FromText(" -5 "), V::FromInt(7),
         V::FromText("2.5"), V::FromInt(12), V::FromDecimal("1.25"),
         V::FromDateTime({{2024, 1, 2}, {3, 4, 5, 0}}), V::FromDate({2024, 1, 2}),
         V::FromDateTime({{2024, 1, 2}, {3, 4, 5, 6000}}), V::FromInt(0), V::FromInt(5), V::FromBool(true),
         V::FromText("abc"), V::FromText("raw")},
        {V::FromBool(false), V::FromFloat(-8.0), V::FromBool(true), V::FromDecimal("123"),
         V::FromDecimal("0.1"), V::FromInt(-3), V::FromFloat(1.005), V::FromInt(99),
         V::FromText("2024-02-29"), V::FromBytes("\x01\x02"), V::FromText("10:11"), V::FromText("False"),
         V::FromFloat(0.5), V::FromDate({2020, 5, 6}), null, null},
        // A date that does not exist goes through its day number as before.
        {null, null, null, null, null, null, null, null, V::FromDate({2023, 2, 30}), null, null, null, null,
         null, null, null},
    };
    // Written and Error describe the reference as well as the export, so the two cannot drift
    // together unnoticed. StopAfter has a default, so cases without a stop can leave it out.
    struct TCase {
        const char* Name;
        std::vector<TColumn> Columns;
        std::vector<TMemDataSet::Row> Rows;
        std::int64_t Written; // records in the table
        std::string Error;    // that ended the export
        int StopAfter = 0;    // 0: no stop
    };
    // Seven rows go through in the first case. In the second the third row fails, as the text of
    // 1e25 has 22 characters for a column of 20, so 2 records were complete. The stop case sets
    // its flag at the third of five rows, and the empty case checks header and memo file with no
    // records at all.
    const TCase cases[] = {
        {"every column type, NULLs, Cyrillic and other kinds of values", allTypes, allTypeRows, 7, ""},
        {"a value too long for its column ends the export",
         {{"QTY", ftInteger}, {"NOTE", ftMemo}, {"PRICE", ftFloat}},
         {{V::FromInt(1), V::FromText("one"), V::FromFloat(1.5)},
          {V::FromInt(2), V::FromText("two"), V::FromFloat(2.5)},
          {V::FromInt(3), V::FromText("three"), V::FromFloat(1e25)},
          {V::FromInt(4), V::FromText("four"), V::FromFloat(4.5)}},
         2,
         "Field data too long :22 (must be between 1 and 20)."},
        {"a value that is no number ends the export",
         {{"NAME", ftString, 4}, {"QTY", ftInteger}},
         {{V::FromText("a"), V::FromInt(1)}, {V::FromText("b"), V::FromText("abc")}},
         1,
         "'abc' is not a valid Largeint"},
        {"a stop midway",
         {{"N", ftInteger}, {"NOTE", ftMemo}, {"NAME", ftString, 10}},
         {{V::FromInt(1), V::FromText("memo 1"), V::FromText("один")},
          {V::FromInt(2), V::FromText("memo 2"), null},
          {V::FromInt(3), null, V::FromText("три")},
          {V::FromInt(4), V::FromText("memo 4"), V::FromText("четыре")},
          {V::FromInt(5), V::FromText("memo 5"), V::FromText("пять")}},
         3,
         "",
         3},
        {"an empty result", {{"N", ftInteger}, {"NOTE", ftMemo}}, {}, 0, ""},
    };
    int run = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one folder, so a running number keeps their files apart.
        const std::string name = std::to_string(++run);
        const std::string before = m_folder.File("before" + name + ".dbf");
        const std::string after = m_folder.File("after" + name + ".dbf");
        // Without a stop the limit is far above the number of rows, so the same code serves both
        // kinds of cases.
        const int stopAfter = c.StopAfter > 0 ? c.StopAfter : std::numeric_limits<int>::max();
        // Has no stop flag: the row limit ends the reference at the same record as the flag ends
        // the export.
        TRawSource sourceBefore(Defs(c.Columns), c.Rows);
        sourceBefore.Open();
        const TOutcome expected = ExportThroughFields(sourceBefore, before, stopAfter);
        // Declared before the source that points to it, so it is destroyed after it.
        std::atomic<bool> stop{false};
        TRawSource source(Defs(c.Columns), c.Rows, &stop, stopAfter);
        source.Open();
        std::atomic<std::int64_t> rows{0};
        TOutcome outcome;
        try {
            outcome.Rows = ExportDataSet(source, Target(after), stop, rows);
        } catch (const Exception& e) {
            // An export that throws returns nothing, so the number of records comes from the
            // progress counter.
            outcome.Rows = rows.load();
            outcome.Error = e.Message();
        }
        // The reference is checked against the written expectation first and the export against
        // the reference after that, so a failure shows which of the two changed.
        EXPECT_EQ(expected.Rows, c.Written);
        EXPECT_EQ(expected.Error, c.Error);
        EXPECT_EQ(outcome.Error, expected.Error);
        EXPECT_EQ(outcome.Rows, expected.Rows);
        if (!expected.Error.empty()) {
            // A failed export leaves no table: there was none before it.
            EXPECT_FALSE(std::filesystem::exists(after));
            continue;
        }
        EXPECT_EQ(HeaderRecordCount(after), static_cast<std::uint32_t>(expected.Rows));
        // Compared inside EXPECT_TRUE, so that a failure prints the short message and not two
        // binary files.
        EXPECT_TRUE(TableBytes(after) == TableBytes(before)) << "the table files differ";
        const std::string beforeMemo = m_folder.File("before" + name + ".dbt");
        const std::string afterMemo = m_folder.File("after" + name + ".dbt");
        // Checked before the contents: the memo file must be there for both tables or for neither.
        EXPECT_EQ(std::filesystem::exists(afterMemo), std::filesystem::exists(beforeMemo));
        EXPECT_TRUE(ReadFile(afterMemo) == ReadFile(beforeMemo)) << "the memo files differ";
    }
}

// The files in the folder, by name.
std::vector<std::string> FolderNames(const std::string& folder) {
    // Sorted, so that two listings can be compared directly.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Text that code page 437 cannot store, in character and memo columns, from
// the third row on: nothing replaces the old table, and the error says how
// many values in which columns and where the first is; the table it holds is
// the whole export in UTF-8 (the rows before the first misfit copied over,
// their 437 characters whole), marked by its .cpg alone.
TEST_F(DbfExport, TextThatDoesNotFitTheCodePageIsCountedAndWrittenInUtf8Aside) {
    const std::string table = m_folder.File("customers.dbf");
    // Need not be a real table: the test checks just that these bytes are still there after the
    // failed export.
    std::ofstream(table, std::ios::binary) << "the user's old table";
    TMemDataSet source(
        Defs({{"id", ftInteger}, {"name", ftString, 100}, {"city", ftString, 2}, {"notes", ftMemo}}));
    // The accented letters and the ½ of this row exist in code page 437, so the first two rows go
    // through in that page.
    source.AddRow({TValue::FromInt(1), TValue::FromText("Café Größe"), TValue::FromText("Åb"),
                   TValue::FromText("fits 437: ½ ü")});
    source.AddRow({TValue::FromInt(2), TValue::FromText("Plain"), TValue::Null(), TValue::Null()});
    // Three values of this row do not fit (name, city and notes) and two of the next (name and
    // notes, the latter for its € sign), which makes 5. The plain "ok" as city is not counted.
    source.AddRow({TValue::FromInt(3), TValue::FromText("ООО «Сибирские продукты»"), TValue::FromText("Ёж"),
                   TValue::FromText("Доставка только по будням")});
    source.AddRow({TValue::FromInt(4), TValue::FromText("Волга Трейд"), TValue::FromText("ok"),
                   TValue::FromText("€ and ok?")});
    source.Open();
    TExportTarget target = Target(table);
    // Named for this target, so it applies instead of the page set by the fixture.
    target.DbfCodePage = "437";
    // Lives outside the handler: the error shares its table with this pointer, which keeps it in
    // being once the error is gone.
    std::shared_ptr<TPreparedDbf> prepared;
    try {
        Export(source, target);
        FAIL() << "the export did not see the values that do not fit";
    } catch (const EDbfMisfit& misfit) {
        EXPECT_EQ(misfit.Misfits().Count, 5);
        EXPECT_EQ(misfit.Misfits().Columns, (std::vector<std::string>{"name", "city", "notes"}));
        EXPECT_EQ(misfit.Misfits().FirstRow, 3);
        EXPECT_EQ(misfit.Misfits().FirstColumn, "name");
        // The rows are counted to the end: a value that does not fit is noted and does not end the
        // export.
        EXPECT_EQ(misfit.Rows(), 4);
        EXPECT_STREQ(misfit.what(), "5 values in name, city, notes hold characters that code page 437 cannot "
                                    "store; the first: row 3, name");
        prepared = misfit.Table();
    }
    ASSERT_TRUE(prepared);
    // Until PutInPlace is called the old file must be untouched, even though the new table is
    // complete.
    EXPECT_EQ(ReadFile(table), "the user's old table");
    prepared->PutInPlace();
    // Let go before the folder is listed, so the list shows what remains once nothing holds the
    // prepared table.
    prepared.reset();
    EXPECT_EQ(FolderNames(m_folder.Path()),
              (std::vector<std::string>{"customers.cpg", "customers.dbf", "customers.dbt"}));
    EXPECT_EQ(ReadFile(m_folder.File("customers.cpg")), "UTF-8\n");
    // Offset 29 again: 0 leaves the .cpg file as the one place that names the page.
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(table).at(29)), 0) << "UTF-8 has no language byte";
    TDbf dbf;
    dbf.SetTableName(table);
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.TableCodePage(), "UTF-8");
    // A character takes up to 4 bytes in UTF-8, so the width is multiplied by 4 and ends at 254,
    // the widest character column.
    EXPECT_EQ(dbf.DbfFile()->FileFieldDefs()[1].Size(), 254) << "100 characters take up to 400 bytes";
    EXPECT_EQ(dbf.DbfFile()->FileFieldDefs()[2].Size(), 8) << "2 characters take up to 8 bytes";
    // The NULLs of the second row read back as empty texts.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "Café Größe", "Åb", "fits 437: ½ ü"},
        {"2", "Plain", "", ""},
        {"3", "ООО «Сибирские продукты»", "Ёж", "Доставка только по будням"},
        {"4", "Волга Трейд", "ok", "€ and ok?"},
    };
    std::vector<std::vector<std::string>> read;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        read.push_back({dbf.Fields(0).AsString(), dbf.Fields(1).AsString(), dbf.Fields(2).AsString(),
                        dbf.Fields(3).AsString()});
    EXPECT_EQ(read, expected);
}

// An error that nothing catches drops the table written aside with it: the
// old table and nothing else stays. Without an old table, none is made.
TEST_F(DbfExport, AMisfitThatNobodyAnswersLeavesOnlyTheOldFiles) {
    // Both rounds use the same folder, so the second one starts with the files of the first.
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "an old table" : "no old table");
        const std::string table = m_folder.File(old ? "kept.dbf" : "new.dbf");
        if (old) {
            std::ofstream(table, std::ios::binary) << "old table";
            std::ofstream(m_folder.File("kept.cpg"), std::ios::binary) << "866\n";
        }
        // Taken right before the export, so that the comparison covers whatever was there, with or
        // without an old table.
        const std::vector<std::string> before = FolderNames(m_folder.Path());
        TMemDataSet source(Defs({{"NAME", ftString, 10}, {"NOTE", ftMemo}}));
        // The one bad value sits deep in the data: 1500 records are already written when it turns
        // up. Rows are counted from 1 in the message, so index 1500 is row 1,501.
        for (int i = 0; i < 2000; ++i)
            source.AddRow({TValue::FromText(i == 1500 ? "Ж" : "a"), TValue::FromText("memo")});
        source.Open();
        TExportTarget target = Target(table);
        // Given with a prefix, while the message calls the page just 850.
        target.DbfCodePage = "CP850";
        try {
            Export(source, target);
            ADD_FAILURE() << "no misfit";
        } catch (const EDbfMisfit& misfit) {
            EXPECT_EQ(misfit.Misfits().Count, 1);
            EXPECT_STREQ(misfit.what(),
                         "1 value in NAME holds characters that code page 850 cannot store; the first: row "
                         "1,501, NAME");
        }
        // Stands after the handler, because the error and the table it holds exist until the
        // handler is left.
        EXPECT_EQ(FolderNames(m_folder.Path()), before);
        if (old) {
            EXPECT_EQ(ReadFile(table), "old table");
        }
    }
}

// Each code page a table can be written in: its text whole, its language
// byte and .cpg saying which, read back by python3-dbfread from the
// language byte alone (it reads no .cpg) and, for UTF-8, which has no
// language byte, by GDAL from the .cpg alone.
TEST_F(DbfExport, EachCodePageIsReadBackByPeersFromTheTablesOwnMark) {
    // Both readers are needed, since the list below has cases for each.
    const bool haveDbfread = RunCommand(std::string(Python) + " -c 'import dbfread'").Code == 0;
    const bool haveOgr = RunCommand("command -v ogr2ogr >/dev/null").Code == 0;
    if (!haveDbfread || !haveOgr)
        GTEST_SKIP() << "python3-dbfread or GDAL is not installed";
    struct TCase {
        const char* CodePage;
        const char* Text;
        unsigned LanguageByte;
        const char* Cpg;
        const char* Reader;
    };
    // The texts have letters beyond ASCII that their own page can store, such as № for 866 or €
    // for 1251 and 1252. The UTF-8 text mixes Cyrillic, Chinese and ß, which none of the other
    // pages here could hold together.
    const TCase cases[] = {
        {"437", "Grüße café ½", 0x01, "437\n", "dbfread"},
        {"850", "Ångström ñ ø Ê", 0x02, "850\n", "dbfread"},
        {"866", "Привет Ёжик №1", 0x65, "866\n", "dbfread"},
        {"1251", "ООО «Сибирские» €", 0xC9, "1251\n", "dbfread"},
        {"1252", "Œuvre «fin» € ß", 0x03, "1252\n", "dbfread"},
        {"UTF-8", "ООО «Сибирские» € 漢字 ß", 0x00, "UTF-8\n", "ogr"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.CodePage);
        // The page is part of the file name, so the tables and their .cpg files do not replace one
        // another.
        const std::string table = m_folder.File(std::string("cp") + c.CodePage + ".dbf");
        TMemDataSet source(Defs({{"NAME", ftString, 30}, {"N", ftInteger}}));
        source.AddRow({TValue::FromText(c.Text), TValue::FromInt(7)});
        source.Open();
        TExportTarget target = Target(table);
        target.DbfCodePage = c.CodePage;
        ASSERT_EQ(Export(source, target), 1);
        EXPECT_EQ(static_cast<unsigned char>(ReadFile(table).at(29)), c.LanguageByte);
        EXPECT_EQ(ReadFile(TableStem(table) + ".cpg"), c.Cpg);
        // No encoding is passed here, unlike in ReadWithDbfread: a wrong or missing mark therefore
        // shows as garbled text.
        const TRun run = RunCommand(std::string(Python) + " " + ShellQuote(QUERBIT_PEER_SCRIPT) + " read " +
                                    c.Reader + " " + ShellQuote(table));
        ASSERT_EQ(run.Code, 0) << run.Output;
        EXPECT_EQ(run.Output, std::string("NAME,N\r\n") + c.Text + ",7\r\n");
    }
}

// In UTF-8 a character column of 100 characters is 254 bytes wide: a longer
// text is cut there on a character boundary, never inside one, so every
// reader decodes it.
TEST_F(DbfExport, Utf8TextLongerThanItsColumnIsCutBetweenCharacters) {
    if (RunCommand(std::string(Python) + " -c 'import dbfread'").Code != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Ж"; // 2 bytes each: 400 bytes
    const std::string table = m_folder.File("long.dbf");
    TMemDataSet source(Defs({{"NAME", ftString, 100}}));
    // The single byte in front makes the cut fall inside a letter. After it 126 letters end at
    // byte 253, and the next would need bytes 254 and 255; without the a, 127 letters would fill
    // the 254 bytes evenly and nothing would be tested.
    source.AddRow({TValue::FromText("a" + text)});
    source.Open();
    TExportTarget target = Target(table);
    target.DbfCodePage = "UTF-8";
    ASSERT_EQ(Export(source, target), 1);
    const TRun run = RunCommand(std::string(Python) + " " + ShellQuote(QUERBIT_PEER_SCRIPT) +
                                " read dbfread " + ShellQuote(table) + " --encoding utf-8");
    ASSERT_EQ(run.Code, 0) << run.Output;
    // 252 bytes of the Cyrillic text are its first 126 letters.
    EXPECT_EQ(run.Output, "NAME\r\na" + text.substr(0, 252) + "\r\n") << "1 + 126 characters: 253 bytes";
}

} // namespace
